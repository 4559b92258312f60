/*
 * Checks how ReadShaderDefinition turns a shader XML file into an ordered list of render, sampler
 * and stage settings plus vertex and pixel program attributes. Helpers build expected settings and
 * lists; Read writes the XML to a temporary file, parses it and keeps the whole result in last_
 * for tests that look beyond the settings. Every list holds five render states in a fixed order,
 * optional states are placed around them, and when no stage element is given a stage-0 fallback
 * ends the list. Comparisons are on the exact vector, so order matters as much as values.
 */
#include "render/shader_definition.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using gfx::RenderState;
using gfx::SamplerState;
using gfx::StageState;

// Render states always carry stage 0; the state enum is stored as its raw number so it compares
// against what the parser records.
ShaderSetting Rs(RenderState s, uint32_t v) {
  return {ShaderSetting::RENDER, 0, static_cast<uint32_t>(s), v};
}
ShaderSetting Ss(int stage, SamplerState s, uint32_t v) {
  return {ShaderSetting::SAMPLER, stage, static_cast<uint32_t>(s), v};
}
ShaderSetting Ts(int stage, StageState s, uint32_t v) {
  return {ShaderSetting::STAGE, stage, static_cast<uint32_t>(s), v};
}

// The states every file sets, in order, before any optional ones around them.
std::vector<ShaderSetting> DefaultRenderStates(uint32_t textureFactor = 0xFFFFFFFF) {
  // An explicit TEXTUREFACTOR replaces only the first value; the other four defaults are the same
  // in every file.
  return {Rs(RenderState::kTextureFactor, textureFactor), Rs(RenderState::kBlendFactor, 0xFFFFFFFF),
          Rs(RenderState::kFillMode, 3), Rs(RenderState::kCullMode, 1),
          Rs(RenderState::kAlphaRef, 0)};
}
// Expected only when the file has no stage element; a STAGE element replaces it entirely.
std::vector<ShaderSetting> StageFallback() {
  return {Ss(0, SamplerState::kMagFilter, 2), Ss(0, SamplerState::kMinFilter, 2),
          Ts(0, StageState::kColorOp, 2), Ts(0, StageState::kColorArg1, 2)};
}
// The first list is taken by value so callers can pass temporaries and get a new list back.
std::vector<ShaderSetting> Concat(std::vector<ShaderSetting> a,
                                  const std::vector<ShaderSetting>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ShaderDefinitionTest : public ::testing::Test {
 protected:
  std::vector<ShaderSetting> Read(const std::string& xml, bool* accepted = nullptr) {
    // The file name carries the process id so separate test processes do not overwrite each
    // other's file.
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("fw_shaderdef_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file) << xml;
    ShaderDefinition definition;
    // The result is kept even when parsing fails, so a test can still inspect what a rejected file
    // left behind.
    bool ok = ReadShaderDefinition(file.string().c_str(), &definition);
    if (accepted) *accepted = ok;
    last_ = definition;
    // The file is removed before returning, so each call writes and reads its own content.
    std::filesystem::remove(file);
    return definition.settings;
  }
  ShaderDefinition last_;
};

TEST_F(ShaderDefinitionTest, EmptyRootRecordsDefaultsAndTheStageFallback) {
  // An empty root still yields the five defaults followed by the stage-0 fallback, and no vertex
  // program.
  EXPECT_EQ(Read("<shader/>"), Concat(DefaultRenderStates(), StageFallback()));
  EXPECT_FALSE(last_.vertexShader.present);
}

TEST_F(ShaderDefinitionTest, NotAShaderFile) {
  bool accepted = true;
  // A root other than shader, text that is not XML and a missing file are each rejected.
  Read("<material><x/></material>", &accepted);
  EXPECT_FALSE(accepted);
  Read("float4 main() : COLOR { return 0; }", &accepted);
  EXPECT_FALSE(accepted);
  ShaderDefinition definition;
  EXPECT_FALSE(ReadShaderDefinition("/nonexistent/file.xml", &definition));
}

struct RenderCase {
  const char* xml;                      // children of <shader>
  std::vector<ShaderSetting> expected;  // full list, stage fallback excluded
};

class RenderStateCases : public ShaderDefinitionTest,
                         public ::testing::WithParamInterface<RenderCase> {};

TEST_P(RenderStateCases, ProduceExactLists) {
  std::string xml = std::string("<shader>") + GetParam().xml + "</shader>";
  // Cases list render states only; the fallback is appended here because none of them has a stage
  // element.
  EXPECT_EQ(Read(xml), Concat(GetParam().expected, StageFallback())) << GetParam().xml;
}

// Builds a list where one state precedes the five defaults, the place ZENABLE takes.
std::vector<ShaderSetting> WithFirst(ShaderSetting first) {
  return Concat({first}, DefaultRenderStates());
}

// Words match without case (yes, FALSE, lessequal). TEXTUREFACTOR is read as hex after leading
// spaces and an optional 0x; unparsable text gives 0 and an empty element keeps the default. Blend
// states follow the defaults, while ALPHABLENDENABLE, ALPHATESTENABLE and SHADEMODE fall between
// CULLMODE and ALPHAREF, an explicit ALPHAREF replaces its default in place, and POINTSIZE 2.5 is
// stored as its IEEE-754 bit pattern 0x40200000 after POINTSPRITEENABLE, though written first.
INSTANTIATE_TEST_SUITE_P(
    ShaderDefinition, RenderStateCases,
    ::testing::Values(
        RenderCase{"<ZENABLE>usew</ZENABLE>", WithFirst(Rs(RenderState::kZEnable, 2))},
        RenderCase{"<ZENABLE>yes</ZENABLE>", WithFirst(Rs(RenderState::kZEnable, 1))},
        RenderCase{"<ZENABLE>FALSE</ZENABLE>", WithFirst(Rs(RenderState::kZEnable, 0))},
        RenderCase{"<ZFUNC>lessequal</ZFUNC>", WithFirst(Rs(RenderState::kZFunc, 4))},
        RenderCase{"<ZFUNC>ALWAYS</ZFUNC>", WithFirst(Rs(RenderState::kZFunc, 8))},
        RenderCase{"<TEXTUREFACTOR>80ff0000</TEXTUREFACTOR>", DefaultRenderStates(0x80FF0000)},
        RenderCase{"<TEXTUREFACTOR>zz</TEXTUREFACTOR>", DefaultRenderStates(0)},
        RenderCase{"<TEXTUREFACTOR>  0x1F</TEXTUREFACTOR>", DefaultRenderStates(0x1F)},
        RenderCase{"<TEXTUREFACTOR></TEXTUREFACTOR>", DefaultRenderStates()},
        RenderCase{"<SRCBLEND>ONE</SRCBLEND>",
                   Concat(DefaultRenderStates(), {Rs(RenderState::kSrcBlend, 2)})},
        RenderCase{"<SRCBLEND>BlendFactor</SRCBLEND><DESTBLEND>invsrcalpha</DESTBLEND>"
                   "<BLENDOP>revsubtract</BLENDOP>",
                   Concat(DefaultRenderStates(),
                          {Rs(RenderState::kSrcBlend, 14), Rs(RenderState::kDestBlend, 6),
                           Rs(RenderState::kBlendOp, 3)})},
        RenderCase{
            "<ALPHATESTENABLE>true</ALPHATESTENABLE><ALPHAREF>128</ALPHAREF>"
            "<ALPHAFUNC>GREATER</ALPHAFUNC><ALPHABLENDENABLE>no</ALPHABLENDENABLE>",
            {Rs(RenderState::kTextureFactor, 0xFFFFFFFF), Rs(RenderState::kBlendFactor, 0xFFFFFFFF),
             Rs(RenderState::kFillMode, 3), Rs(RenderState::kCullMode, 1),
             Rs(RenderState::kAlphaBlendEnable, 0), Rs(RenderState::kAlphaTestEnable, 1),
             Rs(RenderState::kAlphaRef, 128), Rs(RenderState::kAlphaFunc, 5)}},
        RenderCase{
            "<FILLMODE>wireframe</FILLMODE><CULLMODE>CCW</CULLMODE><SHADEMODE>flat</SHADEMODE>",
            {Rs(RenderState::kTextureFactor, 0xFFFFFFFF), Rs(RenderState::kBlendFactor, 0xFFFFFFFF),
             Rs(RenderState::kFillMode, 2), Rs(RenderState::kCullMode, 3),
             Rs(RenderState::kShadeMode, 1), Rs(RenderState::kAlphaRef, 0)}},
        RenderCase{"<POINTSIZE>2.5</POINTSIZE><POINTSPRITEENABLE>TRUE</POINTSPRITEENABLE>",
                   Concat(DefaultRenderStates(), {Rs(RenderState::kPointSpriteEnable, 1),
                                                  Rs(RenderState::kPointSize, 0x40200000)})},
        // Element names are case-sensitive: a lower-case name is no setting.
        RenderCase{"<zenable>FALSE</zenable>", DefaultRenderStates()}));

TEST_F(ShaderDefinitionTest, ArgumentWords) {
  EXPECT_EQ(ShaderArgumentValue("IDIFFUSE"), 0x10u);
  EXPECT_EQ(ShaderArgumentValue("idiffuse"), 0u);
  EXPECT_EQ(ShaderArgumentValue("ITEXTURE"), 0x12u);
  EXPECT_EQ(ShaderArgumentValue("ACURRENT"), 0x21u);
  // Unprefixed words match without case; a prefix before an unknown word leaves just the prefix
  // bits, 0x20 for AWHATEVER.
  EXPECT_EQ(ShaderArgumentValue("texture"), 2u);
  EXPECT_EQ(ShaderArgumentValue("Tfactor"), 3u);
  EXPECT_EQ(ShaderArgumentValue("AWHATEVER"), 0x20u);
  // A negative hex string wraps to the full 32-bit value.
  EXPECT_EQ(ShaderHexValue("-1"), 0xFFFFFFFFu);
}

TEST_F(ShaderDefinitionTest, StageElementsReplaceTheFallback) {
  auto settings = Read(
      "<shader><STAGE1><MINFILTER>point</MINFILTER><ADDRESSU>clamp</ADDRESSU>"
      "<BORDERCOLOR>ff00ff00</BORDERCOLOR><COLOROP>modulate2x</COLOROP>"
      "<COLORARG2>IDIFFUSE</COLORARG2><ALPHAOP>bogus</ALPHAOP><BUMPENVMAT01>0.5</BUMPENVMAT01>"
      "<TEXCOORDINDEX>1</TEXCOORDINDEX></STAGE1></shader>");
  // Stage 1 settings come in a fixed order whatever the XML order: sampler filters and addresses
  // first, then colour, alpha, bump and texcoord states. Unnamed states take defaults (MagFilter
  // 2, AddressV and AddressW 1, missing colour and alpha arguments 2), the unknown ALPHAOP word
  // becomes 2, and BUMPENVMAT01 0.5 is kept as its float bits 0x3F000000.
  std::vector<ShaderSetting> stage1 = {Ss(1, SamplerState::kMinFilter, 1),
                                       Ss(1, SamplerState::kMagFilter, 2),
                                       Ss(1, SamplerState::kAddressU, 3),
                                       Ss(1, SamplerState::kAddressV, 1),
                                       Ss(1, SamplerState::kAddressW, 1),
                                       Ss(1, SamplerState::kBorderColor, 0xFF00FF00),
                                       Ts(1, StageState::kColorOp, 5),
                                       Ts(1, StageState::kColorArg1, 2),
                                       Ts(1, StageState::kColorArg2, 0x10),
                                       Ts(1, StageState::kColorArg0, 2),
                                       Ts(1, StageState::kAlphaOp, 2),
                                       Ts(1, StageState::kAlphaArg1, 2),
                                       Ts(1, StageState::kAlphaArg2, 2),
                                       Ts(1, StageState::kAlphaArg0, 2),
                                       Ts(1, StageState::kBumpEnvMat01, 0x3F000000),
                                       Ts(1, StageState::kTexCoordIndex, 1)};
  // No stage-0 fallback follows once a stage element is present.
  EXPECT_EQ(settings, Concat(DefaultRenderStates(), stage1));
}

TEST_F(ShaderDefinitionTest, ProgramElementsKeepTheirAttributes) {
  Read(
      "<shader><vertexshader file=\"v.hlsl\" version=\"vs_2_0\" function=\"main\"/>"
      "<pixelshader version=\"ps_2_0\"/></shader>");
  EXPECT_TRUE(last_.vertexShader.present);
  EXPECT_EQ(last_.vertexShader.file, "v.hlsl");
  EXPECT_EQ(last_.vertexShader.version, "vs_2_0");
  EXPECT_EQ(last_.vertexShader.function, "main");
  // present comes from the element alone; hasFile reports whether a file attribute was given.
  EXPECT_TRUE(last_.pixelShader.present);
  EXPECT_FALSE(last_.pixelShader.hasFile);
}

}  // namespace
