#include <cstdint>

#include "filters/filter.h"
#include "fx/fx.h"

// Drawing of the plain filter and the blend states shared by every filter class.

void Filter::Composite(RenderDevice& device, const FX& source, float alpha) {
  ApplyBlendStates(device, source, alpha);
}

void Filter::ApplyBlendStates(RenderDevice&, const FX&, float alpha) {
  const uint32_t level = static_cast<uint32_t>(CompositeAlpha(alpha) * 255.0f);
  BlendColor = (BlendColor & 0x00FFFFFFu) | (level << 24);
}
