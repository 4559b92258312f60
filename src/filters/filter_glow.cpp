#include "filters/filter_glow.h"

#include <cstring>

namespace {

const VariableInfo kGlowVariables[] = {
    {COMBO_BOX, 0, "GlowType", 1, 2, {"MipMap", "Pixel (PS2.0)"}},
    {SLIDER, 1, "GlowIntensity", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

bool FilterGlow::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  Type = GLOW_PIXEL_SHADER;
  Intensity = 1.0f;
  return loaded;
}

void FilterGlow::SetVariable(int index, const void* value) {
  if (!value) return;
  if (index == 0) std::memcpy(&Type, value, sizeof(Type));
  if (index == 1) std::memcpy(&Intensity, value, sizeof(Intensity));
}

const void* FilterGlow::GetVariable(int index) {
  if (index == 0) return &Type;
  if (index == 1) return &Intensity;
  return nullptr;
}

const VariableInfo* FilterGlow::GetVariableTable() { return kGlowVariables; }
