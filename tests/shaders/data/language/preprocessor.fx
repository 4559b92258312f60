// The preprocessor as effect files use it: #line, macro calls over several lines, nested
// includes, defined() in #if, # and ##, pragmas.
#pragma pack_matrix(row_major)
#include "include/helpers.fxh"

#define SAMPLE(s, uv) \
    tex2D(s, uv)
#define BLEND(a, b, t) lerp(a, b, t)
#define MAKE_NAME(prefix, suffix) prefix##suffix
#define STRINGIFY(x) #x
#define USE_TINT 1

#if defined(USE_TINT) && USE_TINT > 0 && !defined(NOT_DEFINED)
float4 MAKE_NAME(Ti, nt) = {0.5, 1.0, 0.5, 1.0};
#else
#error the tint should be defined
#endif

string Label = STRINGIFY(preprocessed);
sampler Image : register(s0);

#line 100 "virtual_source.fx"
float4 PreprocessedPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = BLEND(SAMPLE(Image, uv),
                     SAMPLE(Image,
                            uv.yx),
                     0.0);
    return Scaled(c, 1.0) * Tint;
}

technique Preprocessed { pass { PixelShader = compile ps_2_0 PreprocessedPS(); } }
