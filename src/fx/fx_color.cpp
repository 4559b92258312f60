/*
 * Fills the render target with one opaque colour made from the Red, Green and Blue sliders. The
 * constructor binds the three floats to variable rows 0-2, and Load puts them back to white.
 * Render clears colour only and leaves depth as it was.
 */
#include "fx/fx_color.h"

#include "render/render_context.h"

namespace {

const VariableInfo kColorVariables[] = {
    {SLIDER, 0, "Red", 0, 0, {}},
    {SLIDER, 1, "Green", 0, 0, {}},
    {SLIDER, 2, "Blue", 0, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

// Worked values: 0.5 gives 127 and 1.0 gives 255. 1.01 gives 257, which the mask turns into 1, so
// values above 1 wrap rather than saturate.
uint32_t Channel(float value) {
  // Truncated toward zero, then wrapped to a byte.
  return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu;
}

}  // namespace

FXColor::FXColor() {
  variables = VariableTable(kColorVariables);
  variables.Bind(0, &Red);
  variables.Bind(1, &Green);
  variables.Bind(2, &Blue);
}

FXColor::~FXColor() { FX::Unload(); }

bool FXColor::Load(const XmlElement* element) {
  FX::Load(element);
  Red = Green = Blue = 1.0f;
  Length = 1.0f;
  return Loaded;
}

uint32_t FXColor::ClearColor() const {
  return 0xFF000000u | (Channel(Red) << 16) | (Channel(Green) << 8) | Channel(Blue);
}

void FXColor::Render(RenderContext& device) {
  AdoptPixelScale(device);
  device.SelectTarget(RenderTarget);
  device.Clear(true, false, ClearColor(), 1.0f);
}
