#include "fx/fx_avi_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/asset_resolver.h"
#include "fx/fx_factory.h"
#include "render/render_fixture.h"
#include "common/log.h"
#include "video/clip_writer.h"
#include "common/xml.h"

namespace {

// Ten frames at one frame per second: frame k shows second k. Channels keep 5 exact bits.
uint32_t Top(int k) { return static_cast<uint32_t>(k * 24) << 16 | 0x00F800 | 0x08; }
uint32_t Bottom(int k) { return 0xF80000 | static_cast<uint32_t>(k * 16) << 8 | 0x80; }

// The colour a 16-bit texel shows: each channel's top 5 bits scaled to 0..255, times the tint.
uint32_t Shown(uint32_t rgb, uint32_t tint = 0xFFFFFF) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t level = ((rgb >> shift & 0xFF) >> 3) * 255 / 31;
    out |= (level * (tint >> shift & 0xFF) / 255) << shift;
  }
  return out;
}

// Sampling a 16-bit texture may round each channel differently: allow a few levels.
::testing::AssertionResult Near(uint32_t got, uint32_t expected) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = got >> shift & 0xFF, b = expected >> shift & 0xFF;
    if (std::abs(a - b) > 4)
      return ::testing::AssertionFailure() << std::hex << got << " is not near " << expected;
  }
  return ::testing::AssertionSuccess();
}

class FxVideo : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // One folder per test: ctest runs the tests of this fixture side by side.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    directory_ = TempPath("fxvideo_" + name);
    std::filesystem::create_directories(directory_);
    previous_ = std::filesystem::current_path().string();
    ClipSpec spec;
    spec.pixelFormat = "bgr24";
    spec.width = 16;
    spec.height = 8;
    spec.rateNumerator = 1;
    spec.frames = 10;
    ASSERT_EQ(WriteClip(directory_ + "/clip.avi", spec,
                        [](int k, uint8_t* rows, int pitch) {
                          PaintHalves(rows, pitch, 16, 8, Top(k), Bottom(k));
                        }),
              "");
  }
  void TearDown() override {
    // The clip was found through the FX's folder: the working directory stays.
    EXPECT_EQ(std::filesystem::current_path().string(), previous_);
    RenderTest::TearDown();
  }
  // An FXAviVideo loaded from `fxfile` (no element when null), with a 64 × 32 target.
  std::unique_ptr<FXAviVideo> Load(const char* fxfile, bool* loaded = nullptr) {
    std::string xml = "<effect fxclass=\"FXAviVideo\">";
    if (fxfile) xml += std::string("<fxfile>") + fxfile + "</fxfile>";
    xml += "</effect>";
    XmlDocument document;
    document.Parse(xml.c_str());
    auto fx = std::make_unique<FXAviVideo>();
    fx->Resources = &resources();
    fx->Folder = AssetFolder(directory_);
    const bool ok = fx->Load(document.RootElement());
    if (loaded) *loaded = ok;
    fx->TargetWidth = 64;
    fx->TargetHeight = 32;
    if (ok) fx->Prepare();
    return fx;
  }
  std::string directory_, previous_;
};

TEST_F(FxVideo, LoadFailuresAreLogged) {
  struct {
    const char* fxfile;
    std::string log;
  } cases[] = {
      {nullptr, "ERR: FXFile not specified for an FXAviVideo instance\n"},
      {"missing.avi",
       "ERR: AVIStreamOpenFromFile failed for missing.avi\nERR: Can't initialize AVI file "
       "missing.avi\n"},
  };
  for (const auto& c : cases) {
    LogCaptureBegin();
    bool loaded = true;
    std::unique_ptr<FXAviVideo> fx = Load(c.fxfile, &loaded);
    EXPECT_EQ(LogCaptureEnd(), c.log);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(fx->Loaded);
    EXPECT_EQ(fx->Reader, nullptr);
    EXPECT_FALSE(fx->SourceTexture.Valid());
  }
  // The factory knows the class.
  std::ofstream(directory_ + "/video.xml")
      << "<layer><effect fxclass=\"fxavivideo\"><fxfile>clip.avi</fxfile></effect></layer>";
  std::unique_ptr<FX> fx = LoadFxFile(AssetFolder(directory_), "video.xml", &resources());
  ASSERT_NE(fx, nullptr);
  EXPECT_FLOAT_EQ(fx->Length, 10.0f);
}

