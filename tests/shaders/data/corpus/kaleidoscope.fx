// Polar mirroring around the picture's centre, turning with the music.
float Time : TIME;
float Wave : WAVE;
float Segments < string UIWidget = "Slider"; float UIMin = 2; float UIMax = 16; > = 6;
static const float PI = 3.14159265;
sampler Picture : register(s0) = sampler_state { AddressU = Mirror; AddressV = Mirror; };

float4 KaleidoPS(float2 uv : TEXCOORD0) : COLOR
{
    float2 p = uv - 0.5;
    float radius = length(p);
    float angle = atan2(p.y, p.x) + Time * 0.2;
    float segment = 2 * PI / Segments;
    angle = abs(fmod(angle + 100 * segment, segment) - segment * 0.5);
    float2 q = float2(cos(angle), sin(angle)) * radius * (1 + Wave * 0.2);
    return tex2D(Picture, q + 0.5);
}

technique Kaleidoscope { pass { PixelShader = compile ps_2_0 KaleidoPS(); CullMode = None; } }
