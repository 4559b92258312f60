#include "render/shader_definition.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "common/compare.h"
#include "common/xml.h"

namespace {

struct Word {
  const char* word;
  uint32_t value;
};

uint32_t LookUp(const char* text, const Word* words, size_t count, uint32_t fallback) {
  for (size_t i = 0; i < count; ++i) {
    if (EqualsNoCase(text, words[i].word)) return words[i].value;
  }
  return fallback;
}

template <size_t N>
uint32_t LookUp(const char* text, const Word (&words)[N], uint32_t fallback) {
  return LookUp(text, words, N, fallback);
}

const Word kCompareWords[] = {{"NEVER", 1},   {"LESS", 2},     {"EQUAL", 3},       {"LESSEQUAL", 4},
                              {"GREATER", 5}, {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}};
const Word kBlendWords[] = {{"ZERO", 1},         {"SRCCOLOR", 3},       {"INVSRCCOLOR", 4},
                            {"SRCALPHA", 5},     {"INVSRCALPHA", 6},    {"DESTALPHA", 7},
                            {"INVDESTALPHA", 8}, {"DESTCOLOR", 9},      {"INVDESTCOLOR", 10},
                            {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12},  {"BOTHINVSRCALPHA", 13},
                            {"BLENDFACTOR", 14}, {"INVBLENDFACTOR", 15}};
const Word kBlendOpWords[] = {{"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const Word kFilterWords[] = {{"NONE", 0}, {"POINT", 1}, {"ANISOTROPIC", 3}};
const Word kAddressWords[] = {{"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
const Word kOpWords[] = {{"DISABLE", 1},
                         {"SELECTARG1", 2},
                         {"SELECTARG2", 3},
                         {"MODULATE", 4},
                         {"MODULATE2X", 5},
                         {"MODULATE4X", 6},
                         {"ADD", 7},
                         {"ADDSIGNED", 8},
                         {"ADDSIGNED2X", 9},
                         {"SUBTRACT", 10},
                         {"ADDSMOOTH", 11},
                         {"BLENDDIFFUSEALPHA", 12},
                         {"BLENDTEXTUREALPHA", 13},
                         {"BLENDFACTORALPHA", 14},
                         {"BLENDTEXTUREALPHAPM", 15},
                         {"BLENDCURRENTALPHA", 16},
                         {"PREMODULATE", 17},
                         {"MODULATEALPHA_ADDCOLOR", 18},
                         {"MODULATECOLOR_ADDALPHA", 19},
                         {"MODULATEINVALPHA_ADDCOLOR", 20},
                         {"MODULATEINVCOLOR_ADDALPHA", 21},
                         {"BUMPENVMAP", 22},
                         {"BUMPENVMAPLUMINANCE", 23},
                         {"DOTPRODUCT3", 24},
                         {"MULTIPLYADD", 25},
                         {"LERP", 26}};
const Word kArgumentWords[] = {{"CONSTANT", 6}, {"CURRENT", 1}, {"DIFFUSE", 0}, {"SELECTMASK", 15},
                               {"SPECULAR", 4}, {"TEMP", 5},    {"TEXTURE", 2}, {"TFACTOR", 3}};

uint32_t R(gfx::RenderState s) { return static_cast<uint32_t>(s); }
uint32_t S(gfx::SamplerState s) { return static_cast<uint32_t>(s); }
uint32_t T(gfx::StageState s) { return static_cast<uint32_t>(s); }

class Reader {
 public:
  explicit Reader(ShaderDefinition* out) : out_(out) {}

  void RenderStates(const XmlNode* shader) {
    auto optional = [&](const char* name) { return XmlChildText(shader, name, nullptr); };
    auto withDefault = [&](const char* name, const char* fallback) {
      return XmlChildText(shader, name, fallback);
    };
    using RS = gfx::RenderState;
    if (const char* t = optional("ZENABLE")) {
      uint32_t v = EqualsNoCase(t, "FALSE") ? 0 : EqualsNoCase(t, "USEW") ? 2 : 1;
      Render(RS::kZEnable, v);
    }
    if (const char* t = optional("ZFUNC")) Render(RS::kZFunc, LookUp(t, kCompareWords, 8));
    Render(RS::kTextureFactor, ShaderHexValue(withDefault("TEXTUREFACTOR", "FFFFFFFF")));
    Render(RS::kBlendFactor, ShaderHexValue(withDefault("BLENDFACTOR", "FFFFFFFF")));
    {
      const char* t = withDefault("FILLMODE", "SOLID");
      Render(RS::kFillMode, EqualsNoCase(t, "POINT") ? 1 : EqualsNoCase(t, "WIREFRAME") ? 2 : 3);
    }
    {
      const char* t = withDefault("CULLMODE", "NONE");
      Render(RS::kCullMode, EqualsNoCase(t, "CCW") ? 3 : EqualsNoCase(t, "CW") ? 2 : 1);
    }
    if (const char* t = optional("SHADEMODE"))
      Render(RS::kShadeMode, EqualsNoCase(t, "FLAT") ? 1 : 2);
    if (const char* t = optional("ALPHABLENDENABLE"))
      Render(RS::kAlphaBlendEnable, EqualsNoCase(t, "TRUE") ? 1 : 0);
    if (const char* t = optional("ALPHATESTENABLE"))
      Render(RS::kAlphaTestEnable, EqualsNoCase(t, "TRUE") ? 1 : 0);
    Render(RS::kAlphaRef, static_cast<uint32_t>(std::atoi(withDefault("ALPHAREF", "0"))));
    if (const char* t = optional("ALPHAFUNC")) Render(RS::kAlphaFunc, LookUp(t, kCompareWords, 8));
    if (const char* t = optional("SRCBLEND")) Render(RS::kSrcBlend, LookUp(t, kBlendWords, 2));
    if (const char* t = optional("DESTBLEND")) Render(RS::kDestBlend, LookUp(t, kBlendWords, 2));
    if (const char* t = optional("BLENDOP")) Render(RS::kBlendOp, LookUp(t, kBlendOpWords, 1));
    if (const char* t = optional("POINTSPRITEENABLE"))
      Render(RS::kPointSpriteEnable, EqualsNoCase(t, "TRUE") ? 1 : 0);
    if (const char* t = optional("POINTSCALEENABLE"))
      Render(RS::kPointScaleEnable, EqualsNoCase(t, "TRUE") ? 1 : 0);
    const std::pair<const char*, RS> floats[] = {{"POINTSIZE", RS::kPointSize},
                                                 {"POINTSIZE_MIN", RS::kPointSizeMin},
                                                 {"POINTSCALE_A", RS::kPointScaleA},
                                                 {"POINTSCALE_B", RS::kPointScaleB},
                                                 {"POINTSCALE_C", RS::kPointScaleC}};
    for (const auto& [name, state] : floats) {
      if (const char* t = optional(name))
        Render(state, FloatBits(static_cast<float>(std::atof(t))));
    }
  }

  void Stage(const XmlNode* element, int stage) {
    auto text = [&](const char* name, const char* fallback) {
      return XmlChildText(element, name, fallback);
    };
    using SS = gfx::SamplerState;
    using TS = gfx::StageState;
    Sampler(stage, SS::kMinFilter, LookUp(text("MINFILTER", "LINEAR"), kFilterWords, 2));
    Sampler(stage, SS::kMagFilter, LookUp(text("MAGFILTER", "LINEAR"), kFilterWords, 2));
    Sampler(stage, SS::kAddressU, LookUp(text("ADDRESSU", "WRAP"), kAddressWords, 1));
    Sampler(stage, SS::kAddressV, LookUp(text("ADDRESSV", "WRAP"), kAddressWords, 1));
    Sampler(stage, SS::kAddressW, LookUp(text("ADDRESSW", "WRAP"), kAddressWords, 1));
    if (const char* t = text("BORDERCOLOR", nullptr))
      Sampler(stage, SS::kBorderColor, ShaderHexValue(t));
    auto op = [&](const char* name) {
      const char* t = text(name, nullptr);
      return t ? LookUp(t, kOpWords, 2) : 2u;
    };
    auto argument = [&](const char* name) {
      const char* t = text(name, nullptr);
      return t ? ShaderArgumentValue(t) : 2u;
    };
    StageState(stage, TS::kColorOp, op("COLOROP"));
    StageState(stage, TS::kColorArg1, argument("COLORARG1"));
    StageState(stage, TS::kColorArg2, argument("COLORARG2"));
    StageState(stage, TS::kColorArg0, argument("COLORARG0"));
    StageState(stage, TS::kAlphaOp, op("ALPHAOP"));
    StageState(stage, TS::kAlphaArg1, argument("ALPHAARG1"));
    StageState(stage, TS::kAlphaArg2, argument("ALPHAARG2"));
    StageState(stage, TS::kAlphaArg0, argument("ALPHAARG0"));
    const std::pair<const char*, TS> floats[] = {
        {"BUMPENVMAT00", TS::kBumpEnvMat00},   {"BUMPENVMAT01", TS::kBumpEnvMat01},
        {"BUMPENVMAT10", TS::kBumpEnvMat10},   {"BUMPENVMAT11", TS::kBumpEnvMat11},
        {"BUMPENVLSCALE", TS::kBumpEnvLScale}, {"BUMPENVLOFFSET", TS::kBumpEnvLOffset}};
    for (const auto& [name, state] : floats) {
      if (const char* t = text(name, nullptr))
        StageState(stage, state, FloatBits(static_cast<float>(std::atof(t))));
    }
    StageState(stage, TS::kTexCoordIndex,
               static_cast<uint32_t>(std::atoi(text("TEXCOORDINDEX", "0"))));
  }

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
  return LookUp(text, kArgumentWords, 0) | modifier;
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
