// Replay of performance scripts against the Engine, on the fixed-step clock so that every pass
// has a known time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "player/engine.h"
#include "player/options.h"
#include "player/performance_script.h"
#include "player/player_fixture.h"
#include "player/script_text.h"
#include "common/log.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "gfx/program_binary_cache.h"

namespace {

class ReplayTest : public PerformanceDirectory {
 protected:
  void TearDown() override {
    script_.Stop();
    engine_.Shutdown();
    PerformanceDirectory::TearDown();
  }
  // Writes Rivet.xml and the script (text form), opens and starts the replay at `fps`.
  void Begin(const std::string& scriptText, const std::string& extraSettings = "", int fps = 4) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(AssembleScript(scriptText, bytes, error)) << error;
    WriteBytes("show.rvs", bytes);
    Write("Rivet.xml", "<rivet><script>show.rvs</script>" + extraSettings + "</rivet>");
    engine_.Init(8, DisplayMode());
    PlayerOptions options;
    options.fps = fps;
    ASSERT_TRUE(script_.Open(engine_, options));
    script_.Start();
  }
  // One main-loop pass; returns whether the script ended.
  bool Pass() {
    bool ended = script_.Step();
    engine_.Update(engine_.Clock());
    return ended;
  }
  FxInstance* Current(int layer) { return engine_.Layers().Slot(layer).current; }

  Engine engine_{Context()};
  PerformanceScript script_;
};

TEST_F(ReplayTest, DueRecordsApplyInFileOrderWithAStrictComparison) {
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "0 LOAD_FX file=\"b.xml\"\n"
      "0 PLACE_ON_LAYER layer=0 id=0\n"
      "0.5 PLACE_ON_LAYER layer=1 id=0\n"
      "0.5 PLACE_ON_LAYER layer=1 id=1\n"
      "0.25 FADE_OUT_LAYER layer=0\n"  // earlier time, later in the file: waits for its turn
      "0.75 RESTART_FX id=1\n");
  // Pass 1 at clock 0: the records stamped 0 are not yet due (0 > 0 is false).
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Current(0), nullptr);
  // Pass 2 at 0.25: the 0 records.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Current(0), engine_.FindInstance(0));
  // Pass 3 at 0.5: nothing (0.5 is not above 0.5). Pass 4 at 0.75: both 0.5 records in order,
  // then the 0.25 record right behind them; 0.75 waits.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Current(1), nullptr);
  int resets = ProbeOf(engine_, 1).resets;
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Current(1), engine_.FindInstance(1));
  EXPECT_EQ(Current(0), nullptr);
  // Instance 0 was fading out on both layers and was updated once per slot in the same pass
  // (dt 0.25 twice): it reached 0 on layer 1, which let it go.
  EXPECT_EQ(engine_.Layers().Slot(0).fadingOut, engine_.FindInstance(0));
  EXPECT_EQ(engine_.Layers().Slot(1).fadingOut, nullptr);
  EXPECT_EQ(engine_.FindInstance(0)->alpha, 0.0f);
  EXPECT_EQ(ProbeOf(engine_, 1).resets, resets + 1);
  // Pass 5 at 1.0: the last record, and the end is reported in the same pass.
  EXPECT_TRUE(Pass());
  EXPECT_EQ(ProbeOf(engine_, 1).resets, resets + 2);
}

TEST_F(ReplayTest, StartOffsetLetsTheVisualsLead) {
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "2.25 PLACE_ON_LAYER layer=0 id=0\n"
      "2.5 FADE_OUT_LAYER layer=0\n",
      "<start>2.5</start>");
  EXPECT_FALSE(Pass());
  EXPECT_EQ(Current(0), engine_.FindInstance(0));
  EXPECT_TRUE(Pass());
  EXPECT_EQ(Current(0), nullptr);
}

