// Post-processing: sepia tone with a slow flicker driven by the player's clock.
float Time : TIME;
float Alpha : ALPHA = 1.0;
float4 SepiaTone < string UIName = "Sepia"; string UIWidget = "Color"; > = {1.2, 1.0, 0.8, 1.0};

sampler2D SceneSampler : register(s0) = sampler_state
{
    MinFilter = LINEAR; MagFilter = LINEAR; AddressU = CLAMP; AddressV = CLAMP;
};

float4 SepiaPS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(SceneSampler, uv);
    float grey = dot(c.rgb, float3(0.299, 0.587, 0.114));
    float flicker = 0.9 + 0.1 * sin(Time * 20.0);
    return float4(grey * SepiaTone.rgb * flicker, c.a * Alpha);
}

technique Sepia
{
    pass p0
    {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 SepiaPS();
        ZEnable = FALSE;
        CullMode = NONE;
    }
}
