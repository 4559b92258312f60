// The shader filter drawing through a test effect: its vars feed global constants, its textures
// sit on stages 1-3, every pass draws with the filter's blend states.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filters/filter_factory.h"
#include "filters/filter_shader.h"
#include "fx/fx.h"
#include "gfx/image.h"
#include "render/render_fixture.h"
#include "render/shader_constants.h"
#include "common/log.h"

namespace {

namespace fs = std::filesystem;

// Red: VAR3 times the picture's red; green: the stage 1 texture's green; blue: the stage 3
// texture's blue. The pass turns blending off itself, which the filter's blend states override.
const char* kProbeEffect =
    "float4 Tint : VAR3;\n"
    "sampler Picture : register(s0);\n"
    "sampler First : register(s1);\n"
    "sampler Third : register(s3);\n"
    "float4 Probe(float2 uv : TEXCOORD0) : COLOR\n"
    "{\n"
    "    float4 p = tex2D(Picture, uv);\n"
    "    return float4(Tint.x * p.r, tex2D(First, uv).g, tex2D(Third, uv).b, 1);\n"
    "}\n"
    "technique T\n"
    "{\n"
    "    pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Probe(); }\n"
    "}\n";

// Two passes of a quarter red each, over whatever blending the filter sets.
const char* kTwoPassEffect =
    "float4 Quarter(float2 uv : TEXCOORD0) : COLOR { return float4(0.25, 0, 0, 1); }\n"
    "technique T\n"
    "{\n"
    "    pass P0 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Quarter(); }\n"
    "    pass P1 { AlphaBlendEnable = false; PixelShader = compile ps_2_0 Quarter(); }\n"
    "}\n";

class PaintedFx : public FX {
 public:
  bool Load(const XmlElement* element) override { return FX::Load(element); }
  void Render(RenderContext&) override {}
};

class ShaderFilterDraw : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    char pattern[] = "/tmp/ferrowane_shader_draw_XXXXXX";
    root_ = mkdtemp(pattern);
    previous_ = fs::current_path();
    std::ofstream(root_ + "/probe.fx") << kProbeEffect;
    std::ofstream(root_ + "/twopass.fx") << kTwoPassEffect;
    WriteSolidPng((root_ + "/green.png").c_str(), 0xFF008000u);
    WriteSolidPng((root_ + "/blue.png").c_str(), 0xFF0000C0u);

    fx_.Resources = &resources();
    fx_.Load(nullptr);
    fx_.TargetWidth = fx_.TargetHeight = 64;
    fx_.Prepare();
    FillTarget(fx_.RenderTarget, 0xFFFFFFFFu);
  }
  void TearDown() override {
    filter_.reset();
    fx_.Unload();
    // The filter's files were found through its folder; the working directory never moved.
    EXPECT_EQ(fs::current_path(), previous_);
    fs::remove_all(root_);
    RenderTest::TearDown();
  }

  static void WriteSolidPng(const char* name, uint32_t argb) {
    std::vector<uint32_t> pixels(16 * 16, argb);
    ASSERT_TRUE(gfx::WritePng(name, pixels.data(), 16, 16, 16 * 4));
  }

  // Loads a filter definition through the factory, from the temporary folder.
  void LoadFilter(const std::string& text) {
    std::ofstream(root_ + "/filter.xml") << text;
    filter_ = LoadFilterFile(AssetFolder(root_), "filter.xml", &resources());
    ASSERT_TRUE(filter_);
  }

  uint32_t CompositeCentre() {
    device().SelectTarget(kBackBuffer);
    device().Clear(true, true, 0xFF000000u, 1.0f);
    filter_->Composite(device(), fx_, 1.0f);
    device().EndScene();
    const uint32_t pixel = BackPixel(320, 240);
    device().BeginScene();
    return pixel;
  }

  std::string root_;
  fs::path previous_;
  PaintedFx fx_;
  std::unique_ptr<Filter> filter_;
};