// The preload reads FX definitions from `effects`, or from the performance directory when there
// is none, and leaves the current asset folder and the working directory where they were.
TEST_F(ReplayTest, PreloadFallsBackToThePerformanceDirectoryWithoutEffects) {
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::remove_all(dir_ / "effects");
  Write("z.xml",
        "<layer><effect fxclass=\"FXProbe\"><commands><command><name>z</name>"
        "<command>SetTime</command></command></commands></effect></layer>");
  Begin("0 LOAD_FX file=\"z.xml\"\n0 LOAD_FX file=\"a.xml\"\n");
  ASSERT_NE(engine_.FindInstance(0), nullptr);
  EXPECT_EQ(ProbeOf(engine_, 0).tag, "z");
  EXPECT_EQ(engine_.FindInstance(1), nullptr);  // a.xml lived in the removed `effects`
  EXPECT_EQ(engine_.Assets().Current().Path(), dir_.string());
  EXPECT_EQ(std::filesystem::current_path().string(), cwd);
}

TEST_F(ReplayTest, IdsFollowSuccessfulLoadsOnly) {
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "0 LOAD_FX file=\"broken.xml\"\n"
      "0 LOAD_FX file=\"c.xml\"\n"
      "0.1 PLACE_ON_LAYER layer=2 id=1\n");
  Pass();
  Pass();
  ASSERT_NE(Current(2), nullptr);
  EXPECT_EQ(static_cast<ProbeFx&>(*Current(2)->fx).tag, "c");
  EXPECT_EQ(engine_.FindInstance(2), nullptr);
}

TEST_F(ReplayTest, EveryRecordReachesItsTarget) {
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "0.1 PLACE_ON_LAYER layer=0 id=0\n"
      "0.1 FX_SPEED id=0 speed=0.5\n"
      "0.1 FX_BLEND_MODE id=0 mode=3\n"
      "0.1 FILTER_OPACITY id=0 opacity=0.25\n"
      "0.1 FX_COMMAND id=0 name=\"A\"\n"      // the definition's command, found without case
      "0.1 FX_COMMAND id=0 name=\"nothing\"\n"
      "0.1 FX_OBJECT_VARIABLE id=0 class=-1 index=258 var=2 value=float:0.75\n"
      "0.1 CHANGE_FILTER id=0 file=\"probe.xml\"\n"
      "0.1 FILTER_VARIABLE id=0 var=1 value=float:2\n"
      "0.1 FILTER_COMMAND id=0 name=\"go\"\n"
      // Records naming an id that never loaded have no effect.
      "0.1 FX_SPEED id=5 speed=9\n"
      "0.1 FILTER_OPACITY id=5 opacity=9\n"
      "0.1 FX_BLEND_MODE id=5 mode=9\n"
      "0.1 FX_OBJECT_VARIABLE id=5 class=0 index=0 var=0 value=int:1\n"
      "0.1 WAVE_LEVELS levels=0,51,102,153,204,255\n"
      "0.1 LOAD_FX file=\"b.xml\"\n"  // loaded by the preload: nothing more happens here
      "5 REMOVE_FX id=0\n");
  EXPECT_EQ(engine_.FindInstance(1)->fx->Loaded, true);
  Pass();
  Pass();
  FxInstance* instance = engine_.FindInstance(0);
  ProbeFx& fx = static_cast<ProbeFx&>(*instance->fx);
  EXPECT_EQ(fx.Speed, 0.5f);
  EXPECT_EQ(fx.BlendMode, 3);
  EXPECT_EQ(fx.verbs, std::vector<std::string>{"SetTime"});
  ASSERT_EQ(fx.variables.size(), 1u);
  EXPECT_EQ(fx.variables[0].classIndex, -1);
  EXPECT_EQ(fx.variables[0].index, 258);
  EXPECT_EQ(fx.variables[0].variable, 2);
  float value;
  std::memcpy(&value, fx.variables[0].bytes, 4);
  EXPECT_EQ(value, 0.75f);
  // The opacity went to the plain filter, which CHANGE_FILTER then replaced.
  ProbeFilter& filter = static_cast<ProbeFilter&>(*instance->filter);
  EXPECT_EQ(filter.Opacity, 1.0f);
  EXPECT_EQ(filter.variables, (std::vector<std::pair<int, float>>{{1, 2.0f}}));
  EXPECT_EQ(filter.FadeSpeed, -kFilterFadeSpeed);  // "go" runs the FadeOut verb
  // Byte b is the level b / 255, to float precision; 255 is exactly 1.
  const int bytes[6] = {0, 51, 102, 153, 204, 255};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(engine_.MusicLevels()[i], bytes[i] / 255.0, 2e-7) << i;
  EXPECT_EQ(engine_.MusicLevels()[5], 1.0f);
  EXPECT_EQ(engine_.Layers().Instances().size(), 2u);
}

