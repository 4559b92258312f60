// The effect language as files written for D3DX use it: every fixture under data/language
// loads and draws, with pixels checked where the construct changes what is drawn, and the
// constructs still not supported fail with the file, the line and what is not supported.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/log.h"
#include "gfx/effect/effect.h"
#include "gfx/gfx_fixture.h"
#include "gfx/hlsl/source_model.h"
#include "install_paths.h"
#include "render/shader_resource.h"
#include "support/temp_directory.h"

namespace gfx::effect {
namespace {

using gfx::testing::Channel;

std::string Fixture(const char* name) {
  return std::string(FERROWANE_DATA_DIR) + "/../tests/shaders/data/language/" + name;
}

class EffectLanguage : public gfx::testing::DeviceTest {
 protected:
  void TearDown() override {
    device().SetVertexProgram(nullptr);
    device().SetPixelProgram(nullptr);
    for (int s = 0; s < 4; ++s) device().SetTexture(s, nullptr);
  }

  std::unique_ptr<Effect> Load(const char* name) {
    std::string error;
    auto effect = Effect::Load(&device(), Fixture(name), &error);
    EXPECT_NE(effect, nullptr) << error;
    return effect;
  }

  // Draws every pass of the current technique over a 64 x 64 quad and returns pixel (20, 20).
  uint32_t DrawPasses(Effect& effect, unsigned onlyPass = ~0u) {
    device().SetRenderState(RenderState::kLighting, 0);
    unsigned passes = effect.Begin(0);
    EXPECT_GE(passes, 1u);
    for (unsigned pass = 0; pass < passes; ++pass) {
      if (onlyPass != ~0u && pass != onlyPass) continue;
      EXPECT_TRUE(effect.BeginPass(pass));
      DrawQuad(0, 0, 64, 64);
      effect.EndPass();
    }
    effect.End();
    return At(ReadBack(), 20, 20);
  }

