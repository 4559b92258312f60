// Monochrome: the scene's luminance (Rec. 601 weights) in every channel.
texture SceneTexture;

sampler SceneSampler = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

float3 LuminanceWeights = float3(0.299, 0.587, 0.114);

float4 MonochromePS(float2 texCoord : TEXCOORD0) : COLOR0
{
    float4 color = tex2D(SceneSampler, texCoord);
    float luminance = dot(color.rgb, LuminanceWeights);
    return float4(luminance, luminance, luminance, color.a);
}

technique Monochrome
{
    pass P0
    {
        ZEnable = false;
        AlphaBlendEnable = false;
        PixelShader = compile ps_2_0 MonochromePS();
    }
}
