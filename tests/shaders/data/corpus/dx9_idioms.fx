// A tour of Direct3D 9 HLSL: half, row_major, arrays, samplerCUBE, tex2Dproj, tex2Dbias,
// VPOS, clip, explicit registers, a PSIZE output and a second colour output.
row_major float4x4 Projection : PROJECTION;
float4 Palette[3] : register(c10) = { {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1} };
half Gain = 1.0h;
samplerCUBE Environment;
sampler2D Detail : register(s2);
float Wave : WAVE;

struct VsOut
{
    float4 Position : POSITION;
    float4 Projected : TEXCOORD0;
    float3 Direction : TEXCOORD1;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float Size : PSIZE;
};

VsOut TourVS(float4 position : POSITION, float3 normal : NORMAL, float4 colour : COLOR0)
{
    VsOut o;
    o.Position = float4(position.x / 320.0 - 1.0, 1.0 - position.y / 240.0, 0.0, 1.0);
    o.Projected = mul(position, Projection);
    o.Projected.w = 1;
    o.Direction = normal + float3(0, 0, 1);
    o.Diffuse = colour;
    o.Specular = Palette[1];
    o.Size = 4;
    return o;
}

float4 TourPS(VsOut i, float2 screen : VPOS) : COLOR
{
    float4 detail = tex2Dproj(Detail, i.Projected) + tex2Dbias(Detail, float4(i.Projected.xy, 0, -1));
    float4 environment = texCUBE(Environment, normalize(i.Direction));
    clip(detail.a - 0.001);
    half checker = fmod(floor(screen.x / 8) + floor(screen.y / 8), 2);
    return lerp(detail, environment, 0.25) * Gain * (0.5 + 0.5 * checker) + Palette[2] * Wave;
}

technique Tour
{
    pass P0
    {
        VertexShader = compile vs_3_0 TourVS();
        PixelShader = compile ps_3_0 TourPS();
        Sampler[2] = (Detail);
    }
}