  static void ExpectColour(uint32_t pixel, int r, int g, int b, double tolerance = 1.5) {
    EXPECT_NEAR(Channel(pixel, 16), r, tolerance) << std::hex << pixel;
    EXPECT_NEAR(Channel(pixel, 8), g, tolerance) << std::hex << pixel;
    EXPECT_NEAR(Channel(pixel, 0), b, tolerance) << std::hex << pixel;
  }
};

TEST_F(EffectLanguage, ZeroAndNullLeaveTheStageToTheFixedFunction) {
  auto effect = Load("null_shaders.fx");
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->Warnings().empty()) << effect->Warnings()[0];
  // Pass 0: fixed-function vertices with the file's pixel shader (white diffuse x Tint).
  ExpectColour(DrawPasses(*effect, 0), 255, 128, 64);
  // Passes 1 and 2: both stages fixed-function; no texture, so the diffuse colour.
  effect->Begin(kDoNotSaveState);
  for (unsigned pass : {1u, 2u}) {
    device().SetVertexProgram(nullptr);
    ASSERT_TRUE(effect->BeginPass(0));
    EXPECT_NE(device().PixelProgram(), nullptr);
    effect->EndPass();
    ASSERT_TRUE(effect->BeginPass(pass));
    EXPECT_EQ(device().VertexProgram(), nullptr);
    EXPECT_EQ(device().PixelProgram(), nullptr);
    effect->EndPass();
  }
  effect->End();
  ExpectColour(DrawPasses(*effect, 1), 255, 255, 255);
}

TEST_F(EffectLanguage, ShortSamplerFormTakesItsTextureAndStates) {
  auto effect = Load("short_samplers.fx");
  ASSERT_NE(effect, nullptr);
  const hlsl::GlobalVariable* sampler = effect->Source().FindGlobal("ImageSampler");
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(sampler->init, hlsl::GlobalVariable::Init::SamplerState);
  EXPECT_EQ(sampler->samplerStates.size(), 5u);
  for (const char* name : {"ImageTexture", "VolumeTexture", "CubeTexture"}) {
    int index = effect->FindParameter(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(effect->GetParameter(index).type.base, hlsl::BaseType::Texture);
  }
  // Left half red, right half blue: point sampling keeps the halves apart.
  auto texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  ASSERT_TRUE(effect->SetTexture(effect->FindParameter("ImageTexture"), texture.get()));
  DrawPasses(*effect);
  auto pixels = ReadBack();
  ExpectColour(At(pixels, 5, 30), 255, 0, 0);
  ExpectColour(At(pixels, 60, 30), 0, 0, 255);
}

TEST_F(EffectLanguage, SizesAndInitialisersFromConstantExpressions) {
  auto effect = Load("constant_expressions.fx");
  ASSERT_NE(effect, nullptr);
  auto parameter = [&](const char* name) -> const Parameter& {
    int index = effect->FindParameter(name);
    EXPECT_GE(index, 0) << name;
    return effect->GetParameter(std::max(index, 0));
  };
  auto floats = [&](const char* name) {
    const Parameter& p = parameter(name);
    std::vector<float> values(p.value.size());
    std::memcpy(values.data(), p.value.data(), values.size() * 4);
    return values;
  };
  EXPECT_EQ(parameter("Offsets").elements, 13);  // [N], N a static const int
  EXPECT_EQ(floats("Offsets")[24], 6.0f);        // the last element's x
  EXPECT_EQ(parameter("Weights").elements, 5);   // [TAPS], a macro
  EXPECT_NEAR(floats("Weights")[3], 0.2f, 1e-6f);
  EXPECT_EQ(parameter("Sized").elements, 5);  // (5 / 2) * 2 + 1: integer division
  EXPECT_EQ(floats("Nested"), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(floats("Mixed")[4], 5.0f);
  EXPECT_EQ(floats("Scale")[0], 0.5f);  // a const global is a parameter
  EXPECT_EQ(static_cast<int32_t>(parameter("Count").value[0]), 6);
  EXPECT_LT(effect->FindParameter("N"), 0);  // a static one is not
  // The shader sums five taps of weight 1/5 of a flat texture: the texture's colour.
  auto texture = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF604020));
  device().SetTexture(0, texture.get());
  ExpectColour(DrawPasses(*effect), 0x60, 0x40, 0x20);
}

TEST_F(EffectLanguage, PreprocessorLinesMacrosIncludesAndPasting) {
  auto effect = Load("preprocessor.fx");
  ASSERT_NE(effect, nullptr);
  EXPECT_GE(effect->FindParameter("Tint"), 0);  // pasted from Ti ## nt
  const hlsl::GlobalVariable* label = effect->Source().FindGlobal("Label");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->initTokens.size(), 1u);
  EXPECT_EQ(label->initTokens[0].text, "preprocessed");  // stringised
  const hlsl::Function* ps = effect->Source().FindFunction("PreprocessedPS");
  ASSERT_NE(ps, nullptr);
  hlsl::SourceLine where = effect->Source().source.Locate(ps->line);
  EXPECT_EQ(where.file, "virtual_source.fx");
  EXPECT_EQ(where.line, 100);
  auto texture = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF8080FF));
  device().SetTexture(0, texture.get());
  ExpectColour(DrawPasses(*effect), 0x40, 0x80, 0x80);

  // Errors after #line and after a macro call over three lines keep their line numbers.
  std::string error;
  EXPECT_EQ(Effect::Load(
                nullptr,
                WriteScratchFile("lines.fx",
                                 "#define ADD(a, b) ((a) + (b))\n"
                                 "float4 PS() : COLOR {\n"
                                 "  float x = ADD(1,\n"
                                 "                2);\n"
                                 "  return missing + x;\n"
                                 "}\n"
                                 "#line 40 \"named.fx\"\n"
                                 "float4 Other() : COLOR { return alsoMissing; }\n"
                                 "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n"),
                &error),
            nullptr);
  EXPECT_NE(error.find("lines.fx(5)"), std::string::npos) << error;
  EXPECT_EQ(Effect::Load(nullptr,
                         WriteScratchFile(
                             "lines2.fx",
                             "#line 40 \"named.fx\"\n"
                             "float4 Other() : COLOR { return alsoMissing; }\n"
                             "technique T { pass { PixelShader = compile ps_2_0 Other(); } }\n"),
                         &error),
            nullptr);
  EXPECT_NE(error.find("named.fx(40)"), std::string::npos) << error;
}

