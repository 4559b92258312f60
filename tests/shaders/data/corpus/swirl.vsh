struct Output { float4 position : POSITION; float2 uv : TEXCOORD0; float4 colour : COLOR0; };

Output main(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = float4(position.x / 320.0 - 1.0, 1.0 - position.y / 240.0, 0.0, 1.0);
    o.uv = uv;
    o.colour = float4(1, 1, 1, 1);
    return o;
}
