// Preprocessor use: includes relative to this file, macros with arguments, conditionals.
#include "include/colour.fxh"
#include "include/colour.fxh"
#define LEVELS 4
#define USE_OUTLINE 1

float Levels = LEVELS;
float2 Pixel = {1.0 / 640, 1.0 / 480};
sampler Source : register(s0);

float4 ToonPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(Source, uv);
    float3 result = Posterise(c.rgb, Levels);
#if USE_OUTLINE && defined(LUMA)
    float edge = abs(LUMA(tex2D(Source, uv + Pixel)) - LUMA(c));
    result *= 1 - saturate(edge * 4);
#endif
    return float4(result, 1);
}

technique Toon { pass { PixelShader = compile ps_2_0 ToonPS(); } }
