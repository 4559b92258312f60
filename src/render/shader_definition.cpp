/*
 * Turns a shader definition XML file into an ordered list of render, sampler and texture-stage
 * settings, plus references to two HLSL programs. ReadShaderDefinition loads the document, finds
 * the shader root and drives one Reader, which appends a ShaderSetting for every state it decides
 * to set. Render states come first, then each STAGE0..STAGE3 element present, or a minimal stage-0
 * setup when none is. Element names are the gfx state names in upper case. Words are looked up in
 * each state's vocabulary, with a fallback per state. The program elements are read last, and only
 * for their attributes.
 */
#include "render/shader_definition.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "common/compare.h"
#include "common/xml.h"
#include "gfx/state_words.h"

namespace {

// A word of `state`'s vocabulary, `fallback` for any other text.
template <typename State>
uint32_t LookUp(const char* text, State state, uint32_t fallback) {
  // FindStateWord yields no value for an unknown word and value_or supplies the fallback, so a
  // misspelt word still produces a setting.
  return gfx::FindStateWord(gfx::NameOf(state).words, text).value_or(fallback);
}

// The file names each state by its name in upper case.
template <typename State>
std::string ElementName(State state) {
  std::string name = gfx::NameOf(state).name;
  // Casting to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// These turn the typed enums into the raw numbers that ShaderSetting stores.
uint32_t R(gfx::RenderState s) { return static_cast<uint32_t>(s); }
uint32_t S(gfx::SamplerState s) { return static_cast<uint32_t>(s); }
uint32_t T(gfx::StageState s) { return static_cast<uint32_t>(s); }

using RS = gfx::RenderState;
using SS = gfx::SamplerState;
using TS = gfx::StageState;

class Reader {
 public:
  explicit Reader(ShaderDefinition* out) : out_(out) {}

  // States read through optional are set only when their element exists. Those read through
  // withDefault are always set, from the default text when the element is missing. The order of
  // the Render calls here is the order the device will see them.
  void RenderStates(const XmlNode* shader) {
    auto optional = [&](RS state) {
      return XmlChildText(shader, ElementName(state).c_str(), nullptr);
    };
    auto withDefault = [&](RS state, const char* fallback) {
      return XmlChildText(shader, ElementName(state).c_str(), fallback);
    };
    // Words outside a state's vocabulary fall back to one value per state: a bool is false, a
    // depth test on, a comparison ALWAYS, a blend factor ONE, a blend operation ADD.
    if (const char* t = optional(RS::kZEnable)) {
      Render(RS::kZEnable, LookUp(t, RS::kZEnable, gfx::kZBufferTrue));
    }
    if (const char* t = optional(RS::kZFunc)) {
      Render(RS::kZFunc, LookUp(t, RS::kZFunc, gfx::kCompareAlways));
    }
    // Hexadecimal text: a missing element gives FFFFFFFF, and text in which strtoul finds no hex
    // digit gives 0.
    Render(RS::kTextureFactor, ShaderHexValue(withDefault(RS::kTextureFactor, "FFFFFFFF")));
    Render(RS::kBlendFactor, ShaderHexValue(withDefault(RS::kBlendFactor, "FFFFFFFF")));
    Render(RS::kFillMode, LookUp(withDefault(RS::kFillMode, "SOLID"), RS::kFillMode,
                                 gfx::kFillSolid));
    Render(RS::kCullMode, LookUp(withDefault(RS::kCullMode, "NONE"), RS::kCullMode,
                                 gfx::kCullNone));
    // Flat, else Gouraud (Phong included).
    if (const char* t = optional(RS::kShadeMode)) {
      // Any word that does not look up to the flat value, unknown words included, ends as Gouraud.
      Render(RS::kShadeMode,
             LookUp(t, RS::kShadeMode, 0) == gfx::kShadeFlat ? gfx::kShadeFlat : gfx::kShadeGouraud);
    }
    for (RS state : {RS::kAlphaBlendEnable, RS::kAlphaTestEnable}) {
      if (const char* t = optional(state)) Render(state, LookUp(t, state, 0));
    }
    // atoi gives 0 for non-numeric text, and a negative number wraps around when cast to uint32_t.
    Render(RS::kAlphaRef, static_cast<uint32_t>(std::atoi(withDefault(RS::kAlphaRef, "0"))));
    if (const char* t = optional(RS::kAlphaFunc)) {
      Render(RS::kAlphaFunc, LookUp(t, RS::kAlphaFunc, gfx::kCompareAlways));
    }
    for (RS state : {RS::kSrcBlend, RS::kDestBlend}) {
      if (const char* t = optional(state)) Render(state, LookUp(t, state, gfx::kBlendOne));
    }
    if (const char* t = optional(RS::kBlendOp)) {
      Render(RS::kBlendOp, LookUp(t, RS::kBlendOp, gfx::kBlendOpAdd));
    }
    for (RS state : {RS::kPointSpriteEnable, RS::kPointScaleEnable}) {
      if (const char* t = optional(state)) Render(state, LookUp(t, state, 0));
    }
    for (RS state : {RS::kPointSize, RS::kPointSizeMin, RS::kPointScaleA, RS::kPointScaleB,
                     RS::kPointScaleC}) {
      // Text that atof cannot read becomes 0.0 before FloatBits converts it into the stored 32-bit
      // word.
      if (const char* t = optional(state))
        Render(state, FloatBits(static_cast<float>(std::atof(t))));
    }
  }

  // Filters, addresses, both ops, all six arguments and the texture coordinate index are always
  // set, so even an empty STAGE element yields a full setup that selects the texture. Border
  // colour and bump-map values appear only when their elements are given.
  void Stage(const XmlNode* element, int stage) {
    auto text = [&](auto state, const char* fallback) {
      return XmlChildText(element, ElementName(state).c_str(), fallback);
    };
    // Unknown words: linear filtering, wrapping addresses, SELECTARG1, TEXTURE.
    for (SS state : {SS::kMinFilter, SS::kMagFilter}) {
      Sampler(stage, state, LookUp(text(state, "LINEAR"), state, gfx::kFilterLinear));
    }
    for (SS state : {SS::kAddressU, SS::kAddressV, SS::kAddressW}) {
      Sampler(stage, state, LookUp(text(state, "WRAP"), state, gfx::kAddressWrap));
    }
    if (const char* t = text(SS::kBorderColor, nullptr))
      Sampler(stage, SS::kBorderColor, ShaderHexValue(t));
    auto op = [&](TS state) {
      const char* t = text(state, nullptr);
      return t ? LookUp(t, state, gfx::kOpSelectArg1) : uint32_t{gfx::kOpSelectArg1};
    };
    auto argument = [&](TS state) {
      const char* t = text(state, nullptr);
      // A missing argument is TEXTURE. An unknown word becomes 0, plus any prefix modifier,
      // through ShaderArgumentValue.
      return t ? ShaderArgumentValue(t) : uint32_t{gfx::kArgTexture};
    };
    StageState(stage, TS::kColorOp, op(TS::kColorOp));
    for (TS state : {TS::kColorArg1, TS::kColorArg2, TS::kColorArg0}) {
      StageState(stage, state, argument(state));
    }
    StageState(stage, TS::kAlphaOp, op(TS::kAlphaOp));
    for (TS state : {TS::kAlphaArg1, TS::kAlphaArg2, TS::kAlphaArg0}) {
      StageState(stage, state, argument(state));
    }
    for (TS state : {TS::kBumpEnvMat00, TS::kBumpEnvMat01, TS::kBumpEnvMat10, TS::kBumpEnvMat11,
                     TS::kBumpEnvLScale, TS::kBumpEnvLOffset}) {
      if (const char* t = text(state, nullptr))
        StageState(stage, state, FloatBits(static_cast<float>(std::atof(t))));
    }
    StageState(stage, TS::kTexCoordIndex,
               static_cast<uint32_t>(std::atoi(text(TS::kTexCoordIndex, "0"))));
  }

  // Used only when no STAGE element exists. It sets linear filtering and the texture's colour on
  // stage 0, and nothing else.
  void StageFallback() {
    Sampler(0, gfx::SamplerState::kMagFilter, gfx::kFilterLinear);
    Sampler(0, gfx::SamplerState::kMinFilter, gfx::kFilterLinear);
    StageState(0, gfx::StageState::kColorOp, gfx::kOpSelectArg1);
    StageState(0, gfx::StageState::kColorArg1, gfx::kArgTexture);
  }

 private:
  void Render(gfx::RenderState state, uint32_t value) {
    out_->settings.push_back({ShaderSetting::RENDER, 0, R(state), value});
  }
  void Sampler(int stage, gfx::SamplerState state, uint32_t value) {
    out_->settings.push_back({ShaderSetting::SAMPLER, stage, S(state), value});
  }
  void StageState(int stage, gfx::StageState state, uint32_t value) {
    out_->settings.push_back({ShaderSetting::STAGE, stage, T(state), value});
  }

  ShaderDefinition* out_;
};

// A missing element gives a ref with present false. Each attribute sets its own has flag, so an
// empty attribute is told apart from a missing one.
ShaderProgramRef ReadProgram(const XmlElement* shader, const char* name) {
  ShaderProgramRef ref;
  const XmlElement* element = shader->FirstChildElement(name);
  if (!element) return ref;
  ref.present = true;
  if (const char* file = element->Attribute("file")) {
    ref.hasFile = true;
    ref.file = file;
  }
  if (const char* version = element->Attribute("version")) {
    ref.hasVersion = true;
    ref.version = version;
  }
  if (const char* function = element->Attribute("function")) {
    ref.hasFunction = true;
    ref.function = function;
  }
  return ref;
}

}  // namespace

uint32_t ShaderHexValue(const char* text) {
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

uint32_t ShaderArgumentValue(const char* text) {
  uint32_t modifier = 0;
  // The prefix letter counts only in upper case.
  if (text[0] == 'I') {
    modifier = 0x10;
    ++text;
  } else if (text[0] == 'A') {
    modifier = 0x20;
    ++text;
  }
  return gfx::FindStateWord(gfx::StageArgumentBaseWords(), text).value_or(0) | modifier;
}

bool ReadShaderDefinition(const char* fileName, ShaderDefinition* out) {
  *out = ShaderDefinition();
  XmlDocument document;
  if (!fileName || XmlLoadFile(fileName, document) != XmlLoadResult::kOk) return false;
  const XmlNode* root = XmlFirstChild(&document, "shader");
  const XmlElement* shader = root ? root->ToElement() : nullptr;
  if (!shader) return false;
  Reader reader(out);
  reader.RenderStates(shader);
  bool anyStage = false;
  // Only STAGE0..STAGE3 are searched. Gaps are allowed, and each stage's number comes from its
  // element name.
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "STAGE%d", i);
    if (const XmlElement* stage = shader->FirstChildElement(name)) {
      reader.Stage(stage, i);
      anyStage = true;
    }
  }
  if (!anyStage) reader.StageFallback();
  out->vertexShader = ReadProgram(shader, "vertexshader");
  out->pixelShader = ReadProgram(shader, "pixelshader");
  return true;
}
