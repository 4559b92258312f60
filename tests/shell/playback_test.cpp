// Driving a replay in its window, in this process under the X server the suite runs on: keys
// and window events are put on SDL's event queue (or sent through the X server) after chosen
// frames, and what they did is read back from the frames written, the window's pixels and the
// sound device's output (SDL's disk driver).

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "common/asset_resolver.h"
#include "common/quit.h"
#include "install_paths.h"
#include "player/engine.h"
#include "player/player.h"
#include "player/playback_control.h"
#include "player/script_text.h"
#include "render/frame_dump.h"
#include "shell/app_shell.h"
#include "shell/sound.h"
#include "video/avi_reader.h"
#include "x11_close_request.h"

namespace {

namespace fs = std::filesystem;

void PushKey(SDL_Keycode key) { PushKey(TheAppShell().Window(), key); }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<float> ReadRawStereo(const std::string& path) {
  std::vector<float> samples;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    float frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1) samples.insert(samples.end(), frame, frame + 2);
    std::fclose(f);
  }
  return samples;
}

class PlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!DisplayAvailable(&reason)) GTEST_SKIP() << "no display to open a window on: " << reason;
    dir_ = MakeTempDirectory();
    QuitRequested = 0;
    SoundConfigure("", 100, false);
  }
  void TearDown() override {
    TheAppShell().Configure(ShellSettings{});
    SoundConfigure("", 100, false);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    QuitRequested = 0;
    if (!dir_.empty() && !getenv("KEEP_TEST_FILES")) fs::remove_all(dir_);
  }

  // A performance of one white FXColor layer lasting `seconds`, in dir_/show.
  fs::path WhiteShow(int seconds, const std::string& music = "") {
    const fs::path show = dir_ / "show";
    fs::create_directories(show / "effects");
    std::ofstream(show / "Rivet.xml") << "<rivet><script>show.rvs</script>"
                                      << (music.empty() ? "" : "<music>" + music + "</music>")
                                      << "</rivet>";
    std::ofstream(show / "effects" / "white.xml")
        << "<layer><effect fxclass=\"FXColor\"/></layer>";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(AssembleScript("0 LOAD_FX file=\"white.xml\"\n0 PLACE_ON_LAYER layer=0 id=0\n" +
                                   std::to_string(seconds) + " FADE_OUT_LAYER layer=0\n",
                               bytes, error))
        << error;
    std::ofstream(show / "show.rvs", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return show;
  }

  // Runs the performance in a window as the program does, calling `afterFrame`.
  int Run(PlayerOptions options, const fs::path& show, FrameDump* dump,
          const std::function<void(Engine&, long)>& afterFrame) {
    options.directory = show.string();
    if (options.rangeFps == 0) options.rangeFps = options.fps > 0 ? options.fps : 25;
    TheAppShell().Configure(ShellSettings{});
    QuitRequested = 0;
    const AssetResolver assets(options.directory);
    return RunPerformance(options, assets, dump, nullptr, afterFrame);
  }

  fs::path dir_;
};

// One table of key -> effect on the replay, each pressed after the second frame of its own run.
TEST_F(PlaybackTest, KeysTable) {
  const fs::path show = WhiteShow(600);
  struct Case {
    SDL_Keycode key;
    std::function<bool(Engine&)> effect;
    const char* what;
  };
  const std::vector<Case> cases = {
      {SDLK_9, [](Engine&) { return SoundVolume() == 50 - kVolumeStep; }, "volume down"},
      {SDLK_0, [](Engine&) { return SoundVolume() == 50 + kVolumeStep; }, "volume up"},
      {SDLK_m, [](Engine&) { return SoundMuted(); }, "mute"},
      {SDLK_o, [](Engine& engine) { return engine.Output().OverlayShown(); }, "overlay on"},
      {SDLK_s,
       [&show](Engine&) {
         for (const auto& entry : fs::directory_iterator(show))
           if (entry.path().extension() == ".png") return true;
         return false;
       },
       "frame saved"},
      {SDLK_f, [](Engine&) { return TheAppShell().FullScreen(); }, "full screen"},
      {SDLK_SPACE, [](Engine& engine) { return engine.Timer().Paused(); }, "pause"},
      {SDLK_p, [](Engine& engine) { return engine.Timer().Paused(); }, "pause"},
  };
  for (const Case& test : cases) {
    SoundConfigure("", 50, false);
    bool effect = false;
    PlayerOptions options;
    const int status = Run(options, show, nullptr, [&](Engine& engine, long passes) {
      if (passes == 2) PushKey(test.key);
      if (passes >= 4 || engine.Timer().Paused()) {
        effect = test.effect(engine);
        QuitRequested = 1;
      }
    });
    EXPECT_EQ(status, 0) << test.what;
    EXPECT_TRUE(effect) << test.what;
  }
  // q ends the run as Escape does.
  long frames = 0;
  EXPECT_EQ(Run(PlayerOptions(), show, nullptr,
                [&](Engine&, long passes) {
                  frames = passes;
                  if (passes == 2) PushKey(SDLK_q);
                  if (passes > 50) QuitRequested = 1;
                }),
            0);
  EXPECT_LE(frames, 4);
}

