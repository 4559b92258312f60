// Texture intrinsics, half types, noise, attributes and discard/clip.
sampler1D Ramp : register(s1);
sampler2D Image : register(s0);
sampler3D Volume : register(s2);
samplerCUBE Sky : register(s3);
half4 Gain = {1.0h, 1.0h, 1.0h, 1.0h};

half4 IntrinsicsPS(float2 uv : TEXCOORD0, float4 p : TEXCOORD1) : COLOR
{
    half4 c = tex2D(Image, uv);
    c += tex2Dlod(Image, float4(uv, 0, 0)) * 0.0;
    c += tex2Dbias(Image, float4(uv, 0, 1)) * 0.0;
    c += tex2Dproj(Image, float4(uv, 0, 1)) * 0.0;
    c += tex2Dgrad(Image, uv, ddx(uv), ddy(uv)) * 0.0;
    c += tex1D(Ramp, uv.x) * 0.0;
    c += tex3D(Volume, float3(uv, 0.5)) * 0.0;
    c += texCUBE(Sky, float3(uv, 1)) * 0.0;
    c += noise(uv) * 0.0;
    half3 h = c.rgb;
    [unroll] for (int i = 0; i < 2; i++) h *= 1.0;
    [flatten] if (h.r < -1.0) discard;
    [branch] if (h.g < -1.0) h = 0;
    clip(h.b + 1.0);
    return half4(h, 1) * Gain;
}

technique Intrinsics { pass { PixelShader = compile ps_3_0 IntrinsicsPS(); } }