// sRGB decoding (in the program), anisotropy and LOD bias (on the device), a border colour; a
// sampler state that cannot be applied is accepted with one warning.
TEST_F(EffectLanguage, SamplerStatesAreHonouredOrWarnedAbout) {
  auto effect = Load("sampler_states.fx");
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->Warnings().empty()) << effect->Warnings()[0];
  auto texture = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF804020));
  ASSERT_TRUE(effect->SetTexture(effect->FindParameter("Image"), texture.get()));
  effect->Begin(kDoNotSaveState);
  effect->BeginPass(0);
  EXPECT_EQ(device().GetSamplerState(0, SamplerState::kMaxAnisotropy), 8u);
  EXPECT_EQ(device().GetSamplerState(0, SamplerState::kMinFilter), kFilterAnisotropic);
  DrawQuad(0, 0, 64, 64);
  effect->EndPass();
  effect->End();
  auto pixels = ReadBack();
  auto linear = [](int encoded) {
    double c = encoded / 255.0;
    c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<int>(std::lround(c * 255.0));
  };
  ExpectColour(At(pixels, 32, 32), linear(0x80), linear(0x40), linear(0x20));
  ExpectColour(At(pixels, 2, 2), 0, 255, 0);  // uv * 2 - 0.5 < 0: the border colour

  std::string error;
  auto warned =
      Effect::Load(nullptr,
                   WriteScratchFile("unknown_state.fx",
                                    "sampler S = sampler_state { ElementIndex = 0;\n"
                                    "  MaxAnisotropy = 4; };\n"
                                    "float4 PS(float2 uv : TEXCOORD0) : COLOR"
                                    " { return tex2D(S, uv); }\n"
                                    "technique T { pass { PixelShader = compile ps_2_0 PS(); }"
                                    " }\n"),
                   &error);
  ASSERT_NE(warned, nullptr) << error;
  ASSERT_EQ(warned->Warnings().size(), 1u);
  EXPECT_NE(warned->Warnings()[0].find("unknown_state.fx(1)"), std::string::npos);
  EXPECT_NE(warned->Warnings()[0].find("ElementIndex"), std::string::npos);
}

TEST_F(EffectLanguage, TextureIntrinsicsHalfTypesAttributesAndClip) {
  auto effect = Load("intrinsics.fx");
  ASSERT_NE(effect, nullptr);
  // Image: 8 x 8 with four levels, each of its own colour; level 0 is split into a left and a
  // right half. Drawn over 64 x 64 pixels it is magnified 8 times: the plain sample reads level
  // 0 (level of detail log2(8 / 64) = -3), point-sampled from level to level.
  const uint32_t left0 = 0xFF20A060, right0 = 0xFF6080C0;
  const uint32_t levelColour[4] = {0, 0xFFC02040, 0xFF40C020, 0xFF2040C0};
  auto image = device().CreateTexture(8, 8, 0, kUsageNone, Format::kA8R8G8B8);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->Levels(), 4);
  for (int level = 0; level < 4; ++level) {
    const int size = 8 >> level;
    std::vector<uint32_t> texels(static_cast<size_t>(size) * size, levelColour[level]);
    for (int i = 0; level == 0 && i < 64; ++i) texels[i] = i % 8 < 4 ? left0 : right0;
    ASSERT_TRUE(image->WriteLevel(level, texels.data(), size * 4));
  }
  // The stages of the 3D and cube samplers hold Image too, which they must not read as a 2D
  // texture; the 1D sampler's stage holds nothing.
  device().SetTexture(0, image.get());
  device().SetTexture(2, image.get());
  device().SetTexture(3, image.get());
  device().SetSamplerState(0, SamplerState::kMipFilter, kFilterPoint);

  // Pixel (20, 20) samples u = v = 20.5 / 64 = 0.32: the left half of Image.
  struct Expected {
    const char* pass;
    uint32_t colour;
  };
  const uint32_t plain = 0xFF000000u | static_cast<uint32_t>(std::lround(0x20 * 0.5625)) << 16 |
                         static_cast<uint32_t>(std::lround(0xA0 * 0.5625)) << 8 |
                         static_cast<uint32_t>(std::lround(0x60 * 0.5625));
  const Expected passes[] = {
      {"Plain", plain},             // the left of level 0, times 0.75 twice
      {"Lod", levelColour[2]},      // level 2, as asked
      {"Bias", levelColour[1]},     // -3 + 4 = level 1
      {"Grad", levelColour[3]},     // gradients 64 times the pixel's: -3 + 6 = level 3
      {"Proj", right0},             // (0.3, 0.3) / 0.4 = (0.75, 0.75): the right half
      {"Ramp", 0xFF000000},         // no texture on its stage: black
      {"Volume", 0xFF000000},       // no volume texture: black
      {"Sky", 0xFF000000},          // no cube texture: black
  };
  for (unsigned pass = 0; pass < std::size(passes); ++pass) {
    SCOPED_TRACE(passes[pass].pass);
    const uint32_t c = passes[pass].colour;
    ExpectColour(DrawPasses(*effect, pass), Channel(c, 16), Channel(c, 8), Channel(c, 0));
  }
  device().SetSamplerState(0, SamplerState::kMipFilter, kFilterNone);
}

