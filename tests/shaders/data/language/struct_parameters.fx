// Struct-typed parameters: a struct, and an array of structs with an initialiser, read by the
// shader. In constant registers every field starts a register of its own.
struct Wave
{
    float amplitude;
    float frequency;
    float phase;
    float2 direction;
};

struct Light
{
    float3 colour;
    float weights[2];
    Wave wave;
};

Wave Waves[2] = {
    { 1, 1, 0.5, float2(-1, 0) },
    { 0.25, 0.5, 0.75, float2(1, 1) },
};
Light Lamp = { float3(0.5, 1.0, 0.25), 0.5, 2.0, { 0, 0, 0, float2(0.5, 0.5) } };

float4 StructsPS() : COLOR
{
    return float4(Waves[1].amplitude * Lamp.weights[1] * Lamp.wave.direction.x,
                  Waves[1].frequency * Lamp.colour.y * -Waves[0].direction.x,
                  Waves[1].phase * Lamp.weights[0] * 2,
                  1);
}

technique Structs { pass { PixelShader = compile ps_2_0 StructsPS(); } }
