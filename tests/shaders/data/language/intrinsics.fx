// Texture intrinsics, half types, attributes and discard/clip. Pass 0 draws the plain sample
// through the attributes and the half types; each further pass draws one intrinsic with an input
// whose correct result differs from the plain sample: a level, a bias or gradients that pick
// another mip level of Image (each level has its own colour), a w of 0.4 that moves the sample
// to the other half of Image, and the stages of the other sampler types.
sampler1D Ramp : register(s1);
sampler2D Image : register(s0);
sampler3D Volume : register(s2);
samplerCUBE Sky : register(s3);
half4 Gain = {1.0h, 1.0h, 1.0h, 1.0h};

half4 PlainPS(float2 uv : TEXCOORD0) : COLOR
{
    half4 c = tex2D(Image, uv);
    half3 h = c.rgb;
    [unroll] for (int i = 0; i < 2; i++) h *= 0.75;
    [flatten] if (h.r < -1.0) discard;
    [branch] if (h.g < -1.0) h = 0;
    clip(h.b + 1.0);
    return half4(h, 1) * Gain;
}

float4 LodPS(float2 uv : TEXCOORD0) : COLOR { return tex2Dlod(Image, float4(uv, 0, 2)); }
float4 BiasPS(float2 uv : TEXCOORD0) : COLOR { return tex2Dbias(Image, float4(uv, 0, 4)); }
float4 GradPS(float2 uv : TEXCOORD0) : COLOR { return tex2Dgrad(Image, uv, ddx(uv) * 64, ddy(uv) * 64); }
float4 ProjPS(float2 uv : TEXCOORD0) : COLOR { return tex2Dproj(Image, float4(0.3, 0.3, 0, 0.4)); }
float4 RampPS(float2 uv : TEXCOORD0) : COLOR { return tex1D(Ramp, uv.x); }
float4 VolumePS(float2 uv : TEXCOORD0) : COLOR { return tex3D(Volume, float3(uv, 0.5)); }
float4 SkyPS(float2 uv : TEXCOORD0) : COLOR { return texCUBE(Sky, float3(uv, 1)); }

technique Intrinsics
{
    pass Plain { PixelShader = compile ps_3_0 PlainPS(); }
    pass Lod { PixelShader = compile ps_3_0 LodPS(); }
    pass Bias { PixelShader = compile ps_2_0 BiasPS(); }
    pass Grad { PixelShader = compile ps_3_0 GradPS(); }
    pass Proj { PixelShader = compile ps_2_0 ProjPS(); }
    pass Ramp { PixelShader = compile ps_2_0 RampPS(); }
    pass Volume { PixelShader = compile ps_2_0 VolumePS(); }
    pass Sky { PixelShader = compile ps_2_0 SkyPS(); }
}
