#pragma once
// The fixed-function pipeline as generated GLSL. The states that change the shape of the
// program are packed into a small key; the device caches one compiled program per key, and
// everything else (matrices, lights, colours, alpha reference) arrives as uniforms. Internal
// to src/gfx.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "common/bits.h"
#include "gfx/device_state.h"
#include "gfx/program.h"

namespace gfx {

struct VertexKey {
  uint32_t fvf = 0;
  uint8_t texOutputs = 0;        // TEXCOORD0..n-1 written
  uint8_t texCoordIndex[kMaxStages] = {};
  uint8_t lighting = 0;          // transformed vertices with lighting on
  uint8_t lightTypes[kMaxLights] = {};  // 0 off, else LightType
  uint8_t normalize = 0;
  uint8_t diffuseSource = 0, ambientSource = 0, emissiveSource = 0;  // MaterialSource, resolved
  uint8_t pointScale = 0;
  uint8_t flat = 0;
  bool operator==(const VertexKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

struct PixelStageKey {
  uint8_t colorOp = 0, alphaOp = 0;
  uint8_t colorArg[3] = {};  // arg1, arg2, arg0
  uint8_t alphaArg[3] = {};
  uint8_t resultTemp = 0;
  uint8_t textureBound = 0;
  // The previous stage's colour / alpha operation is kOpPremodulate: this stage's current
  // argument is multiplied by its texture.
  uint8_t premodulateColor = 0, premodulateAlpha = 0;
};

struct PixelKey {
  PixelStageKey stages[kMaxStages] = {};
  uint8_t stageCount = 0;  // stages before the first disabled colour operation
  uint8_t pointSprite = 0;
  uint8_t flat = 0;
  uint8_t pad = 0;
  bool operator==(const PixelKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// Keys are compared and hashed as bytes, so every byte must belong to a field.
static_assert(std::has_unique_object_representations_v<VertexKey>, "VertexKey has padding");
static_assert(std::has_unique_object_representations_v<PixelKey>, "PixelKey has padding");

struct KeyHash {
  template <typename Key>
  size_t operator()(const Key& key) const {
    return static_cast<size_t>(Fnv1a(&key, sizeof key));
  }
};

// The key for drawing vertices of layout `fvf` with state `s`. `pixelStages` is how many
// texture-coordinate outputs the pixel side reads (for a fixed-function pixel side, its
// stage count).
VertexKey MakeVertexKey(const DeviceState& s, uint32_t fvf, int texOutputs);
PixelKey MakePixelKey(const DeviceState& s);

ProgramSource GenerateVertexProgram(const VertexKey& key);
ProgramSource GeneratePixelProgram(const PixelKey& key);

// The alpha-test helper every pixel program ends with: uniforms fw_alphafunc (a Compare
// value; 8 = always) and fw_alpharef (0..255), compared on 8-bit values.
extern const char* const kAlphaTestGlsl;

// Rewrites a created pixel program so that its result goes through the alpha test: its main
// becomes fw_program_main and a new main calls it, then tests fw_o_COLOR0.a. Empty when the
// source has no "void main()".
std::string WrapPixelProgram(const std::string& glsl);

// Replaces the declarations of pixel inputs whose semantic is not in `provided` by zero
// constants. Returns the source unchanged when every input is provided.
std::string SupplyMissingInputs(const std::string& glsl, const std::vector<std::string>& inputs,
                                const std::vector<std::string>& provided);

}  // namespace gfx
