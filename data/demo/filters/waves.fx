// Draws the layer's picture with rings spreading from its middle. The music's levels drive the
// rings (the kick brightens them, the snare flashes the middle, the whole mix bends the
// picture); the filter's variables set how much: Ripple (VAR1) how far the rings bend the
// picture, Rings (VAR2) how bright they are, Hue (VAR3) their colour. The filter's fade comes
// in through ALPHA.

float4 Alpha : ALPHA;
float4 Time : TIME;
float4 Wave : WAVE;
float4 Kick : WAVEFREQ1;
float4 Snare : WAVEFREQ3;
float4 Ripple : VAR1;
float4 Rings : VAR2;
float4 Hue : VAR3;

sampler Picture : register(s0) = sampler_state
{
    MinFilter = Linear;
    MagFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

// A colour wheel: 0, 1/3 and 2/3 are red, green and blue.
float3 Wheel(float h)
{
    return 0.5 + 0.5 * cos(6.2831853 * (h + float3(0.0, 0.6666667, 0.3333333)));
}

float4 Waves(float2 uv : TEXCOORD0) : COLOR
{
    float2 p = (uv - 0.5) * float2(1.3333333, 1.0);
    float r = length(p);
    float wave = sin(r * 38.0 - Time.x * 5.0);
    float2 bent = uv + p * wave * 0.03 * Ripple.x * (0.3 + Wave.x);
    float3 picture = tex2D(Picture, bent).rgb;
    float3 tint = Wheel(Hue.x + r * 0.8);
    float crest = pow(saturate(wave), 6.0);
    float fall = saturate(1.1 - r * 1.4);
    float3 rings = tint * crest * Rings.x * (0.25 + 0.9 * Kick.x) * fall;
    float3 flash = tint * Snare.x * 0.35 * saturate(1.0 - r * 2.5);
    return float4(picture * (0.7 + 0.3 * tint) + rings + flash, Alpha.x);
}

technique Waves
{
    pass P0
    {
        PixelShader = compile ps_2_0 Waves();
    }
}