// noise() is deterministic, in -1..1, and not constant.
TEST_F(EffectLanguage, NoiseIsADeterministicReplacement) {
  std::string error;
  auto effect = Effect::Load(
      &device(),
      WriteScratchFile("noise.fx",
                       "float4 PS(float2 uv : TEXCOORD0) : COLOR"
                       " { return noise(uv * 8) * 0.5 + 0.5; }\n"
                       "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n"),
      &error);
  ASSERT_NE(effect, nullptr) << error;
  DrawPasses(*effect);
  auto first = ReadBack();
  DrawPasses(*effect);
  auto second = ReadBack();
  EXPECT_EQ(first, second);
  int lowest = 255, highest = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      int v = Channel(At(first, x, y), 16);
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  EXPECT_GT(highest - lowest, 64);
}

TEST_F(EffectLanguage, ShaderArraysAndCompileArguments) {
  auto effect = Load("shader_arrays.fx");
  ASSERT_NE(effect, nullptr);
  // ChannelPS(0), (1), (2); ChannelPS(1 + 1) is the same program as ChannelPS(2).
  EXPECT_EQ(effect->CompiledShaders().size(), 3u);
  auto texture = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF406080));
  device().SetTexture(0, texture.get());
  ExpectColour(DrawPasses(*effect), 0, 0x60, 0);  // Variant = 1
  const int variant = 2;
  ASSERT_TRUE(effect->SetValue(effect->FindParameter("Variant"), &variant, kDefaultBytes));
  ExpectColour(DrawPasses(*effect), 0, 0, 0x80);
  ASSERT_TRUE(effect->SetTechnique(1));
  ExpectColour(DrawPasses(*effect, 1), 0, 0, 0x80);
}

// Names written for Windows in #include, in an effect file and in a shader definition's source:
// backslashes, another case, `..`; an exact match first.
TEST_F(EffectLanguage, IncludeNamesWrittenForWindows) {
  auto effect = Load("windows_paths.fx");
  ASSERT_NE(effect, nullptr);
  ExpectColour(DrawPasses(*effect), 64, 128, 255);

  ShaderResource definition(&device(), nullptr);
  definition.directory = Fixture("");
  definition.name = "windows_paths.xml";
  LogCaptureBegin();
  definition.loaded = definition.Load();
  ASSERT_TRUE(definition.loaded);
  const std::string log = LogCaptureEnd();
  ASSERT_NE(definition.pixelShader, nullptr) << log;
  definition.Begin();
  definition.BeginPass(0);
  DrawQuad(0, 0, 64, 64);
  definition.EndPass();
  definition.End();
  ExpectColour(At(ReadBack(), 20, 20), 64, 128, 255);

  // What cannot be found, or is a folder, is still no include.
  std::string error;
  for (const char* name : {"include\\\\missing.fxh", "INCLUDE\\\\DEEPER"}) {
    EXPECT_EQ(
        Effect::Load(nullptr,
                     WriteScratchFile("bad_include.fx", std::string("#include \"") + Fixture(name) +
                                                            "\"\nfloat4 a;\n"),
                     &error),
        nullptr);
    EXPECT_NE(error.find("cannot open include file"), std::string::npos) << error;
  }
}

TEST_F(EffectLanguage, ImplicitConversionsCastsToArraysAndFlatInitialisers) {
  auto effect = Load("implicit_conversions.fx");
  ASSERT_NE(effect, nullptr);
  // r: 0.25 * (0.3 + 0.2 + 0.5); g: 0.5 * (0.5 + 0.5); b: int(0.75 * 255.001953) / 255.
  ExpectColour(DrawPasses(*effect), 64, 128, 191);
  // The truncations written without a cast, each with its line; the cast gives none.
  std::vector<std::string> expected;
  for (int line : {8, 12, 17})
    expected.push_back(Fixture("implicit_conversions.fx") + "(" + std::to_string(line) +
                       "): warning X3206: implicit truncation of vector type");
  EXPECT_EQ(effect->Warnings(), expected);
}

TEST_F(EffectLanguage, ConstructorsOnTheLeftWriteTheirParts) {
  auto effect = Load("left_constructors.fx");
  ASSERT_NE(effect, nullptr);
  ExpectColour(DrawPasses(*effect), 64, 128, 191);
}

