// noise() is valid HLSL that the shader translator cannot handle; the pass draws without it.
sampler s0;
float4 NoisyPS(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * noise(uv * 8); }
technique Noisy { pass { PixelShader = compile ps_2_0 NoisyPS(); } }
