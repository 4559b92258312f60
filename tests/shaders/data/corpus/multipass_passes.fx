// Two additive passes with different tints; the second flips the picture with its texture
// coordinates computed in a vertex shader working on pre-transformed positions.
float4 TintA = {0.5, 0, 0, 1};
float4 TintB = {0, 0, 0.5, 1};
sampler Input;

struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VOut FlipVS(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = float4(p.x / 320.0 - 1.0, 1.0 - p.y / 240.0, 0.0, 1.0);
    o.uv = float2(uv.x, 1.0 - uv.y);
    return o;
}

float4 TintPS(float2 uv : TEXCOORD0, uniform float4 tint) : COLOR
{
    return tex2D(Input, uv) * tint;
}

technique TwoPasses
{
    pass Red
    {
        PixelShader = compile ps_2_0 TintPS(TintA);
    }
    pass Blue
    {
        VertexShader = compile vs_1_1 FlipVS();
        PixelShader = compile ps_2_0 TintPS(TintB);
        AlphaBlendEnable = true;
        SrcBlend = one;
        DestBlend = one;
    }
}
