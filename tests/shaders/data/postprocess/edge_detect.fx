// Edge detection: the Sobel operator on the luminance of the 3 x 3 neighbourhood, one pixel
// apart (the player's INVSCREENW and INVSCREENH).
float InvScreenWidth : INVSCREENW;
float InvScreenHeight : INVSCREENH;
float EdgeScale = 1.0;

texture SceneTexture;
sampler2D SceneSampler
{
    Texture = <SceneTexture>;
    MinFilter = Point;
    MagFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

static const float3 Luma = float3(0.299, 0.587, 0.114);

float Lum(float2 uv, float dx, float dy)
{
    return dot(tex2D(SceneSampler, uv + float2(dx * InvScreenWidth, dy * InvScreenHeight)).rgb, Luma);
}

float4 SobelPS(float2 uv : TEXCOORD0) : COLOR
{
    float tl = Lum(uv, -1, -1), t = Lum(uv, 0, -1), tr = Lum(uv, 1, -1);
    float l = Lum(uv, -1, 0), r = Lum(uv, 1, 0);
    float bl = Lum(uv, -1, 1), b = Lum(uv, 0, 1), br = Lum(uv, 1, 1);
    float gx = (tr + 2 * r + br) - (tl + 2 * l + bl);
    float gy = (bl + 2 * b + br) - (tl + 2 * t + tr);
    float edge = saturate(sqrt(gx * gx + gy * gy) * EdgeScale);
    return float4(edge.xxx, 1);
}

technique EdgeDetect
{
    pass Sobel
    {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 SobelPS();
    }
}
