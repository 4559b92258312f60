// Techniques that differ only by the arguments of the same entry point, with static branching
// on uniform bools and ints, as effect libraries did for quality levels.
sampler Image;
float Strength = 0.8;

float4 VariantPS(float2 uv : TEXCOORD0, uniform int taps, uniform bool invert) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < taps; i++)
        sum += tex2D(Image, uv + float2(i * 0.002, 0));
    sum /= taps;
    if (invert)
        sum.rgb = 1 - sum.rgb;
    return lerp(tex2D(Image, uv), sum, Strength);
}

technique High { pass { PixelShader = compile ps_2_0 VariantPS(8, false); } }
technique Low { pass { PixelShader = compile ps_2_0 VariantPS(2, true); } }
technique Mid { pass { PixelShader = compile ps_2_0 VariantPS(2 + 2, 1 > 2); } }
