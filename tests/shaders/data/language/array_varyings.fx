// Arrays as varyings take consecutive registers: `out float4 offsets[2] : TEXCOORD1` is
// TEXCOORD1 and TEXCOORD2, on either side of the link.
float4 Placed(float4 position)
{
    // The quad is drawn in pixels of the 640 x 480 target.
    return float4(position.x / 320 - 1, 1 - position.y / 240, 0, 1);
}

void ArrayVS(float4 position : POSITION,
             out float4 placed : POSITION,
             out float4 offsets[2] : TEXCOORD1)
{
    placed = Placed(position);
    offsets[0] = float4(0.25, 0, 0, 0);
    offsets[1] = float4(0, 0.5, 0.75, 0);
}

void SeparateVS(float4 position : POSITION,
                out float4 placed : POSITION,
                out float4 first : TEXCOORD1,
                out float4 second : TEXCOORD2)
{
    placed = Placed(position);
    first = float4(0.25, 0, 0, 0);
    second = float4(0, 0.5, 0.75, 0);
}

float4 ArrayPS(float4 offsets[2] : TEXCOORD1) : COLOR
{
    return float4(offsets[0].x, offsets[1].y, offsets[1].z, 1);
}

float4 SeparatePS(float4 first : TEXCOORD1, float4 second : TEXCOORD2) : COLOR
{
    return float4(first.x, second.y, second.z, 1);
}

technique ArrayToArray
{
    pass { VertexShader = compile vs_2_0 ArrayVS(); PixelShader = compile ps_2_0 ArrayPS(); }
}
technique ArrayToSeparate
{
    pass { VertexShader = compile vs_2_0 ArrayVS(); PixelShader = compile ps_2_0 SeparatePS(); }
}
technique SeparateToArray
{
    pass { VertexShader = compile vs_2_0 SeparateVS(); PixelShader = compile ps_2_0 ArrayPS(); }
}
