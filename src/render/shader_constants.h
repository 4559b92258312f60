#pragma once
// The shader constants: 39 named float slots in one 480-float block. Producers write a slot by
// index; effect files read the slots whose names their parameters use as semantic (or as name)
// each time they begin drawing. Render thread only.
//
// Indexes outside 0..38 are rejected: the call logs a message, touches nothing and returns 0
// (SetConstant, GetConstant) or null (ConstantData). Before Init (or after Release) there is no
// block: the same rejection applies.

#include <memory>

enum ConstantIndex {
  CONST_INVSCREENW = 0,
  CONST_INVSCREENH = 1,
  CONST_ALPHA = 2,
  CONST_TIME = 3,
  CONST_SINTIME = 4,
  CONST_WAVE = 5,
  CONST_WAVEFREQ1 = 6,
  CONST_WAVEFREQ2 = 7,
  CONST_WAVEFREQ3 = 8,
  CONST_WAVEFREQ4 = 9,
  CONST_WAVEFREQ5 = 10,
  CONST_FOV = 11,
  CONST_VIEWPOSITION = 12,
  CONST_VIEWDIRECTION = 13,
  CONST_VIEW = 14,
  CONST_PROJECTION = 15,
  CONST_VIEWPROJECTION = 16,
  CONST_WORLD = 17,
  CONST_WORLDVIEWPROJECTION = 18,
  CONST_RAND1 = 19,
  CONST_RAND2 = 20,
  CONST_RAND3 = 21,
  CONST_RAND4 = 22,
  CONST_VAR1 = 23,  // VARn is CONST_VAR1 + n - 1, up to VAR16 = 38
  CONST_COUNT = 39
};

// Floats in the storage block: the slots use 0..119, the rest is room for parameters of up to
// 16 floats bound to any slot.
constexpr int kConstantBlockFloats = 480;

// The block the slots live in. One per render context (RenderContext creates it after the resource
// manager and releases it at its shutdown); tools and tests may make their own.
class ShaderConstants {
 public:
  ShaderConstants() = default;
  ShaderConstants(const ShaderConstants&) = delete;
  ShaderConstants& operator=(const ShaderConstants&) = delete;

  // Allocates and zeroes the block, then sets INVSCREENW = 1/640 and INVSCREENH = 1/480.
  // Calling it again starts over from a zeroed block.
  void Init();
  // Frees the block; nothing happens when there is none.
  void Release();
  bool IsInitialised() const { return storage_ != nullptr; }

  // Copies the slot's 1, 4 or 16 floats from `values`. Returns the number of bytes copied.
  int SetConstant(int index, const float* values);
  // Copies the slot's floats into `out`. Returns the number of bytes copied.
  int GetConstant(int index, float* out) const;
  // The address of the slot's first float in the block.
  float* ConstantData(int index);
  const float* ConstantData(int index) const;
  // Floats from the slot's first float to the end of the block; 0 when there is no block or the
  // index is invalid.
  int ConstantFloatsAvailable(int index) const;

 private:
  bool ValidIndex(int index, const char* operation) const;
  std::unique_ptr<float[]> storage_;
};

// The slot layout, the same for every block.
// Index of the first slot whose name equals `name` without regard to ASCII case, or -1.
int FindConstant(const char* name);
int ConstantFloatCount(int index);   // 1, 4 or 16; 0 for an invalid index
int ConstantFirstFloat(int index);   // position in the block; -1 for an invalid index
const char* ConstantName(int index); // null for an invalid index
