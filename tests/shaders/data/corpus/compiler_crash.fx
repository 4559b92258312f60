// msad4() is HLSL that the shader translator crashes on; the pass draws without that shader.
sampler s0;
float4 MsadPS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(s0, uv) * (msad4(1u, uint2(1u, 2u), uint4(1u, 1u, 1u, 1u)).x + 1);
}
technique Msad { pass { PixelShader = compile ps_2_0 MsadPS(); } }
