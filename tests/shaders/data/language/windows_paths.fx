// Include names as written for Windows: backslashes, folder and file names in another case than
// on disk, `..` segments; an exact match wins over one that differs only in case.
#include "INCLUDE\TINT.FXH"
#include "include\deeper\..\exact.fxh"
#include <Include\Helpers.fxh>

float4 WindowsPathsPS() : COLOR
{
    return Scaled(IncludedTint, 1.0) * float4(1, 1, EXACT_CHANNEL, 1);
}

technique Paths { pass { PixelShader = compile ps_2_0 WindowsPathsPS(); } }
