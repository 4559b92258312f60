// The first technique was written in shader assembly; the second in HLSL.
sampler s0;
float4 Tint = {1, 0.8, 0.6, 1};

float4 TintPS(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * Tint; }

technique Assembly
{
    pass P0
    {
        PixelShader = asm
        {
            ps_1_1
            tex t0
            mul r0, t0, c0
        };
        PixelShaderConstant[0] = <Tint>;
    }
}

technique Hlsl { pass P0 { PixelShader = compile ps_2_0 TintPS(); } }