// A seek shows the frame a run started at the new moment shows (the random access of --from,
// warm-up included): the demo on the fixed-step clock. A key pressed while a frame is shown is
// taken when the next one has been drawn.
TEST_F(PlaybackTest, SeekLandsOnTheFrameARunFromThereShows) {
  const fs::path demo = fs::path(FERROWANE_DATA_DIR) / "demo";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  PlayerOptions options;
  options.fps = 25;
  options.frames = 4;
  FrameDump seeking;
  ASSERT_TRUE(seeking.Open((dir_ / "seeking").string()));
  ASSERT_EQ(Run(options, demo, &seeking,
                [](Engine&, long passes) {
                  if (passes == 2) PushKey(SDLK_RIGHT);
                }),
            0);
  seeking.Close();
  // Taken after the third frame, frame 2 at 0.08 s: the seek goes to 5.08 s, frame 127.
  options.frames = 1;
  options.range.first = 127;
  FrameDump fromThere;
  ASSERT_TRUE(fromThere.Open((dir_ / "from").string()));
  fromThere.SetFirstNumber(127);
  ASSERT_EQ(Run(options, demo, &fromThere, {}), 0);
  fromThere.Close();
  const auto sought = ReadBytes(dir_ / "seeking" / "frame_000003.png");
  const auto expected = ReadBytes(dir_ / "from" / "frame_000127.png");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(sought, expected);
  EXPECT_NE(ReadBytes(dir_ / "seeking" / "frame_000002.png"), expected);
  // Home goes back to frame 0.
  FrameDump home;
  ASSERT_TRUE(home.Open((dir_ / "home").string()));
  options.range.first = 0;
  options.frames = 4;
  ASSERT_EQ(Run(options, demo, &home,
                [](Engine&, long passes) {
                  if (passes == 2) PushKey(SDLK_HOME);
                }),
            0);
  home.Close();
  EXPECT_EQ(ReadBytes(dir_ / "home" / "frame_000003.png"),
            ReadBytes(dir_ / "home" / "frame_000000.png"));
}