TEST_F(EffectLanguage, StructParametersAndArraysOfStructs) {
  auto effect = Load("struct_parameters.fx");
  ASSERT_NE(effect, nullptr);
  const int waves = effect->FindParameter("Waves");
  ASSERT_GE(waves, 0);
  EXPECT_EQ(effect->GetParameter(waves).elements, 2);
  EXPECT_EQ(effect->GetParameter(waves).bytes, 2 * 5 * 4);
  // r: 0.25 * 2 * 0.5; g: 0.5 * 1 * 1; b: 0.75 * 0.5 * 2.
  ExpectColour(DrawPasses(*effect), 64, 128, 191);
  // A value set from floats, as the player's binding sets it: the second wave's amplitude.
  std::vector<float> values(10);
  ASSERT_TRUE(effect->GetValue(waves, values.data(), kDefaultBytes));
  values[5] = 1.0f;
  ASSERT_TRUE(effect->SetValue(waves, values.data(), kDefaultBytes));
  ExpectColour(DrawPasses(*effect), 255, 128, 191);
}

TEST_F(EffectLanguage, ArraysAsVaryingsTakeConsecutiveRegisters) {
  auto effect = Load("array_varyings.fx");
  ASSERT_NE(effect, nullptr);
  for (int technique = 0; technique < 3; ++technique) {
    SCOPED_TRACE(effect->GetTechnique(technique).name);
    ASSERT_TRUE(effect->SetTechnique(technique));
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    ExpectColour(DrawPasses(*effect), 64, 128, 191);
  }
}

// Every technique draws (0.25, 0.5, 0.75), each through another version of shader assembly.
TEST_F(EffectLanguage, ShaderAssemblyBlocks) {
  auto effect = Load("shader_assembly.fx");
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->Warnings().empty()) << effect->Warnings()[0];
  auto grey = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF808080));
  for (int technique = 0; technique < effect->TechniqueCount(); ++technique) {
    SCOPED_TRACE(effect->GetTechnique(technique).name);
    ASSERT_TRUE(effect->SetTechnique(technique));
    device().Clear(kClearTarget, 0xFF000000, 1.0f);
    device().SetTexture(0, grey.get());
    // 0x80 / 255 * 2 is 1.004 where the grey texture is read.
    const double scale = technique == 3 ? 1.0 : 2.0 * 0x80 / 255.0;
    ExpectColour(DrawPasses(*effect), static_cast<int>(std::lround(0.25 * 255 * scale)),
                 static_cast<int>(std::lround(0.5 * 255 * scale)),
                 static_cast<int>(std::lround(0.75 * 255 * scale)));
  }
}

// What the assembler does not take is named with its line; the pass draws without the shader.
TEST_F(EffectLanguage, ShaderAssemblyNotSupported) {
  struct Case {
    const char* block;
    const char* message;
  };
  for (const Case& c :
       {Case{"ps_1_1\ntex t0\ntexbem t1, t0\nmov r0, t1",
             "(4): shader assembly instruction 'texbem' is not supported"},
        Case{"vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x]",
             "(4): shader assembly instruction 'mova' is not supported"},
        Case{"ps_3_0\nmov oC0, c0", "(2): shader assembly version 'ps_3_0' is not supported"}}) {
    std::string error;
    auto effect = Effect::Load(
        &device(),
        WriteScratchFile("asm.fx", std::string("technique T { pass { PixelShader = asm {\n") +
                                       c.block + "\n}; } }\n"),
        &error);
    ASSERT_NE(effect, nullptr) << error;
    ASSERT_EQ(effect->Warnings().size(), 1u) << c.block;
    EXPECT_NE(effect->Warnings()[0].find(std::string("asm.fx") + c.message), std::string::npos)
        << effect->Warnings()[0];
  }
}

struct Unsupported {
  const char* text;
  const char* message;
};

class UnsupportedConstructs : public ::testing::TestWithParam<Unsupported> {};

TEST_P(UnsupportedConstructs, FailWithFileLineAndWhat) {
  std::string error;
  std::string path =
      WriteScratchFile("unsupported.fx", std::string("float4 a;\n") + GetParam().text);
  EXPECT_EQ(Effect::Load(nullptr, path, &error), nullptr);
  EXPECT_NE(error.find("unsupported.fx(2): "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsupportedConstructs,
    ::testing::Values(Unsupported{"cbuffer C { float x; };\n", "not supported"},
                      Unsupported{"Texture2D<float4> t;\n", "templated texture types"},
                      Unsupported{"SamplerState s { Filter = MIN_MAG_MIP_LINEAR; };\n",
                                  "SamplerState"},
                      Unsupported{"interface I { float f(); };\n", "interfaces are not supported"},
                      Unsupported{"float unsized[];\n", "unsized arrays are not supported"},
                      Unsupported{"struct S { float x; texture t; }; S s;\n"
                                  "technique T { pass { } }\n",
                                  "struct parameters with object members or arrays of structs "
                                  "inside are not supported"}));

}  // namespace
}  // namespace gfx::effect
