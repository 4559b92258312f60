// A constructor on the left of an assignment writes its parts, in order, from the value's
// components.
float4 Values = float4(0.25, 0.5, 0.75, 1.0);

float4 LeftPS(float2 uv : TEXCOORD0) : COLOR
{
    float red;
    float2 greenBlue;
    float alpha;
    float4(red, greenBlue, alpha) = Values;
    // Across the 64-pixel quad uv.x grows by 1/64 a pixel: the slope of uv * 64 is (1, 0).
    float2 slope, unused;
    float4(slope, unused) = ddx(float4(uv * 64, uv));
    return float4(red * slope.x, greenBlue.x + slope.y, greenBlue.y, alpha);
}

technique Left { pass { PixelShader = compile ps_2_0 LeftPS(); } }
