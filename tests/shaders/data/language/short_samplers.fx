// Samplers declared without "= sampler_state", and the typed texture declarations.
texture2D ImageTexture;
texture3D VolumeTexture;
textureCUBE CubeTexture;

sampler2D ImageSampler
{
    Texture = <ImageTexture>;
    MinFilter = Point;
    MagFilter = Point;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler PlainSampler { Texture = (ImageTexture); MinFilter = Linear; };

sampler3D VolumeSampler { Texture = <VolumeTexture>; };
samplerCUBE CubeSampler { Texture = <CubeTexture>; };

float4 ShortPS(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(ImageSampler, uv) * 0.75 + tex2D(PlainSampler, uv) * 0.25;
}

technique ShortForm { pass { PixelShader = compile ps_2_0 ShortPS(); } }
