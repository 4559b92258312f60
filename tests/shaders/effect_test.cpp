/*
 * Tests loading effect files written to a scratch directory, setting their parameters, and drawing
 * with them, both through Effect directly and through ShaderResource. EffectPixels tests draw on
 * the fixture's device and read back pixels. The EffectParameters and EffectLoading tests pass a
 * null device and only check parsing, sizes, values, warnings and errors. A draw always goes
 * Begin, BeginPass, DrawQuad, EndPass, End, then ReadBack. Parameters and textures must be set
 * before Begin, because the pass applies them there. The last tests cover ShaderResource: it binds
 * global shader constants to parameters, and it falls back from a shader definition file to the
 * effect reader.
 */
#include "gfx/effect/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/asset_resolver.h"
#include "common/log.h"
#include "gfx/gfx_fixture.h"
#include "render/shader_constants.h"
#include "render/shader_resource.h"
#include "support/temp_directory.h"

namespace gfx::effect {
namespace {

using gfx::testing::Channel;

// The pass turns off depth testing, culling and blending, so each covered pixel is exactly the
// texel times Tint. Tint's blue and alpha are 1, so the blue channel passes through unchanged. The
// sampler is tied to register s0, so it reads whatever the caller bound on stage 0.
const char* kTintEffect =
    "float4 Tint = {0.5, 0.25, 1.0, 1.0};\n"
    "sampler Image : register(s0);\n"
    "float4 PS(float2 uv : TEXCOORD0) : COLOR { return tex2D(Image, uv) * Tint; }\n"
    "technique T { pass P {\n"
    "  ZEnable = false; CullMode = None; AlphaBlendEnable = false;\n"
    "  PixelShader = compile ps_2_0 PS();\n"
    "} }\n";

// Adds nothing to DeviceTest; the tests use its device(), DrawQuad, MakeTexture, ReadBack and At.
class EffectPixels : public gfx::testing::DeviceTest {};

// A pixel-shader effect samples what the caller bound on stage 0, scaled by its parameter:
// first the file's default, then a value set through SetValue.
TEST_F(EffectPixels, PixelShaderEffectDrawsWithDefaultsAndSetValues) {
  std::string error;
  auto effect = Effect::Load(&device(), WriteScratchFile("tint.fx", kTintEffect), &error);
  ASSERT_NE(effect, nullptr) << error;
  // All four texels are 0xFFC08040, so the result does not depend on where a pixel samples. Red is
  // 0xC0, green 0x80 and blue 0x40.
  auto texture = MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFFC08040));
  device().SetTexture(0, texture.get());
  // Begin returns the pass count of the current technique, and T has one pass.
  ASSERT_EQ(effect->Begin(0), 1u);
  ASSERT_TRUE(effect->BeginPass(0));
  DrawQuad(0, 0, 64, 64);
  effect->EndPass();
  effect->End();
  auto pixels = ReadBack();
  uint32_t p = At(pixels, 10, 10);
  // With the default Tint the expected channels are 0xC0 * 0.5 = 96, 0x80 * 0.25 = 32 and 0x40 * 1
  // = 64. The 1.5 tolerance absorbs rounding.
  EXPECT_NEAR(Channel(p, 16), 0xC0 * 0.5, 1.5);
  EXPECT_NEAR(Channel(p, 8), 0x80 * 0.25, 1.5);
  EXPECT_NEAR(Channel(p, 0), 0x40, 1.5);
  // Pixel (100, 100) lies outside the 64 x 64 quad.
  EXPECT_EQ(Channel(At(pixels, 100, 100), 16), 0);  // outside the quad: cleared black

