// Bloom in one pass: what is brighter than the threshold, averaged over twelve taps around
// the pixel, added to the scene.
#define TAP_COUNT 12

float BloomThreshold = 0.5;
float BloomIntensity = 0.5;
float BlurRadius = 4.0;
float2 PixelSize : INVSCREENW;   // INVSCREENW and INVSCREENH

texture SceneTexture;
sampler SceneSampler = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

static const float2 Taps[TAP_COUNT] = {
    {-0.326212, -0.405805}, {-0.840144, -0.073580}, {-0.695914, 0.457137},
    {-0.203345, 0.620716},  {0.962340, -0.194983},  {0.473434, -0.480026},
    {0.519456, 0.767022},   {0.185461, -0.893124},  {0.507431, 0.064425},
    {0.896420, 0.412458},   {-0.321940, -0.932615}, {-0.791559, -0.597705},
};

float3 BrightPass(float2 uv)
{
    return max(tex2D(SceneSampler, uv).rgb - BloomThreshold, 0) / (1 - BloomThreshold);
}

float4 BloomPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 scene = tex2D(SceneSampler, uv);
    float3 bloom = 0;
    [unroll] for (int i = 0; i < TAP_COUNT; i++)
        bloom += BrightPass(uv + Taps[i] * PixelSize * BlurRadius);
    bloom /= TAP_COUNT;
    return float4(saturate(scene.rgb + bloom * BloomIntensity), scene.a);
}

technique Bloom
{
    pass P0
    {
        PixelShader = compile ps_2_0 BloomPS();
    }
}
