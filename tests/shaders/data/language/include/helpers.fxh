#include "deeper/weights.fxh"
#pragma warning(disable : 3571)
float4 Scaled(float4 c, float k) { return c * k / WEIGHT_SUM; }
