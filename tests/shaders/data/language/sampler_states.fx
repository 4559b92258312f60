// Sampler states without a direct counterpart in every GL path: sRGB decoding, anisotropy,
// LOD bias and a border colour.
texture Image;
sampler Decoded = sampler_state
{
    Texture = <Image>;
    SRGBTexture = true;
    MaxAnisotropy = 8;
    MipMapLodBias = -0.5;
    MinFilter = Anisotropic;
    MagFilter = Linear;
    AddressU = Border;
    AddressV = Border;
    BorderColor = 0xFF00FF00;
};

float4 DecodePS(float2 uv : TEXCOORD0) : COLOR { return tex2D(Decoded, uv * 2 - 0.5); }

technique SamplerStates
{
    pass
    {
        SRGBWriteEnable = false;
        PixelShader = compile ps_2_0 DecodePS();
    }
}
