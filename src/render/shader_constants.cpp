/*
 * Keeps named shader constants as fixed float ranges in one heap block. A single layout, built on
 * first use and shared by every ShaderConstants object, turns each index into a first float, a
 * count and a name. The accessors check the index and the block through ValidIndex, then copy to
 * or from the block at the slot's offset, or point into it there. The free functions read the same
 * layout and need no block.
 */
#include "render/shader_constants.h"

#include <cstring>
#include <memory>

#include "common/compare.h"
#include "common/log.h"

namespace {

// One slot of the layout: its offset and size in floats, and a copy of its name that FindConstant
// compares against.
struct ConstantSlot {
  int first;
  int count;
  char name[52];
};

// Names and sizes in index order; first floats follow from the sizes.
struct SlotShape {
  const char* name;
  int count;
};

constexpr SlotShape kShapes[CONST_COUNT] = {
    {"INVSCREENW", 1},   {"INVSCREENH", 1},     {"ALPHA", 1},
    {"TIME", 1},         {"SINTIME", 1},        {"WAVE", 1},
    {"WAVEFREQ1", 1},    {"WAVEFREQ2", 1},      {"WAVEFREQ3", 1},
    {"WAVEFREQ4", 1},    {"WAVEFREQ5", 1},      {"FOV", 1},
    {"VIEWPOSITION", 4}, {"VIEWDIRECTION", 4},  {"VIEW", 16},
    {"PROJECTION", 16},  {"VIEWPROJECTION", 16}, {"WORLD", 16},
    {"WORLDVIEWPROJECTION", 16},                 {"RAND1", 1},
    {"RAND2", 1},        {"RAND3", 1},          {"RAND4", 1},
    {"VAR1", 1},         {"VAR2", 1},           {"VAR3", 1},
    {"VAR4", 1},         {"VAR5", 1},           {"VAR6", 1},
    {"VAR7", 1},         {"VAR8", 1},           {"VAR9", 1},
    {"VAR10", 1},        {"VAR11", 1},          {"VAR12", 1},
    {"VAR13", 1},        {"VAR14", 1},          {"VAR15", 1},
    {"VAR16", 1},
};

struct ConstantLayout {
  ConstantLayout() {
    int first = 0;
    // Offsets are running sums of the counts. The twelve 1-float slots take 0..11, so VIEWPOSITION
    // starts at 12, VIEWDIRECTION at 16, VIEW at 20, PROJECTION at 36 and WORLDVIEWPROJECTION at
    // 84.
    for (int i = 0; i < CONST_COUNT; ++i) {
      slots[i].first = first;
      slots[i].count = kShapes[i].count;
      // strncpy copies at most one byte less than the buffer, and the next line terminates it, so
      // a name longer than 51 characters is cut short rather than left unterminated.
      std::strncpy(slots[i].name, kShapes[i].name, sizeof(slots[i].name) - 1);
      slots[i].name[sizeof(slots[i].name) - 1] = '\0';
      first += kShapes[i].count;
    }
  }
  ConstantSlot slots[CONST_COUNT];
};

const ConstantLayout& Layout() {
  // A function-local static is built once, on first use, and C++ makes that first construction
  // thread-safe.
  static const ConstantLayout layout;
  return layout;
}

}  // namespace

bool ShaderConstants::ValidIndex(int index, const char* operation) const {
  if (index < 0 || index >= CONST_COUNT) {
    LogMessage("ERR: %s: shader constant index %d out of range\n", operation, index);
    return false;
  }
  if (!storage_) {
    LogMessage("ERR: %s: shader constants not initialised\n", operation);
    return false;
  }
  return true;
}

void ShaderConstants::Init() {
  storage_ = std::make_unique<float[]>(kConstantBlockFloats);  // value-initialised: zeros
  const float invWidth = 1.0f / 640.0f;
  const float invHeight = 1.0f / 480.0f;
  SetConstant(CONST_INVSCREENW, &invWidth);
  SetConstant(CONST_INVSCREENH, &invHeight);
}

void ShaderConstants::Release() { storage_.reset(); }

int ShaderConstants::SetConstant(int index, const float* values) {
  if (!ValidIndex(index, "SetConstant") || !values) return 0;
  const ConstantSlot& slot = Layout().slots[index];
  // The slot's count decides how many floats are read from values, so a 16-float slot such as VIEW
  // needs 16 readable floats there. The result is in bytes: 64 for VIEW.
  std::memcpy(storage_.get() + slot.first, values, slot.count * sizeof(float));
  return slot.count * static_cast<int>(sizeof(float));
}

int ShaderConstants::GetConstant(int index, float* out) const {
  if (!ValidIndex(index, "GetConstant") || !out) return 0;
  const ConstantSlot& slot = Layout().slots[index];
  std::memcpy(out, storage_.get() + slot.first, slot.count * sizeof(float));
  return slot.count * static_cast<int>(sizeof(float));
}

float* ShaderConstants::ConstantData(int index) {
  if (!ValidIndex(index, "ConstantData")) return nullptr;
  // The pointer stays valid only until Release, or a later Init, replaces the block.
  return storage_.get() + Layout().slots[index].first;
}

const float* ShaderConstants::ConstantData(int index) const {
  if (!ValidIndex(index, "ConstantData")) return nullptr;
  return storage_.get() + Layout().slots[index].first;
}

int ShaderConstants::ConstantFloatsAvailable(int index) const {
  if (index < 0 || index >= CONST_COUNT || !storage_) return 0;
  // For WORLDVIEWPROJECTION at float 84 this is 480 - 84 = 396. It caps how much a caller may read
  // past a slot's own size.
  return kConstantBlockFloats - Layout().slots[index].first;
}

int FindConstant(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < CONST_COUNT; ++i) {
    if (EqualsNoCase(Layout().slots[i].name, name)) return i;
  }
  return -1;
}

int ConstantFloatCount(int index) {
  return index >= 0 && index < CONST_COUNT ? Layout().slots[index].count : 0;
}

int ConstantFirstFloat(int index) {
  return index >= 0 && index < CONST_COUNT ? Layout().slots[index].first : -1;
}

const char* ConstantName(int index) {
  return index >= 0 && index < CONST_COUNT ? Layout().slots[index].name : nullptr;
}
