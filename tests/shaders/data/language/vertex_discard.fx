// clip() in a vertex shader: the HLSL front end takes it, but a vertex program cannot discard, so
// the device refuses the program and the player cannot load the file.
float4 ClipVS(float4 position : POSITION) : POSITION
{
    clip(position.x + 2);
    return position;
}

technique Clipped { pass { VertexShader = compile vs_2_0 ClipVS(); } }
