#ifndef COLOUR_FXH
#define COLOUR_FXH
#define LUMA(c) dot((c).rgb, float3(0.2126, 0.7152, 0.0722))
float3 Posterise(float3 c, float levels) { return floor(c * levels) / levels; }
#endif
