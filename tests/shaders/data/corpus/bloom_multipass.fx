// Post-processing in three passes: bright pass, blur, add back. Shader variables declared at
// global scope, a texture parameter the passes name, ps_3_0 with tex2Dlod.
texture SceneTexture;
float Threshold = 0.6;
float BloomScale = 1.5;
static const float2 Offsets[4] = { {-1.5, 0}, {1.5, 0}, {0, -1.5}, {0, 1.5} };
float2 TexelSize = {1.0 / 640.0, 1.0 / 480.0};

sampler Scene = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

sampler Current : register(s1);

float4 BrightPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2Dlod(Current, float4(uv, 0, 0));
    return saturate((c - Threshold) / (1 - Threshold));
}

float4 BlurPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < 4; i++)
        sum += tex2D(Current, uv + Offsets[i] * TexelSize);
    return sum * 0.25;
}

float4 CombinePS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Scene, uv) + tex2D(Current, uv) * BloomScale;
}

PixelShader BrightShader = compile ps_3_0 BrightPS();
PixelShader BlurShader = compile ps_2_0 BlurPS();

technique Bloom
{
    pass Bright { PixelShader = (BrightShader); AlphaBlendEnable = false; }
    pass Blur { PixelShader = <BlurShader>; }
    pass Combine
    {
        PixelShader = compile ps_2_0 CombinePS();
        AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; BlendOp = Add;
    }
}
