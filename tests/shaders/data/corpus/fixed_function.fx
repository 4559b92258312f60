// No shaders at all: texture stages, blending and the texture factor, as older effects did.
texture Overlay;
DWORD Factor = 0x80FFFFFF;

technique FixedFunction
{
    pass Modulate
    {
        Lighting = FALSE;
        ZEnable = FALSE;
        CullMode = NONE;
        VertexShader = NULL;
        PixelShader = NULL;
        ColorOp[0] = MODULATE;
        ColorArg1[0] = TEXTURE;
        ColorArg2[0] = DIFFUSE;
        AlphaOp[0] = SELECTARG1;
        AlphaArg1[0] = TFACTOR;
        ColorOp[1] = DISABLE;
        TextureFactor = <Factor>;
        MinFilter[0] = POINT;
        MagFilter[0] = POINT;
        AddressU[0] = MIRROR;
        AlphaBlendEnable = TRUE;
        SrcBlend = SRCALPHA;
        DestBlend = INVSRCALPHA;
        ColorWriteEnable = RED | GREEN | BLUE;
    }
}