// Pause holds the clock and the music together; resume goes on from the same moment, in step;
// a seek takes the music to the clock's new moment. The music is a ramp, so each sample the device played names the moment of the music it came
// from.
TEST_F(PlaybackTest, PauseAndSeekKeepTheMusicWithTheClock) {
  const double kLength = 20.0;
  std::vector<int16_t> ramp(static_cast<size_t>(kLength * kSoundRate));
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = static_cast<int16_t>(1 + i * 32000 / ramp.size());
  const fs::path show = WhiteShow(600, "ramp.wav");
  ASSERT_TRUE(WriteWav((show / "ramp.wav").string(), kSoundRate, 1, ramp));
  const std::string raw = (dir_ / "heard.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  auto musicAt = [&](float sample) {
    return static_cast<double>(sample) * 32768.0 / 32000.0 * kLength;
  };

  double pausedClock = -1.0, clockAfter = -1.0, resumedClock = -1.0, soughtClock = -1.0;
  int64_t pausedFrom = 0, pausedTo = 0, resumedAt = 0, soughtAt = 0;
  bool clockHeld = true, pausePressed = false;
  std::chrono::steady_clock::time_point pausedSince;
  const int status = Run(PlayerOptions(), show, nullptr, [&](Engine& engine, long passes) {
    if (passes > 20000) QuitRequested = 1;  // never paused or never resumed
    const auto wall = std::chrono::steady_clock::now();
    if (!engine.Timer().Paused()) {
      if (!pausePressed && engine.Clock() > 1.0f) {
        PushKey(SDLK_SPACE);
        pausePressed = true;
      }
      if (resumedClock >= 0.0 && engine.Clock() > resumedClock + 1.0f && clockAfter < 0.0) {
        clockAfter = engine.Clock();
        resumedAt = SoundFramesRequested();
        PushKey(SDLK_RIGHT);
      }
      if (clockAfter > 0.0 && engine.Clock() > clockAfter + 5.5f) {
        soughtClock = engine.Clock();
        soughtAt = SoundFramesRequested();
        QuitRequested = 1;
      }
      return;
    }
    if (pausedClock < 0.0) {
      pausedClock = engine.Clock();
      pausedSince = wall;
      pausedFrom = SoundFramesRequested();
    }
    clockHeld = clockHeld && engine.Clock() == static_cast<float>(pausedClock);
    if (std::chrono::duration<double>(wall - pausedSince).count() > 1.0 && resumedClock < 0.0) {
      pausedTo = SoundFramesRequested();
      resumedClock = pausedClock;
      PushKey(SDLK_SPACE);
    }
    (void)passes;
  });
  EXPECT_EQ(status, 0);
  ASSERT_GT(pausedClock, 1.0);
  EXPECT_TRUE(clockHeld);
  EXPECT_GT(clockAfter, pausedClock + 1.0);
  const std::vector<float> heard = ReadRawStereo(raw);
  const int64_t frames = static_cast<int64_t>(heard.size() / 2);
  const int buffer = 4096;  // the device's buffers asked for ahead, with room
  ASSERT_GT(frames, resumedAt);
  // Silence while paused, after the buffers queued before the key.
  double loudest = 0.0;
  for (int64_t i = pausedFrom + buffer; i < pausedTo; ++i)
    loudest = std::max(loudest, std::fabs(static_cast<double>(heard[2 * i])));
  EXPECT_EQ(loudest, 0.0);
  // Shortly before the pause and at the end (the driver may not have written the very last
  // buffer), the music is that of the clock's moment.
  const double before = musicAt(heard[2 * (pausedFrom - buffer)]);
  EXPECT_NEAR(before, pausedClock - static_cast<double>(buffer) / kSoundRate, 0.1);
  const double after = musicAt(heard[2 * (resumedAt - 1)]);
  EXPECT_NEAR(after, clockAfter, 0.1);
  ASSERT_GT(soughtClock, clockAfter + 5.0) << "the seek did not happen";
  EXPECT_LT(soughtClock, clockAfter + 5.0 + 1.0);
  const double sought = musicAt(heard[2 * (std::min(frames, soughtAt) - 1)]);
  EXPECT_NEAR(sought, soughtClock, 0.1);
}

// --loop starts the performance again at its end, its music from the beginning too; without it
// the run ends there.
TEST_F(PlaybackTest, LoopStartsAgainAtTheEnd) {
  std::vector<int16_t> ramp(static_cast<size_t>(4 * kSoundRate));
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(1 + i * 8000 / kSoundRate);
  const fs::path show = WhiteShow(1, "ramp.wav");
  ASSERT_TRUE(WriteWav((show / "ramp.wav").string(), kSoundRate, 1, ramp));
  const std::string raw = (dir_ / "heard.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  for (bool loop : {false, true}) {
    PlayerOptions options;
    options.loop = loop;
    options.fps = 25;
    long looped = 0;
    int64_t loopedAt = 0;
    float last = 0.0f;
    EXPECT_EQ(Run(options, show, nullptr,
                  [&](Engine& engine, long passes) {
                    if (engine.Clock() < last && looped == 0) {
                      looped = passes;
                      loopedAt = SoundFramesRequested();
                    }
                    last = engine.Clock();
                    // Long enough for the device to play some of the music again.
                    if (looped > 0 && SoundFramesRequested() > loopedAt + 8192) QuitRequested = 1;
                    if (passes > 100000) QuitRequested = 1;
                  }),
              0);
    if (loop) {
      // The script's last record, at 1 s, is due at frame 26 (records fire once the clock is
      // past them), the 27th frame shown: the 28th is frame 0 again.
      EXPECT_EQ(looped, 28);
      // The music's last moment heard (in seconds) is close to its beginning again.
      const std::vector<float> heard = ReadRawStereo(raw);
      int64_t end = static_cast<int64_t>(heard.size() / 2) - 1;
      while (end > loopedAt && heard[2 * end] == 0.0f) --end;
      ASSERT_GT(end, loopedAt) << "no music after the loop";
      EXPECT_LT(heard[2 * end] * 32768.0f / 8000.0f, 0.5f);
    } else {
      EXPECT_EQ(looped, 0);
      EXPECT_LT(last, 1.2f);
    }
  }
}