TEST_F(ReplayTest, UnknownTypesAreLoggedAndSkippedInStep) {
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "0.1 UNKNOWN type=3\n"
      "0.1 UNKNOWN type=200\n"
      "0.1 PLACE_ON_LAYER layer=4 id=0\n");
  LogCaptureBegin();
  Pass();
  EXPECT_TRUE(Pass());
  EXPECT_EQ(LogCaptureEnd(), "Incorrect Script Event (3)\nIncorrect Script Event (200)\n");
  EXPECT_EQ(Current(4), engine_.FindInstance(0));
}

TEST_F(ReplayTest, DamagedEndsStopTheReplay) {
  std::vector<uint8_t> complete;
  std::string error;
  ASSERT_TRUE(AssembleScript("0 LOAD_FX file=\"a.xml\"\n0.1 PLACE_ON_LAYER layer=0 id=0\n",
                             complete, error));
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
    const char* logged;  // the line that says where the replay ended
  };
  std::vector<uint8_t> longText = {FX_COMMAND, 0, 0, 0, 0, 0, 0, 0, 0};
  longText.insert(longText.end(), 512, 'x');
  longText.push_back(0);
  const Case cases[] = {
      // A FADE_OUT_LAYER record without its layer byte.
      {"cut payload", {5, 0, 0, 0, 0},
       "WAR: Script show.rvs ends in a damaged record at offset 21 (cut inside its FADE_OUT_LAYER)\n"},
      {"cut header", {5, 0, 0},
       "WAR: Script show.rvs ends in a damaged record at offset 21 (cut inside its header)\n"},
      {"negative time", {5, 0, 0, 0x80, 0xBF, 0},
       "WAR: Script show.rvs ends in a damaged record at offset 21 (time -1)\n"},
      {"NaN time", {5, 0, 0, 0xC0, 0x7F, 0},
       "WAR: Script show.rvs ends in a damaged record at offset 21 (time nan)\n"},
      {"text too long", longText,
       "ERR: Invalid script record at offset 21: text longer than 511 characters\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = complete;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    WriteScript(bytes);
    Engine engine(Context());
    engine.Init(8, DisplayMode());
    PerformanceScript script;
    PlayerOptions options;
    options.fps = 4;
    ASSERT_TRUE(script.Open(engine, options));
    script.Start();
    LogCaptureBegin();
    bool ended = false;
    int passes = 0;
    while (!ended && passes < 10) {
      ended = script.Step();
      engine.Update(engine.Clock());
      ++passes;
    }
    std::string log = LogCaptureEnd();
    EXPECT_TRUE(ended);
    EXPECT_EQ(passes, 2);
    // The complete records were applied; the damaged one was not.
    EXPECT_NE(engine.Layers().Slot(0).current, nullptr);
    EXPECT_EQ(log, c.logged);
    script.Stop();
    engine.Shutdown();
  }
}

TEST_F(ReplayTest, EmptyScriptEndsInTheFirstPass) {
  Begin("");
  EXPECT_TRUE(Pass());
}

