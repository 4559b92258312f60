// First pass of the glow: keeps the bright parts of the texture bound on stage 0 and blurs them
// horizontally into a 128 x 128 target. A channel below the threshold contributes nothing; above
// it, the rest is stretched back to 0..1. The vertical pass (blury.fx) follows.

static const float kTexel = 1.0 / 128.0;
static const float kWeights[5] = {70.0 / 256.0, 56.0 / 256.0, 28.0 / 256.0, 8.0 / 256.0, 1.0 / 256.0};
static const float kThreshold = 0.5;

sampler Source : register(s0) = sampler_state
{
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float3 Bright(float2 uv)
{
    float3 c = tex2D(Source, uv).rgb;
    return saturate((c - kThreshold) / (1.0 - kThreshold));
}

float4 GlowX(float2 uv : TEXCOORD0) : COLOR
{
    float3 sum = Bright(uv) * kWeights[0];
    for (int i = 1; i < 5; i++)
    {
        float2 offset = float2(kTexel * i, 0);
        sum += (Bright(uv + offset) + Bright(uv - offset)) * kWeights[i];
    }
    return float4(sum, 1);
}

technique GlowHorizontal
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        PixelShader = compile ps_2_0 GlowX();
    }
}