  // The expected result is red 0, green 0x80 and blue 0x40 * 0.5 = 0x20. This shows the new value
  // replaced the file's default at the next Begin.
  const float tint[4] = {0.0f, 1.0f, 0.5f, 1.0f};
  ASSERT_TRUE(effect->SetValue(effect->FindParameter("Tint"), tint, kDefaultBytes));
  effect->Begin(0);
  effect->BeginPass(0);
  DrawQuad(0, 0, 64, 64);
  effect->EndPass();
  effect->End();
  pixels = ReadBack();
  p = At(pixels, 10, 10);
  EXPECT_NEAR(Channel(p, 16), 0, 1.5);
  EXPECT_NEAR(Channel(p, 8), 0x80, 1.5);
  EXPECT_NEAR(Channel(p, 0), 0x40 * 0.5, 1.5);
}

// Vertex and pixel programs together: the vertex program maps pixel positions to clip space
// through a matrix parameter and passes a colour by semantic (declared in another order than
// the pixel program reads it).
TEST_F(EffectPixels, VertexAndPixelProgramsLinkBySemantic) {
  const char* source =
      "float4x4 ToClip;\n"
      "float4 Color = {0.25, 0.5, 0.75, 1};\n"
      "struct V { float4 pos : POSITION; float2 uv : TEXCOORD3; float4 col : COLOR0; };\n"
      "V VS(float4 p : POSITION) { V o; o.pos = mul(float4(p.xy, 0, 1), ToClip);"
      " o.uv = float2(0.5, 0.5); o.col = Color; return o; }\n"
      "float4 PS(float4 col : COLOR0, float2 uv : TEXCOORD3) : COLOR"
      " { return float4(col.rgb, 1) * (uv.x * 2); }\n"
      "technique T { pass { CullMode = None; ZEnable = false;\n"
      "  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
  std::string error;
  auto effect = Effect::Load(&device(), WriteScratchFile("vp.fx", source), &error);
  ASSERT_NE(effect, nullptr) << error;
  // Pixel (x, y) -> clip (x / 320 - 1, 1 - y / 240), as rows of a row-vector matrix.
  const float toClip[16] = {1.0f / 320, 0, 0, 0, 0, -1.0f / 240, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  // Tracing one pixel: x = 320 gives clip x 320/320 - 1 = 0. y = 240 gives clip y 1 - 240/240 = 0.
  // So pixel (320, 240) maps to the centre of clip space.
  ASSERT_TRUE(effect->SetValue(effect->FindParameter("ToClip"), toClip, kDefaultBytes));
  effect->Begin(0);
  effect->BeginPass(0);
  // DrawQuad takes two corners, as the edge checks below show: the quad covers columns 100 to 199
  // and rows 50 to 149.
  DrawQuad(100, 50, 200, 150);
  effect->EndPass();
  effect->End();
  auto pixels = ReadBack();
  uint32_t inside = At(pixels, 150, 100);
  // uv.x is 0.5, so the factor uv.x * 2 is 1 and Color comes through as 64, 128, 191. A TEXCOORD3
  // read from the wrong register would change that factor.
  EXPECT_NEAR(Channel(inside, 16), 64, 1.5);
  EXPECT_NEAR(Channel(inside, 8), 128, 1.5);
  EXPECT_NEAR(Channel(inside, 0), 191, 1.5);
  // Column 99 and column 200 lie just outside the quad. (100, 50) and (199, 149) are its first and
  // last covered pixels.
  EXPECT_EQ(At(pixels, 99, 100) & 0xFFFFFF, 0u);
  EXPECT_NE(At(pixels, 100, 50) & 0xFFFFFF, 0u);
  EXPECT_NE(At(pixels, 199, 149) & 0xFFFFFF, 0u);
  EXPECT_EQ(At(pixels, 200, 100) & 0xFFFFFF, 0u);
}

TEST_F(EffectPixels, BeginAndEndSaveAndRestoreWhatThePassesChange) {
  const char* source =
      "float4 PS() : COLOR { return 1; }\n"
      "technique T { pass { AlphaBlendEnable = true; SrcBlend = SrcAlpha;"
      " DestBlend = InvSrcAlpha; ColorOp[1] = Modulate; MinFilter[2] = Point;"
      " TextureFactor = 0x80FF0000; PixelShader = compile ps_2_0 PS(); } }\n";
  std::string error;
  auto effect = Effect::Load(&device(), WriteScratchFile("save.fx", source), &error);
  ASSERT_NE(effect, nullptr) << error;
  // Each state the pass touches gets a caller value that differs from the pass's value, so a
  // restore by End can be seen.
  device().SetRenderState(RenderState::kAlphaBlendEnable, 0);
  device().SetRenderState(RenderState::kSrcBlend, kBlendOne);
  device().SetRenderState(RenderState::kDestBlend, kBlendZero);
  device().SetRenderState(RenderState::kTextureFactor, 0x12345678);
  device().SetTextureStageState(1, StageState::kColorOp, kOpDisable);
  device().SetSamplerState(2, SamplerState::kMinFilter, kFilterLinear);
  device().SetRenderState(RenderState::kFillMode, kFillWireframe);  // not touched by the effect

  effect->Begin(0);
  effect->BeginPass(0);
  // The bracketed index in ColorOp[1] and MinFilter[2] picks the texture stage and the sampler.
  EXPECT_EQ(device().GetRenderState(RenderState::kAlphaBlendEnable), 1u);
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend), kBlendSrcAlpha);
  EXPECT_EQ(device().GetRenderState(RenderState::kDestBlend), kBlendInvSrcAlpha);
  EXPECT_EQ(device().GetRenderState(RenderState::kTextureFactor), 0x80FF0000u);
  EXPECT_EQ(device().GetTextureStageState(1, StageState::kColorOp), kOpModulate);
  EXPECT_EQ(device().GetSamplerState(2, SamplerState::kMinFilter), kFilterPoint);
  EXPECT_NE(device().PixelProgram(), nullptr);
  // A state the caller changes inside the pass that the effect does not touch stays.
  device().SetRenderState(RenderState::kFillMode, kFillSolid);
  effect->EndPass();
  effect->End();

  // After End, every state the pass set is back to the value it had at Begin, and the pixel
  // program is null again.
  EXPECT_EQ(device().GetRenderState(RenderState::kAlphaBlendEnable), 0u);
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend), kBlendOne);
  EXPECT_EQ(device().GetRenderState(RenderState::kDestBlend), kBlendZero);
  EXPECT_EQ(device().GetRenderState(RenderState::kTextureFactor), 0x12345678u);
  EXPECT_EQ(device().GetTextureStageState(1, StageState::kColorOp), kOpDisable);
  EXPECT_EQ(device().GetSamplerState(2, SamplerState::kMinFilter), kFilterLinear);
  EXPECT_EQ(device().PixelProgram(), nullptr);
  EXPECT_EQ(device().GetRenderState(RenderState::kFillMode), kFillSolid);

  // With kDoNotSaveState the pass's states stay after End.
  effect->Begin(kDoNotSaveState);
  // A pass that is begun and ended with no draw still applies its states.
  effect->BeginPass(0);
  effect->EndPass();
  effect->End();
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend), kBlendSrcAlpha);
  device().SetPixelProgram(nullptr);

  // A later Begin saves the values of that moment, not those of the first.
  device().SetRenderState(RenderState::kTextureFactor, 0x01020304);
  // This Begin saves SrcBlend as SrcAlpha, the value left by the run without saving, and
  // TextureFactor as 0x01020304. End restores both values.
  effect->Begin(0);
  effect->BeginPass(0);
  effect->EndPass();
  effect->End();
  EXPECT_EQ(device().GetRenderState(RenderState::kTextureFactor), 0x01020304u);
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend), kBlendSrcAlpha);
  EXPECT_EQ(device().PixelProgram(), nullptr);
}

