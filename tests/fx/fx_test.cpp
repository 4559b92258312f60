/*
 * Tests FX loading from XML layer files and FX parameter handling. The fixture makes a canonical
 * temporary folder, saves the working directory and registers a ProbeFx factory under "FXColor".
 * Loads through LoadFxFile then build probes, and the tests compare the folder each probe recorded
 * and the messages logged. TearDown unregisters the class and deletes the folder. The parameter
 * tests drive a probe directly through numbered SetParam calls, Update and the pixel-scale
 * methods.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/asset_resolver.h"
#include "fx/fx.h"
#include "fx/fx_factory.h"
#include "common/log.h"

namespace {

// Records where it was loaded from; fails to load when its element says so.
class ProbeFx : public FX {
 public:
  // Counted so the failure test can see that a probe whose load failed was destroyed.
  ~ProbeFx() override { ++destroyed; }
  bool Load(const XmlElement* element) override {
    FX::Load(element);
    loadDirectory = Folder.Path();
    // A file named fail in the resolved folder makes the load fail after logging the probe's own
    // message.
    if (std::filesystem::exists(Folder.Resolve("fail"))) {
      LogMessage("ERR: probe content missing\n");
      Unload();
      return false;
    }
    return Loaded;
  }
  void Render(RenderContext&) override {}
  std::string loadDirectory;
  static inline int destroyed = 0;
};

class FxFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; canonical
    // gives an absolute path with symlinks resolved, the form the folder comparisons below expect.
    char pattern[] = "/tmp/ferrowane_fx_XXXXXX";
    directory_ = std::filesystem::canonical(mkdtemp(pattern)).string();
    previous_ = std::filesystem::current_path().string();
    // The first test writes fxcolor, so it relies on the class lookup ignoring case.
    RegisterFxClass("FXColor", [] { return std::make_unique<ProbeFx>(); });
  }
  void TearDown() override {
    UnregisterFxClass("FXColor");
    std::filesystem::remove_all(directory_);
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // load reads it.
    std::ofstream(directory_ + "/" + name) << text;
  }
  std::unique_ptr<FX> Load(const char* name) {
    return LoadFxFile(AssetFolder(directory_), name, nullptr);
  }
  std::string CurrentDirectory() const { return std::filesystem::current_path().string(); }

  std::string directory_, previous_;
};

// fxdir is resolved against the XML file's folder: content gives directory_/content.
TEST_F(FxFiles, LoadsTheClassInsideFxdirAndRestoresTheDirectory) {
  std::filesystem::create_directory(directory_ + "/content");
  Write("a.xml", R"(<layer><effect fxclass="fxcolor"><fxdir>content</fxdir>
      <commands><command><name>Jump</name><command>SetTime</command><arg>2.5</arg></command>
      </commands></effect></layer>)");
  std::unique_ptr<FX> fx = Load("a.xml");
  ASSERT_TRUE(fx);
  auto* probe = dynamic_cast<ProbeFx*>(fx.get());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->loadDirectory, directory_ + "/content");
  EXPECT_EQ(CurrentDirectory(), previous_);
  EXPECT_TRUE(fx->Loaded);
  EXPECT_FALSE(fx->RenderTarget.Valid());
  EXPECT_EQ(fx->TargetWidth, 512);
  EXPECT_EQ(fx->TargetFormat, gfx::Format::kA8R8G8B8);
  EXPECT_EQ(fx->TexRect[1], 1.0f);
  EXPECT_EQ(fx->TexRect[3], 0.0f);

  // Time moves by Speed times the step: 0 + (-1 x 1) gives -1.
  fx->Speed = -1.0f;
  fx->Update(StepOf(1.0f));
  EXPECT_EQ(fx->Time, -1.0f);
  // The command is named Jump, so this shows the lookup ignores case.
  const Command* jump = fx->FindCommand("JUMP");
  ASSERT_TRUE(jump);
  fx->ExecuteCommand(*jump);
  EXPECT_EQ(fx->Time, 2.5f);
  fx->ExecuteCommand(Command::BuiltIn("NoArgs", "SetTime"));  // nothing to set: unchanged
  EXPECT_EQ(fx->Time, 2.5f);
}

// A fxdir naming no folder does not fail the load; the probe then loads from the XML file's own
// folder.
TEST_F(FxFiles, MissingFxdirLeavesTheDirectoryUnchanged) {
  Write("a.xml", R"(<layer><effect fxclass="FXColor"><fxdir>nowhere</fxdir></effect></layer>)");
  std::unique_ptr<FX> fx = Load("a.xml");
  ASSERT_TRUE(fx);
  EXPECT_EQ(static_cast<ProbeFx*>(fx.get())->loadDirectory, directory_);
}

TEST_F(FxFiles, FailuresReturnNoneWithTheirMessages) {
  struct Case {
    const char* text;  // null: no file
    std::string log;
  };
  std::filesystem::create_directory(directory_ + "/bad");
  Write("bad/fail", "");
  // No file, or a root other than layer, logs nothing; a layer lacking an effect or fxclass is
  // corrupted; an unregistered class cannot be loaded; the probe's own failure logs its message
  // and then the loader's.
  const Case cases[] = {
      {nullptr, ""},
      {"<effect fxclass=\"FXColor\"/>", ""},
      {"<layer/>", "ERR: FX instance f.xml is corrupted\n"},
      {"<layer><effect/></layer>", "ERR: FX instance f.xml is corrupted\n"},
      {"<layer><effect fxclass=\"FXPlasma\"/></layer>", "ERR: Can't load FXClass FXPlasma\n"},
      {"<layer><effect fxclass=\"FXColor\"><fxdir>bad</fxdir></effect></layer>",
       "ERR: probe content missing\nERR: Can't load FXClass FXColor\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(directory_ + "/f.xml");
    if (c.text) Write("f.xml", c.text);
    // Reset per case, so the final count comes from the last case alone.
    ProbeFx::destroyed = 0;
    LogCaptureBegin();
    EXPECT_EQ(Load("f.xml"), nullptr);
    EXPECT_EQ(LogCaptureEnd(), c.log);
    EXPECT_EQ(CurrentDirectory(), previous_);
  }
  EXPECT_EQ(ProbeFx::destroyed, 1);  // the last case destroyed its object
}

TEST(FxParams, EnableSpeedBlendAndReset) {
  ProbeFx fx;
  fx.Load(nullptr);
  fx.Time = 3.0f;
  uint8_t on = 1, off = 0;
  fx.SetParam(1, &on);  // already enabled: the clock keeps running
  EXPECT_EQ(fx.Time, 3.0f);
  // Index 1 is the one-byte enable flag; turning it on again from off restarts the clock at 0.
  fx.SetParam(1, &off);
  EXPECT_FALSE(fx.Enabled);
  fx.Update(StepOf(1.0f));
  EXPECT_EQ(fx.Time, 4.0f);  // disabled FX still update
  fx.SetParam(1, &on);
  EXPECT_TRUE(fx.Enabled);
  EXPECT_EQ(fx.Time, 0.0f);

  float speed = 2.0f;
  // Index 3 is the speed: 0 + 2 x 0.25 gives 0.5.
  fx.SetParam(3, &speed);
  fx.Update(StepOf(0.25f));
  EXPECT_EQ(fx.Time, 0.5f);
  int32_t mode = 5;
  fx.SetParam(4, &mode);
  EXPECT_EQ(fx.BlendMode, 5);
  // Off any layer a new size is only stored for the next Prepare.
  int32_t size[2] = {256, 128};
  // Index 2 takes two int32 values, width then height, and leaves Time alone.
  fx.SetParam(2, size);
  EXPECT_EQ(fx.TargetWidth, 256);
  EXPECT_EQ(fx.TargetHeight, 128);
  EXPECT_FALSE(fx.RenderTarget.Valid());
  EXPECT_EQ(fx.Time, 0.5f);
  fx.SetParam(9, &mode);
  // Of index 9 and index 0 with no value, only index 0's reset of Time is checked: 0.5 becomes 0.
  fx.SetParam(0, nullptr);
  EXPECT_EQ(fx.Time, 0.0f);

  fx.Unload();
  EXPECT_FALSE(fx.Loaded);
  fx.Unload();  // again: nothing
}

// The target is made PixelScale times larger, rounded, unless its larger side would then exceed
// kMaxTargetSide; at 640 x 480 (scale 1) it is always the size asked for, even an impossible one.
TEST(FxParams, TargetSizeFollowsThePixelScaleWithinTheLimit) {
  const struct {
    float pixelScale;
    int32_t width, height;
    float targetScale;
    int scaledWidth, scaledHeight;
  } cases[] = {
      {1.0f, 512, 512, 1.0f, 512, 512},
      {2.0f, 512, 512, 2.0f, 1024, 1024},
      {2.25f, 512, 512, 2.25f, 1152, 1152},   // 1440 x 1080
      {2.25f, 256, 100, 2.25f, 576, 225},
      {2.0833333f, 512, 512, 2.0833333f, 1067, 1067},  // 1000 high: 1066.67 rounded
      {4.0f, 8192, 1024, 2.0f, 16384, 2048},  // limited by the wider side
      {4.0f, 20000, 64, 1.0f, 20000, 64},     // already beyond the limit: never below 1
      {1.0f, 20000, 64, 1.0f, 20000, 64},
  };
  for (const auto& c : cases) {
    ProbeFx fx;
    fx.Load(nullptr);
    fx.TargetWidth = c.width;
    fx.TargetHeight = c.height;
    fx.SetPixelScale(c.pixelScale);
    // Scale 4 on 8192 x 1024 would make a 32768 side, so the expected scale drops to 2, giving
    // 16384 x 2048.
    EXPECT_FLOAT_EQ(fx.TargetScale(), c.targetScale) << c.pixelScale << " " << c.width;
    EXPECT_EQ(fx.ScaledTargetWidth(), c.scaledWidth) << c.pixelScale << " " << c.width;
    EXPECT_EQ(fx.ScaledTargetHeight(), c.scaledHeight) << c.pixelScale << " " << c.width;
  }
  ProbeFx fx;
  fx.Load(nullptr);
  fx.SetPixelScale(2.0f);
  // Zero, negative and NaN scales are ignored; the earlier 2 stays.
  for (float bad : {0.0f, -1.0f, std::nanf("")}) fx.SetPixelScale(bad);
  EXPECT_EQ(fx.PixelScale(), 2.0f);
}

}  // namespace
