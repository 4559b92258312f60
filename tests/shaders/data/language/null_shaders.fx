// Passes that leave a stage to the fixed-function pipeline by naming no shader: 0 and NULL.
float4 Tint = {1.0, 0.5, 0.25, 1.0};

float4 TintPS(float4 diffuse : COLOR0) : COLOR { return diffuse * Tint; }

technique FixedVertexStage
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 TintPS();
    }
    pass P1
    {
        VertexShader = 0;
        PixelShader = 0;
        AlphaBlendEnable = false;
    }
    pass P2
    {
        vertexshader = null;
        pixelshader = (NULL);
    }
}
