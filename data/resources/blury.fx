// Vertical pass of the separable blur. Draws into a 128 x 128 target from the texture bound on
// stage 0, nine taps one target texel apart, weighted by a binomial kernel.

static const float kTexel = 1.0 / 128.0;
static const float kWeights[5] = {70.0 / 256.0, 56.0 / 256.0, 28.0 / 256.0, 8.0 / 256.0, 1.0 / 256.0};

sampler Source : register(s0) = sampler_state
{
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 BlurY(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = tex2D(Source, uv) * kWeights[0];
    for (int i = 1; i < 5; i++)
    {
        float2 offset = float2(0, kTexel * i);
        sum += (tex2D(Source, uv + offset) + tex2D(Source, uv - offset)) * kWeights[i];
    }
    return float4(sum.rgb, 1);
}

technique BlurVertical
{
    pass P0
    {
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
        AlphaTestEnable = false;
        PixelShader = compile ps_2_0 BlurY();
    }
}
