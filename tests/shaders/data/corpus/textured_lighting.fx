// Per-pixel diffuse and specular lighting of a textured mesh.
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float3 LightDir < string UIName = "Light direction"; string Space = "World"; > = {0.577, -0.577, 0.577};
float4 LightColor : DIFFUSE = {1, 1, 0.9, 1};
float4 Ambient = {0.15, 0.15, 0.2, 1};
float SpecularPower < float UIMin = 1; float UIMax = 128; > = 32;
float3 EyePosition = {0, 0, -5};
texture DiffuseMap < string ResourceName = "default_color.dds"; >;

sampler2D DiffuseSampler = sampler_state
{
    Texture = <DiffuseMap>;
    MinFilter = Anisotropic; MagFilter = Linear; MipFilter = Linear; MaxAnisotropy = 4;
    AddressU = Wrap; AddressV = Wrap;
};

struct VS_INPUT
{
    float4 Position : POSITION;
    float3 Normal   : NORMAL;
    float2 Tex      : TEXCOORD0;
};

struct VS_OUTPUT
{
    float4 Position : POSITION;
    float2 Tex      : TEXCOORD0;
    float3 Normal   : TEXCOORD1;
    float3 View     : TEXCOORD2;
};

VS_OUTPUT LightingVS(VS_INPUT In)
{
    VS_OUTPUT Out;
    Out.Position = mul(In.Position, WorldViewProj);
    float3 worldPos = mul(In.Position, World).xyz;
    Out.Normal = normalize(mul(In.Normal, (float3x3)World));
    Out.View = normalize(EyePosition - worldPos);
    Out.Tex = In.Tex;
    return Out;
}

half4 LightingPS(VS_OUTPUT In) : COLOR
{
    half3 n = normalize(In.Normal);
    half3 l = -normalize(LightDir);
    half diffuse = saturate(dot(n, l));
    half3 r = reflect(-l, n);
    half specular = pow(saturate(dot(r, normalize(In.View))), SpecularPower);
    half4 texel = tex2D(DiffuseSampler, In.Tex);
    return half4(texel.rgb * (Ambient.rgb + LightColor.rgb * diffuse) + specular, texel.a);
}

technique Lit
{
    pass P0
    {
        VertexShader = compile vs_2_0 LightingVS();
        PixelShader = compile ps_2_0 LightingPS();
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = CCW;
    }
}
