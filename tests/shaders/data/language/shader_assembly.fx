// Shader assembly: asm blocks inline in a pass and as named shader objects, in the versions and
// with the modifiers effect files use. Stage 0 holds a flat grey texture (0x80) when drawn.
float4 Tint = float4(1, 1, 1, 1);
// Pixels of the 640 x 480 target to clip space, one row per register (m4x4 takes dot products
// with consecutive registers).
float4x4 Placement = { 0.003125, 0, 0, -1,
                       0, -0.0041666667, 0, 1,
                       0, 0, 0, 0,
                       0, 0, 0, 1 };

VertexShader PlacedVS = asm
{
    vs_1_1
    dcl_position v0
    def c4, 0.25, 0.5, 0.75, 1
    m4x4 oPos, v0, c0
    mov oD0, c4
};

PixelShader DiffusePS = asm { ps_1_1
    mov r0, v0
};

technique Pixel11
{
    pass
    {
        PixelShaderConstant1[3] = <Tint>;
        PixelShader = asm
        {
            ps_1_1
            def c0, 0.25, 0.5, 0.75, 0.5
            def c1, 0.75, 0.5, 0.25, 1
            def c2, 0.75, 0.75, 0.75, 0.75
            tex t0
            mul_x4 r1, c2, c2           ; 2.25, held to 1 by the range of ps 1.x
            mov r0.rgb, c0_bx2          ; (-0.5, 0, 0.5)
            +mov r0.a, c1.b
            add_sat r0.rgb, r0, c1      ; (0.25, 0.5, 0.75)
            mul r0.rgb, r0, r1
            mul r0.rgb, r0, v0
            mul r0.rgb, r0, c3
            mul_x2 r0.rgb, r0, t0       ; times 2 * 0x80 / 255
        };
    }
}

technique Pixel14
{
    pass
    {
        PixelShader = asm
        {
            ps_1_4
            def c0, 0.25, 0.5, 0.75, 1
            texld r0, t0                ; stage 0: the register's number
            phase
            mul_x2 r0, r0, c0
        };
    }
}

technique Pixel20
{
    pass
    {
        PixelShader = asm
        {
            ps_2_0
            def c0, 0.5, 1, 1.5, 2
            def c1, -1, 1, 0, 0
            dcl t0.xy
            dcl_2d s0
            texld r0, t0, s0
            rcp r1.x, c0.w              ; 0.5
            mul r0, r0, c0
            cmp r2, c1.x, c1.z, c1.y    ; -1 < 0: the third operand, 1
            mul r0, r0, r2
            mad r0, r0, r1.x, r0_abs    ; r0 * 0.5 + r0
            mul r0, r0, c0.z            ; * 1.5
            mul r0, r0, c1.w            ; * 0, then
            add r0, r0, r0
            texld r3, t0, s0
            mad oC0, r3, c0, r0
        };
    }
}

technique Vertex11
{
    pass
    {
        VertexShaderConstant4[0] = <Placement>;
        VertexShader = (PlacedVS);
        PixelShader = (DiffusePS);
    }
}