// The source declares nine globals. The static one is not a parameter, which leaves eight, listed
// in declaration order.
TEST(EffectParameters, EnumeratesParametersWithSizesAndDefaults) {
  const char* source =
      "float4x4 M : WORLD;\n"
      "float3 v = {1, 2, 3};\n"
      "int n = 3;\n"
      "bool b = true;\n"
      "float arr[4] = {1, 2, 3, 4};\n"
      "static float hidden = 2;\n"
      "texture tex;\n"
      "sampler s = sampler_state { Texture = <tex>; };\n"
      "string label = \"x\";\n"
      "float4 PS() : COLOR { return v.xyzz * n * hidden; }\n"
      "technique A { pass { PixelShader = compile ps_2_0 PS(); } }\n"
      "technique B { pass { } pass { } }\n";
  std::string error;
  auto effect = Effect::Load(nullptr, WriteScratchFile("params.fx", source), &error);
  ASSERT_NE(effect, nullptr) << error;
  ASSERT_EQ(effect->ParameterCount(), 8);
  struct Expected {
    const char* name;
    int bytes;
  };
  // Sizes are 16 floats = 64 bytes, 3 floats = 12, int and bool 4 each, and four floats = 16.
  // Texture, sampler and string have 0 bytes.
  const Expected expected[] = {{"M", 64},   {"v", 12},  {"n", 4}, {"b", 4},
                               {"arr", 16}, {"tex", 0}, {"s", 0}, {"label", 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(effect->GetParameter(i).name, expected[i].name);
    EXPECT_EQ(effect->GetParameter(i).bytes, expected[i].bytes) << expected[i].name;
  }
  EXPECT_EQ(effect->GetParameter(0).semantic, "WORLD");
  float v[3];
  // Index 1 is v, so kDefaultBytes copies its 12 bytes into the three floats.
  ASSERT_TRUE(effect->GetValue(1, v, kDefaultBytes));
  EXPECT_EQ(v[2], 3.0f);
  int32_t n = 0;
  ASSERT_TRUE(effect->GetValue(2, &n, 4));
  EXPECT_EQ(n, 3);
  float big[8] = {};
  // 32 bytes exceeds v's 12, so the whole call is refused.
  EXPECT_FALSE(effect->SetValue(1, big, 32));             // more than the parameter holds
  // Index 5 is tex, an object with no value bytes, and it refuses a value.
  EXPECT_FALSE(effect->SetValue(5, big, kDefaultBytes));  // an object
  EXPECT_EQ(effect->TechniqueCount(), 2);
  // Technique A has one pass. After SetTechnique(1), technique B reports two passes.
  EXPECT_EQ(effect->Begin(0), 1u);
  effect->End();
  ASSERT_TRUE(effect->SetTechnique(1));
  EXPECT_EQ(effect->Begin(0), 2u);
  effect->End();
}

// The value is stored row by row as float bits. PackRegisters writes four floats per register, and
// the register count sets how many are written.
TEST(EffectParameters, RegisterPackingFollowsTheMatrixLayout) {
  Parameter p;
  p.type.isMatrix = true;
  p.type.rows = 2;
  p.type.cols = 3;
  p.value.resize(6);
  for (int i = 0; i < 6; ++i) {
    float f = static_cast<float>(i + 1);  // row 0: 1 2 3, row 1: 4 5 6
    std::memcpy(&p.value[i], &f, 4);
  }
  float registers[12];
  PackRegisters(p, 3, registers);  // column_major: register j holds column j
  // Each register holds one column of two rows, padded with zeros. Register 1 is column 1: 2, 5,
  // 0, 0.
  const float columns[12] = {1, 4, 0, 0, 2, 5, 0, 0, 3, 6, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(registers[i], columns[i]) << i;
  p.type.rowMajor = true;
  // With rowMajor set, each of the two registers holds one row padded to four floats. Register 0
  // is 1, 2, 3, 0.
  PackRegisters(p, 2, registers);
  const float rows[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(registers[i], rows[i]) << i;
}

TEST(EffectLoading, AsmPassLoadsWithAWarningAndErrorsNameTheLine) {
  std::string error;
  auto effect = Effect::Load(
      nullptr,
      WriteScratchFile("asm.fx",
                       "technique T { pass { PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n"),
      &error);
  // The asm block is accepted with one warning, and its pass still counts, so Begin returns 1.
  ASSERT_NE(effect, nullptr) << error;
  ASSERT_EQ(effect->Warnings().size(), 1u);
  EXPECT_NE(effect->Warnings()[0].find("asm"), std::string::npos);
  EXPECT_EQ(effect->Begin(0), 1u);
  effect->End();

  EXPECT_EQ(Effect::Load(
                nullptr,
                WriteScratchFile("bad.fx",
                                 "float4 PS() : COLOR\n{\n  return missing;\n}\n"
                                 "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n"),
                &error),
            nullptr);
  EXPECT_NE(error.find("bad.fx(3)"), std::string::npos) << error;
}

// The binding of the global shader constants: semantic first, else the name; D3DX_DEFAULT
// copies as many floats as the parameter holds, from the slot's first float on.
TEST(EffectConstantBinding, ParametersReceiveSlotsAtBegin) {
  // Expected slots: t and s bind by semantic, and WORLD binds by its name. TIME carries semantic
  // BAR, which has no slot, so it binds to nothing. VAR16 is the sixteenth VAR slot, and untouched
  // binds to nothing.
  const char* source =
      "float4 t : TIME;\n"
      "float4 s : SINTIME;\n"
      "float WORLD;\n"
      "float4 TIME : BAR = {9, 8, 7, 6};\n"
      "float4x4 late : VAR16;\n"
      "float4 untouched = {1, 2, 3, 4};\n"
      "technique T { pass { } }\n";
  std::string path = WriteScratchFile("binding.fx", source);
  ShaderConstants constants;
  constants.Init();
  // Both resources pass a null device, so only loading, binding and parameter values are exercised
  // here.
  ShaderResource resource(nullptr, &constants);
  resource.directory = std::filesystem::path(path).parent_path().string();
  resource.name = "binding.fx";
  ASSERT_TRUE(resource.Load());
  resource.loaded = true;
  EXPECT_EQ(resource.kind, ShaderKind::kEffect);
  ASSERT_EQ(resource.parameterCount, 6);
  EXPECT_EQ(resource.parameterSlots[0].slot, CONST_TIME);
  EXPECT_EQ(resource.parameterSlots[1].slot, CONST_SINTIME);
  EXPECT_EQ(resource.parameterSlots[2].slot, CONST_WORLD);
  EXPECT_EQ(resource.parameterSlots[3].slot, -1);  // semantic BAR wins over the name TIME
  EXPECT_EQ(resource.parameterSlots[4].slot, CONST_VAR1 + 15);
  EXPECT_EQ(resource.parameterSlots[5].slot, -1);

  // Each slot i is given the value i * 10. A float4 parameter copies four consecutive slots from
  // its own slot on. So v[0] = 30 puts TIME at slot 3, and v[3] = 60 is slot 6.
  for (int i = CONST_TIME; i <= CONST_WAVEFREQ2; ++i) {
    const float value = static_cast<float>(i) * 10.0f;
    constants.SetConstant(i, &value);
  }
  float var16 = 5.0f;
  constants.SetConstant(CONST_VAR1 + 15, &var16);
  // Begin copies the bound slots into the effect's parameters. That is why the values can be read
  // back after End.
  EXPECT_EQ(resource.Begin(), 1u);
  resource.End();
  const gfx::effect::Effect& effect = *resource.effect;
  float v[16];
  effect.GetValue(0, v, 16);
  EXPECT_EQ(v[0], 30.0f);  // TIME, SINTIME, WAVE, WAVEFREQ1
  EXPECT_EQ(v[3], 60.0f);
  effect.GetValue(1, v, 16);
  EXPECT_EQ(v[0], 40.0f);  // SINTIME, WAVE, WAVEFREQ1, WAVEFREQ2
  EXPECT_EQ(v[3], 70.0f);
  effect.GetValue(3, v, 16);
  EXPECT_EQ(v[0], 9.0f);  // unbound: keeps the file's default
  effect.GetValue(4, v, 64);
  EXPECT_EQ(v[0], 5.0f);  // VAR16 and the spare room after it
  EXPECT_EQ(v[15], 0.0f);
  effect.GetValue(5, v, 16);
  EXPECT_EQ(v[3], 4.0f);
}

TEST(ShaderResourceLoading, FallsBackToTheEffectReaderAndLogsFailures) {
  // The file is neither XML nor a valid effect. Load fails and logs both the generic message and
  // the parser's file(line) error.
  std::string path = WriteScratchFile("notxml.fx", "this is neither XML nor an effect {");
  ShaderResource resource(nullptr, nullptr);
  resource.directory = std::filesystem::path(path).parent_path().string();
  resource.name = "notxml.fx";
  std::string before = std::filesystem::current_path().string();
  LogCaptureBegin();
  EXPECT_FALSE(resource.Load());
  std::string log = LogCaptureEnd();
  EXPECT_NE(log.find("ERR: Can't load D3D Effect file notxml.fx\n"), std::string::npos) << log;
  EXPECT_NE(log.find("notxml.fx(1)"), std::string::npos) << log;
  // The working directory must be the same after Load, even when Load fails.
  EXPECT_EQ(std::filesystem::current_path().string(), before);

  // A shader root wins even when the file would not be an effect; a bad vertex shader is logged
  // and the file still loads as kind 0.
  WriteScratchFile("bad_vs.hlsl", "float4 main(float4 p : POSITION) : POSITION { return q; }\n");
  // The pixelshader element names no file. The log shows (null) for it, and Load still succeeds as
  // a definition.
  WriteScratchFile(
      "kind0.xml",
      "<shader><vertexshader file=\"bad_vs.hlsl\" version=\"vs_2_0\" function=\"main\"/>"
      "<pixelshader version=\"ps_2_0\" function=\"main\"/></shader>");
  ShaderResource kind0(nullptr, nullptr);
  kind0.directory = resource.directory;
  kind0.name = "kind0.xml";
  LogCaptureBegin();
  EXPECT_TRUE(kind0.Load());
  log = LogCaptureEnd();
  EXPECT_EQ(kind0.kind, ShaderKind::kDefinition);
  EXPECT_NE(log.find("ERR: Can't load VertexShader from bad_vs.hlsl\n"), std::string::npos) << log;
  EXPECT_NE(log.find("bad_vs.hlsl(1)"), std::string::npos) << log;
  EXPECT_NE(log.find("ERR: Can't load PixelShader from (null)\n"), std::string::npos) << log;
  kind0.loaded = true;
  // Begin still reports one pass although neither program compiled.
  EXPECT_EQ(kind0.Begin(), 1u);
}

}  // namespace
}  // namespace gfx::effect

namespace gfx::effect {
namespace {

// A shader definition file with its own vertex and pixel programs draws through the same four
// calls; the pixel program reads register c8 as the device sets it.
TEST_F(EffectPixels, KindZeroProgramsDrawWithRegisterEight) {
  // The vertex program maps pixels to clip space the way the ToClip matrix above does, for a 640 x
  // 480 target.
  WriteScratchFile("k0.vsh",
                   "struct O { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
                   "O main(float4 p : POSITION, float2 uv : TEXCOORD0) {\n"
                   "  O o; o.p = float4(p.x / 320.0 - 1.0, 1.0 - p.y / 240.0, 0, 1);"
                   " o.uv = uv; return o; }\n");
  WriteScratchFile(
      "k0.psh",
      "sampler2D image : register(s0);\n"
      "float4 tint : register(c8);\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv) * tint; }\n");
  // The definition records ZENABLE and point filtering for stage 0. BeginPass applies them.
  std::string path =
      WriteScratchFile("k0.xml",
                       "<shader><ZENABLE>FALSE</ZENABLE>"
                       "<STAGE0><MINFILTER>POINT</MINFILTER><MAGFILTER>POINT</MAGFILTER>"
                       "</STAGE0>"
                       "<vertexshader file=\"k0.vsh\" version=\"vs_1_1\" function=\"main\"/>"
                       "<pixelshader file=\"k0.psh\" version=\"ps_2_0\" function=\"main\"/>"
                       "</shader>");
  ShaderResource shader(&device(), nullptr);
  shader.directory = std::filesystem::path(path).parent_path().string();
  shader.name = "k0.xml";
  LogCaptureBegin();
  shader.loaded = shader.Load();
  std::string log = LogCaptureEnd();
  ASSERT_TRUE(shader.loaded);
  ASSERT_EQ(shader.kind, ShaderKind::kDefinition);
  ASSERT_NE(shader.vertexShader, nullptr) << log;
  ASSERT_NE(shader.pixelShader, nullptr) << log;
  // Left half red, right half blue, 2 x 1 texels.
  auto texture = MakeTexture(2, 1, {0xFFFF0000, 0xFF0000FF});
  device().SetTexture(0, texture.get());
  // Linear filtering is set before Begin, so the point filter read back after BeginPass shows that
  // the definition's state was applied.
  device().SetSamplerState(0, SamplerState::kMinFilter, kFilterLinear);
  const float tint[4] = {0.5f, 1.0f, 0.25f, 1.0f};
  // The definition never writes c8, so the caller's value reaches the pixel program unchanged.
  device().SetPixelShaderConstantF(8, tint, 1);
  ASSERT_EQ(shader.Begin(), 1u);
  shader.BeginPass(0);
  // The recorded stage state was applied: point filtering.
  EXPECT_EQ(device().GetSamplerState(0, SamplerState::kMinFilter), kFilterPoint);
  DrawQuad(0, 0, 200, 100);
  shader.EndPass();
  shader.End();
  auto pixels = ReadBack();
  // The quad is 200 pixels wide over two texels. x = 20 reads the red texel: 255 * 0.5 gives about
  // 128. x = 180 reads the blue texel: 255 * 0.25 gives about 64.
  EXPECT_NEAR(Channel(At(pixels, 20, 50), 16), 128, 1.5);  // red x 0.5
  EXPECT_EQ(Channel(At(pixels, 20, 50), 0), 0);
  EXPECT_NEAR(Channel(At(pixels, 180, 50), 0), 64, 1.5);  // blue x 0.25
  EXPECT_EQ(Channel(At(pixels, 180, 50), 16), 0);
  // Column 200 lies just past the quad's right edge.
  EXPECT_EQ(At(pixels, 200, 50) & 0xFFFFFF, 0u);
  // Kind 0 restores nothing: its programs stay set after End.
  EXPECT_EQ(device().PixelProgram(), shader.pixelShader.get());
  // These tests' fixture does not clear the programs, so the test clears them itself.
  device().SetVertexProgram(nullptr);
  device().SetPixelProgram(nullptr);
}

}  // namespace
}  // namespace gfx::effect

namespace gfx::effect {
namespace {

// A static global computed from a parameter sees the parameter's current value.
TEST_F(EffectPixels, StaticInitialisersReadCurrentParameterValues) {
  const char* source =
      "float4 Color = {1, 1, 1, 1};\n"
      "static const float3 Half = Color.rgb * 0.5;\n"
      "float4 PS() : COLOR { return float4(Half, 1); }\n"
      "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";
  std::string error;
  auto effect = Effect::Load(&device(), WriteScratchFile("static.fx", source), &error);
  ASSERT_NE(effect, nullptr) << error;
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  // Half is evaluated from the current Color. (1, 0.5, 0) * 0.5 gives (0.5, 0.25, 0), which reads
  // back as 128, 64, 0.
  effect->SetValue(effect->FindParameter("Color"), color, kDefaultBytes);
  effect->Begin(0);
  effect->BeginPass(0);
  DrawQuad(0, 0, 32, 32);
  effect->EndPass();
  effect->End();
  uint32_t p = At(ReadBack(), 5, 5);
  EXPECT_NEAR(Channel(p, 16), 128, 1.5);
  EXPECT_NEAR(Channel(p, 8), 64, 1.5);
  EXPECT_EQ(Channel(p, 0), 0);
}

}  // namespace
}  // namespace gfx::effect
