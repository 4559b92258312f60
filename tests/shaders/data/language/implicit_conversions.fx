// HLSL's implicit conversions: a vector truncated when it initialises, is returned as or is
// passed as a smaller one (each with the compiler's warning X3206), casts to arrays, flat
// initialisers of arrays of several dimensions or of vectors, and a scalar in braces.
float4 Source = float4(0.25, 0.5, 0.75, 1.0);
static const float Table[2][2] = { 0.1, 0.2, 0.3, 0.4 };

float2 FirstTwo(float2 v) { return v; }
float Red(float4 c) { return c; }

float4 ConversionsPS() : COLOR
{
    float2 rg = Source;
    float3 parts[2] = { 1, 0, 0, 0, 0.5, 0 };
    float channels[3] = (float[3]) Source;
    int bytes[4] = (int[4]) D3DCOLORtoUBYTE4(Source);
    float one = { 1 };
    float2 passed = FirstTwo(Source);
    float3 explicitCast = (float3) Source;
    return float4(Red(Source) * (Table[1][0] + Table[0][1] + 0.5) * parts[0].x * one,
                  channels[1] * (rg.y + passed.y) * explicitCast.y * 2,
                  bytes[0] / 255.0 * parts[1].y * 2,
                  1);
}

technique Conversions { pass { PixelShader = compile ps_2_0 ConversionsPS(); } }