TEST_F(FxVideo, TimeSelectsTheFrameWithinTheLoop) {
  std::unique_ptr<FXAviVideo> fx = Load("clip.avi");
  ASSERT_TRUE(fx->Loaded);
  EXPECT_FLOAT_EQ(fx->Length, 10.0f);
  EXPECT_EQ(fx->VideoWidth, 16);
  struct {
    float start, end, speed, time, step;
    float playing;
    int frame;
  } cases[] = {
      {0.0f, 1.0f, 1.0f, 3.5f, 0.0f, 3.5f, 3},
      {0.0f, 1.0f, 1.0f, 12.0f, 0.0f, 2.0f, 2},   // repeats
      {0.25f, 0.75f, 1.0f, 6.0f, 0.0f, 3.5f, 3},  // plays 2.5 .. 7.5
      {0.25f, 0.75f, 1.0f, 4.9f, 0.0f, 7.4f, 7},
      {0.0f, 1.0f, -1.0f, 0.1f, 0.5f, 9.6f, 9},   // backwards: -0.4 wraps to 9.6
      {0.0f, 1.0f, -2.0f, 1.0f, 16.0f, 9.0f, 9},  // -31 wraps by whole lengths to 9
      {0.5f, 0.5f, 1.0f, 3.0f, 0.0f, 5.0f, 5},    // no span: the frame at Start
  };
  for (const auto& c : cases) {
    fx->SetVariable(-1, 0, 4, &c.start);
    fx->SetVariable(-1, 0, 5, &c.end);
    fx->Speed = c.speed;
    fx->Time = c.time;
    fx->Update(StepOf(c.step));
    EXPECT_GE(fx->Time, 0.0f);
    EXPECT_NEAR(fx->PlayingTime(), c.playing, 1e-4f) << c.time << " " << c.step;
    ASSERT_TRUE(fx->UpdateSourceTexture());
    EXPECT_EQ(fx->CurrentFrame, c.frame) << c.time << " " << c.step;
  }
  // A clip without length stays at 0 instead of wrapping forever.
  fx->Length = 0.0f;
  fx->Time = -1.0f;
  fx->Update(StepOf(0.0f));
  EXPECT_EQ(fx->Time, 0.0f);
}

TEST_F(FxVideo, DrawsTheFrameUprightTintedAndDecodesOnlyWhenItChanges) {
  std::unique_ptr<FXAviVideo> fx = Load("clip.avi");
  ASSERT_TRUE(fx->Loaded);
  // Steps position the clip without decoding; drawing decodes the frame it shows.
  const int64_t before = fx->Reader->DecodedFrames();
  fx->Update(StepOf(1.0f));
  fx->Update(StepOf(2.5f));
  EXPECT_EQ(fx->CurrentFrame, 3);
  EXPECT_EQ(fx->Reader->DecodedFrames(), before);
  fx->Render(device());
  std::vector<uint32_t> target = Target(fx->RenderTarget);
  ASSERT_EQ(target.size(), 64u * 32u);
  EXPECT_TRUE(Near(target[2 * 64 + 32], Shown(Top(3))));
  EXPECT_TRUE(Near(target[29 * 64 + 32], Shown(Bottom(3))));
  EXPECT_EQ(fx->ShownFrame, 3);

  // Red at 0.5: Colour 0xFF7FFFFF halves the red channel.
  const float half = 0.5f;
  fx->SetVariable(-1, 0, 1, &half);
  EXPECT_EQ(fx->Colour, 0xFF7FFFFFu);
  EXPECT_NEAR(*static_cast<const float*>(fx->GetVariable(-1, 0, 1)), 127.0f / 255.0f, 1e-6f);
  const int64_t decoded = fx->Reader->DecodedFrames();
  fx->Render(device());
  fx->Render(device());
  EXPECT_EQ(fx->Reader->DecodedFrames(), decoded);  // same frame: nothing decoded
  target = Target(fx->RenderTarget);
  const uint32_t bottom = target[29 * 64 + 32];
  EXPECT_TRUE(Near(bottom, Shown(Bottom(3), 0x7FFFFF)));

  // "Clear" is stored but changes nothing on screen.
  const uint8_t on = 1;
  fx->SetVariable(-1, 0, 0, &on);
  EXPECT_TRUE(fx->ClearEachFrame);
  fx->Render(device());
  EXPECT_EQ(Target(fx->RenderTarget)[29 * 64 + 32], bottom);

  // Reset forgets the shown frame and the tint.
  fx->Reset();
  EXPECT_EQ(fx->ShownFrame, -1);
  EXPECT_EQ(fx->Colour, 0xFFFFFFFFu);
  fx->Render(device());
  EXPECT_EQ(fx->ShownFrame, 0);
  EXPECT_TRUE(Near(Target(fx->RenderTarget)[2 * 64 + 32], Shown(Top(0))));
}

TEST_F(FxVideo, VariableTable) {
  FXAviVideo fx;
  const VariableInfo* table = fx.GetVariableTable(7);
  const char* names[] = {"Clear", "Red", "Green", "Blue", "Start", "End"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(table[i].Name, names[i]);
    EXPECT_EQ(table[i].Index, i);
  }
  EXPECT_EQ(table[0].Kind, CHECK_BOX);
  EXPECT_EQ(table[4].Flag, 0);
  EXPECT_EQ(table[6].Kind, VAR_END);
  EXPECT_EQ(fx.GetVariable(-1, 0, 6), nullptr);
  EXPECT_EQ(fx.GetVariable(-1, 0, 4), &fx.LoopStart);
}

}  // namespace