TEST_F(ReplayTest, ConfigurationChoosesScriptMusicAndClock) {
  WriteBytes("Rivet.rvs", {});
  // No Rivet.xml: the fallback script, no music, real-time clock.
  {
    Engine engine(Context());
    engine.Init(8, DisplayMode());
    PerformanceScript script;
    ASSERT_TRUE(script.Open(engine, PlayerOptions()));
    EXPECT_EQ(script.ScriptPath(), "Rivet.rvs");
    EXPECT_EQ(script.MusicFile(), "");
    EXPECT_FALSE(engine.UsesRecordedClock());
    engine.Shutdown();
  }
  struct Case {
    std::string settings;
    bool opens;
    std::string music;
    bool recorded;
    float firstStep;
    bool overlay;
  };
  const Case cases[] = {
      {"<script>show.rvs</script><music>m.ogg</music><fps>1</fps>", true, "m.ogg", false, 0, true},
      // A video file wins over the music; its rate is avifps.
      {"<script>show.rvs</script><music>m.ogg</music><avi>o.avi</avi><avifps>50</avifps>", true, "",
       true, 0.02f, false},
      {"<script>show.rvs</script><avi>o.avi</avi>", true, "", true, 0.04f, false},
      {"<script>missing.rvs</script><fps>1</fps>", false, "", false, 0, false},
      {"<music>m.ogg</music>", false, "", false, 0, false},
  };
  WriteBytes("show.rvs", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    Write("Rivet.xml", "<rivet>" + c.settings + "</rivet>");
    Engine engine(Context());
    engine.Init(8, DisplayMode());
    PerformanceScript script;
    LogCaptureBegin();
    EXPECT_EQ(script.Open(engine, PlayerOptions()), c.opens);
    LogCaptureEnd();
    EXPECT_EQ(script.MusicFile(), c.music);
    EXPECT_EQ(engine.Output().OverlayShown(), c.overlay);
    EXPECT_EQ(engine.UsesRecordedClock(), c.recorded);
    if (c.recorded) {
      engine.Reset();
      engine.Update(engine.Clock());
      EXPECT_EQ(engine.Clock(), c.firstStep);
    }
    engine.Shutdown();
    // The next case records into the same file, which would otherwise be kept.
    std::filesystem::remove(dir_ / "o.avi");
  }
}

}  // namespace

// The effect files of the shader filters that CHANGE_FILTER records name are translated during
// the preload, before the clock starts, so that loading such a filter at its record finds its
// shaders compiled. Nothing else is loaded early: the filter still loads at its record.
TEST_F(ReplayTest, PreloadTranslatesTheShadersOfTheFiltersTheScriptWillLoad) {
  Write("filters/tinted.xml",
        "<filter filterclass=\"FilterShader\"><name>Tinted</name><shader>tint.fx</shader></filter>");
  Write("filters/tint.fx",
        "float4 Tint(float2 uv : TEXCOORD0) : COLOR0 { return float4(uv, 0.25, 1); }\n"
        "technique T { pass P { PixelShader = compile ps_2_0 Tint(); } }\n");
  gfx::hlsl::ClearCompileCache();
  gfx::hlsl::SetShaderDiskCache("");  // every translation counts as one compile
  const int before = gfx::hlsl::CompileCount();
  Begin(
      "0 LOAD_FX file=\"a.xml\"\n"
      "0.1 PLACE_ON_LAYER layer=0 id=0\n"
      "3 CHANGE_FILTER id=0 file=\"tinted.xml\"\n"
      "4 CHANGE_FILTER id=0 file=\"tinted.xml\"\n"  // one translation for both records
      "5 REMOVE_FX id=0\n");
  EXPECT_EQ(gfx::hlsl::CompileCount(), before + 1);
  ASSERT_NE(engine_.FindInstance(0), nullptr);
  EXPECT_EQ(engine_.FindInstance(0)->filter->Name, std::nullopt);  // not loaded yet
  gfx::hlsl::SetShaderDiskCache(gfx::DefaultShaderCacheDirectory());
}
