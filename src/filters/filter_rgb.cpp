#include "filters/filter_rgb.h"

#include <cstring>

#include "common/random.h"

namespace {

const VariableInfo kRgbVariables[] = {
    {SLIDER, 0, "IntensX", 1, 0, {}},
    {SLIDER, 1, "IntensY", 1, 0, {}},
    {SLIDER, 2, "Random", 1, 0, {}},
    {VAR_END, 0, "", 0, 0, {}},
};

// 15 / 64: a draw's low 7 bits less 64 spans -64..63, so the jitter reaches 15 pixels x Random.
constexpr float kJitterScale = 0.234375f;

}  // namespace

bool FilterRGB::Load(const TiXmlElement* element) {
  const bool loaded = Filter::Load(element);
  IntensX = 0.0f;
  IntensY = 0.0f;
  Random = 0.0f;
  return loaded;
}

void FilterRGB::ChannelOrigins(float x, float y, float origins[3][2]) const {
  // The draws are made in this order (x then y, red, green, blue) because the sequence is shared
  // with everything else that draws from it.
  for (int channel = 0; channel < 3; ++channel) {
    const int r1 = RandomNext();
    origins[channel][0] = x + static_cast<float>((r1 % 128) - 64) * Random * kJitterScale +
                          kRgbChannelStep[channel] * IntensX;
    const int r2 = RandomNext();
    origins[channel][1] = y + static_cast<float>((r2 % 128) - 64) * Random * kJitterScale +
                          kRgbChannelStep[channel] * IntensY;
  }
}

void FilterRGB::SetVariable(int index, const void* value) {
  if (!value) return;
  if (index == 0) std::memcpy(&IntensX, value, sizeof(float));
  if (index == 1) std::memcpy(&IntensY, value, sizeof(float));
  if (index == 2) std::memcpy(&Random, value, sizeof(float));
}

const void* FilterRGB::GetVariable(int index) {
  if (index == 0) return &IntensX;
  if (index == 1) return &IntensY;
  if (index == 2) return &Random;
  return nullptr;
}

const VariableInfo* FilterRGB::GetVariableTable() { return kRgbVariables; }
