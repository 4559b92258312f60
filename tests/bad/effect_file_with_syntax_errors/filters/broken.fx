// An effect whose pixel shader misses a semicolon and whose technique is never closed.
texture Source;
sampler Image = sampler_state { Texture = <Source>; };

float4 Shade(float2 uv : TEXCOORD0) : COLOR0 {
  float4 colour = tex2D(Image, uv)
  return colour * 0.5;
}

technique Broken {
  pass P0 {
    PixelShader = compile ps_2_0 Shade();
