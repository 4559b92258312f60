// ddx() in a vertex shader: no derivatives outside pixel programs.
float4 SlopeVS(float4 position : POSITION) : POSITION
{
    return position + ddx(position);
}
