#include "filters/filter_pixelate.h"

#include <cstdint>
#include <cstring>

namespace {

const VariableInfo kPixelateVariables[] = {
    {CHECK_BOX, 0, "Wireframe", 1, 0, {}},
    {SLIDER, 1, "Intens", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

}  // namespace

bool FilterPixelate::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  Wireframe = false;
  Intens = 0.5f;
  return loaded;
}

float FilterPixelate::ScaleFactor() const { return (1.0f - Intens) * (1.0f - Intens); }

void FilterPixelate::SetVariable(int index, const void* value) {
  if (!value) return;
  if (index == 0) Wireframe = *static_cast<const uint8_t*>(value) != 0;
  if (index == 1) std::memcpy(&Intens, value, sizeof(Intens));
}

const void* FilterPixelate::GetVariable(int index) {
  if (index == 0) return &Wireframe;
  if (index == 1) return &Intens;
  return nullptr;
}

const VariableInfo* FilterPixelate::GetVariableTable() { return kPixelateVariables; }
