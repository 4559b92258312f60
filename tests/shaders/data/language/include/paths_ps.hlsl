// A shader definition's source, itself named in another case, with an include that climbs out
// of its folder and back in.
#include "..\Include\tint.FXH"
float4 PathsPS() : COLOR { return IncludedTint; }
