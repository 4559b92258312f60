// Shader arrays selected by a parameter, and compile with arguments: one program per distinct
// argument list.
int Variant = 1;
sampler Image : register(s0);

float4 ChannelPS(float2 uv : TEXCOORD0, uniform int channel) : COLOR
{
    float4 c = tex2D(Image, uv);
    if (channel == 0) return float4(c.r, 0, 0, 1);
    if (channel == 1) return float4(0, c.g, 0, 1);
    return float4(0, 0, c.b, 1);
}

PixelShader Channels[3] = {
    compile ps_2_0 ChannelPS(0),
    compile ps_2_0 ChannelPS(1),
    compile ps_2_0 ChannelPS(2),
};

technique ByIndex { pass { PixelShader = (Channels[Variant]); } }
technique ByArgument
{
    pass { PixelShader = compile ps_2_0 ChannelPS(2); }
    pass { PixelShader = compile ps_2_0 ChannelPS(1 + 1); }
}