// The close button ends a run as Escape does: a video being recorded is finalised, status 0.
TEST_F(PlaybackTest, CloseButtonFinalisesTheRecording) {
  const fs::path show = WhiteShow(600);
  PlayerOptions options;
  options.renderFile = (dir_ / "closed.avi").string();
  options.overwrite = OverwritePolicy::kAlways;
  options.quiet = true;
  long frames = 0;
  const int status = Run(options, show, nullptr, [&](Engine&, long passes) {
    frames = passes;
    if (passes == 5) SendCloseRequest(TheAppShell().Window());
    if (passes > 2000) QuitRequested = 1;  // the close request never arrived
  });
  EXPECT_EQ(status, 0);
  EXPECT_LT(frames, 2000);
  AviReader reader;
  ASSERT_TRUE(reader.Open(options.renderFile.c_str(), 0)) << "the video was not finalised";
  EXPECT_EQ(reader.FrameCount(), frames);
}

// A resized window shows the whole picture as large as fits, its 4:3 shape kept, centred
// between black bars.
TEST_F(PlaybackTest, ResizedWindowKeepsFourByThreeBetweenBlackBars) {
  const fs::path show = WhiteShow(600);
  struct Size {
    int width, height;
    int x0, y0, x1, y1;  // the picture's rectangle, right and bottom exclusive
  };
  // 1000 x 400: 533 x 400 from x = 233; 500 x 600: 500 x 375 from y = 112.
  const Size sizes[] = {{1000, 400, 233, 0, 766, 400}, {500, 600, 0, 112, 500, 487}};
  for (const Size& size : sizes) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    int settled = 0;
    Run(PlayerOptions(), show, nullptr, [&](Engine& engine, long passes) {
      SDL_Window* window = TheAppShell().Window();
      if (passes == 1) {
        // Within the screen, where the X server can read all of it back.
        SDL_SetWindowPosition(window, 0, 0);
        SDL_SetWindowSize(window, size.width, size.height);
      }
      // The white layer has faded in; the window has taken its new size a few frames ago.
      int w = 0, h = 0;
      SDL_GetWindowSize(window, &w, &h);
      settled = (w == size.width && h == size.height) ? settled + 1 : 0;
      if (engine.Clock() > 0.6f && settled > 3) {
        ReadWindowPixels(window, &width, &height, &pixels);
        QuitRequested = 1;
      }
      if (passes > 3000) QuitRequested = 1;
    });
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // One pixel of slack at each edge of the picture, where the scaling filter blends.
        const bool nearEdge = std::abs(x - size.x0) <= 1 || std::abs(x - size.x1) <= 1 ||
                              std::abs(y - size.y0) <= 1 || std::abs(y - size.y1) <= 1;
        if (nearEdge) continue;
        const bool inside = x >= size.x0 && x < size.x1 && y >= size.y0 && y < size.y1;
        wrong += pixels[static_cast<size_t>(y) * width + x] != (inside ? 0xFFFFFFu : 0u);
      }
    }
    EXPECT_EQ(wrong, 0) << size.width << "x" << size.height;
  }
}

TEST(PlayTimeTest, MinutesBelowAnHourHoursFromThere) {
  EXPECT_EQ(FormatPlayTime(0.0), "0:00");
  EXPECT_EQ(FormatPlayTime(754.9), "12:34");
  EXPECT_EQ(FormatPlayTime(4200.0), "1:10:00");
  EXPECT_EQ(FormatPlayTime(-3.0), "0:00");
}

}  // namespace
