static const float4 IncludedTint = float4(0.25, 0.5, 1.0, 1.0);
