// An old television: dark scan lines on every other row, a brightness flicker over time and a
// lift with the music level.
float Time : TIME;
float Wave : WAVE;
float ScanlineDarkness = 0.5;
float FlickerAmount = 0.1;
float ScreenHeight = 480.0;

texture SceneTexture;
sampler SceneSampler = sampler_state
{
    Texture = <SceneTexture>;
    MinFilter = Point;
    MagFilter = Point;
};

struct VS_OUTPUT
{
    float4 Position : POSITION;
    float2 TexCoord : TEXCOORD0;
};

VS_OUTPUT FullScreenVS(float4 position : POSITION, float2 texCoord : TEXCOORD0)
{
    VS_OUTPUT output;
    output.Position = float4(position.xy, 0, 1);
    output.TexCoord = texCoord;
    return output;
}

float4 TelevisionPS(float2 texCoord : TEXCOORD0) : COLOR
{
    float3 color = tex2D(SceneSampler, texCoord).rgb;
    float row = floor(texCoord.y * ScreenHeight);
    float scanline = 1.0 - ScanlineDarkness * fmod(row, 2.0);
    float flicker = 1.0 - FlickerAmount * (0.5 + 0.5 * sin(Time * 20.0));
    return float4(saturate(color * scanline * flicker * (1.0 + Wave * 0.5)), 1.0);
}

technique Television
{
    pass P0
    {
        CullMode = None;
        VertexShader = compile vs_2_0 FullScreenVS();
        PixelShader = compile ps_2_0 TelevisionPS();
    }
}
