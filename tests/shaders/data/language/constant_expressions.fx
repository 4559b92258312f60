// Sizes and initialisers computed from constants, macros and arithmetic.
#define TAPS 5
#define HALF_TAPS (TAPS / 2)
#define WEIGHT(i) (1.0 / TAPS + 0.0 * i)

static const int N = 13;
static const int M = N - 3 * 4;           // 1
const float Scale = 2.0 * 0.25;           // a const global: still a parameter
const int Count = TAPS + 1;

float2 Offsets[N] = {
    {-6, 0}, {-5, 0}, {-4, 0}, {-3, 0}, {-2, 0}, {-1, 0}, {0, 0},
    {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}
};
float Weights[TAPS] = { WEIGHT(0), WEIGHT(1), WEIGHT(2), WEIGHT(3), WEIGHT(4) };
float3x3 Nested = { {1, 0, 0}, {0, 1, 0}, {0, 0, 1} };
float4 Mixed[2] = { float4(1, 2, 3, 4), {5, 6, 7, 8} };
float Sized[HALF_TAPS * 2 + M] = { 1, 2, 3, 4, 5 };
static const float3 Luma = float3(0.299, 0.587, 0.114);

sampler Image : register(s0);

float4 SumPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < TAPS; i++)
        sum += tex2D(Image, uv + Offsets[i + HALF_TAPS] * 0.001) * Weights[i];
    float3 c = mul(sum.rgb, Nested) * Scale * 2;
    return float4(c + 0.0 * dot(c, Luma) * Sized[M] * Mixed[1].x * Count, 1);
}

technique Constants { pass { PixelShader = compile ps_2_0 SumPS(); } }