TEST_F(ShaderFilterDraw, VarsFeedConstantsAndTexturesSitOnStagesOneToThree) {
  LogCaptureBegin();
  LoadFilter(
      "<filter filterclass=\"FilterShader\"><name>Probe</name><shader>probe.fx</shader>"
      "<texture file=\"green.png\"/><texture/><texture file=\"blue.png\"/>"
      "<texture file=\"green.png\"/>"
      "<var varclass=\"slider\"><name>Tint</name><register>var3</register><value>0.25</value></var>"
      "<var varclass=\"SLIDER\"><name>Screen</name><register>INVSCREENW</register>"
      "<value>7</value></var>"
      "<var varclass=\"CHECK_BOX\"><name>Unbound</name><register>VAR4</register></var>"
      "</filter>");
  EXPECT_EQ(LogCaptureEnd(),
            "WAR: FilterShader Probe specified more than 3 textures, discarding rest\n"
            "ERR: Texture file not specified from FilterShader Probe\n");
  auto* shader = dynamic_cast<FilterShader*>(filter_.get());
  ASSERT_NE(shader, nullptr);
  EXPECT_TRUE(shader->Textures[0].Valid());
  EXPECT_FALSE(shader->Textures[1].Valid());
  EXPECT_TRUE(shader->Textures[2].Valid());

  const float var4 = 0.5f;
  constants().SetConstant(CONST_VAR1 + 3, &var4);
  EXPECT_COLOR_NEAR(CompositeCentre(), 0x4080C0u, 2);  // 0.25 x 255, 0x80, 0xC0
  float value = 0.0f;
  constants().GetConstant(CONST_VAR1 + 2, &value);
  EXPECT_EQ(value, 0.25f);
  constants().GetConstant(CONST_INVSCREENW, &value);
  EXPECT_FLOAT_EQ(value, 1.0f / 640.0f);  // slot 0 is never written
  constants().GetConstant(CONST_VAR1 + 3, &value);
  EXPECT_EQ(value, 0.5f);  // the check box is not bound

  const float brighter = 0.75f;
  filter_->SetVariable(0, &brighter);
  EXPECT_EQ(*static_cast<const float*>(filter_->GetVariable(0)), 0.75f);
  EXPECT_COLOR_NEAR(CompositeCentre(), 0xBF80C0u, 2);
}

TEST_F(ShaderFilterDraw, EveryPassDrawsWithTheFiltersBlendStates) {
  LoadFilter("<filter filterclass=\"FilterShader\"><shader>twopass.fx</shader></filter>");
  ASSERT_NE(dynamic_cast<FilterShader*>(filter_.get()), nullptr);
  fx_.BlendMode = 1;  // additive: both passes add up
  EXPECT_COLOR_NEAR(CompositeCentre(), 0x800000u, 2);
  fx_.BlendMode = 0;  // alpha blend of an opaque result: the second pass replaces the first
  EXPECT_COLOR_NEAR(CompositeCentre(), 0x400000u, 2);
}

TEST_F(ShaderFilterDraw, TwoFiltersShareTheShaderAndTextureEntries) {
  const std::string text =
      "<filter filterclass=\"FilterShader\"><shader>probe.fx</shader>"
      "<texture file=\"green.png\"/></filter>";
  LoadFilter(text);
  std::unique_ptr<Filter> first = std::move(filter_);
  LoadFilter(text);
  auto* a = dynamic_cast<FilterShader*>(first.get());
  auto* b = dynamic_cast<FilterShader*>(filter_.get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Shader, b->Shader);
  EXPECT_EQ(a->Textures[0], b->Textures[0]);
  // Unloading one keeps the other's entries alive.
  first.reset();
  EXPECT_NE(resources().FindShader(b->Shader), nullptr);
  EXPECT_NE(resources().FindTexture(b->Textures[0]), nullptr);
}

// The table: one row per var in file order, names cut to 15 characters, then the end row.
TEST_F(ShaderFilterDraw, VariableTableFollowsTheFile) {
  LoadFilter(
      "<filter filterclass=\"FilterShader\"><shader>probe.fx</shader>"
      "<var varclass=\"SLIDER\"><name>AVeryLongVariableName</name></var>"
      "<var><name>NoClass</name></var>"
      "<var varclass=\"COMBO_BOX\"/>"
      "</filter>");
  const VariableInfo* table = filter_->GetVariableTable();
  EXPECT_EQ(table[0].Kind, SLIDER);
  EXPECT_STREQ(table[0].Name, "AVeryLongVariab");
  EXPECT_EQ(table[1].Index, 1);
  EXPECT_STREQ(table[1].Name, "NoClass");
  EXPECT_NE(table[1].Kind, VAR_END);
  EXPECT_EQ(table[2].Kind, COMBO_BOX);
  EXPECT_STREQ(table[2].Name, "Unnamed");
  EXPECT_EQ(table[3].Kind, VAR_END);
  // The default register "V_Var1" names no constant: the slider stays unbound. Past the vars,
  // SetVariable is ignored and GetVariable answers nothing.
  auto* shader = dynamic_cast<FilterShader*>(filter_.get());
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->Bindings[0].ConstantSlot, 0);
  const float one = 1.0f;
  filter_->SetVariable(3, &one);
  EXPECT_EQ(filter_->GetVariable(3), nullptr);
}

}  // namespace
