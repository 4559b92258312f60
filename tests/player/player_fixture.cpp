/*
 * Provides the shared fixtures for the player tests: probe FX and filter classes that record what
 * the engine does to them, a per-test temporary performance directory seeded with definitions, and
 * a runner for the player program. PerformanceDirectory::SetUp wipes and recreates the directory,
 * registers the probe classes, writes the definitions and initialises constants and resources.
 * TearDown undoes these in reverse order and deletes the directory. Probe destructors append to
 * PlayerEvents, which SetUp clears so each test sees only its own events.
 */
#include "player/player_fixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "filters/filter_factory.h"
#include "fx/fx_factory.h"
#include "player/engine.h"
#include "player/script_text.h"
#include "render/shader_constants.h"

namespace fs = std::filesystem;

// A function-local static, so it outlives every test and must be cleared by SetUp.
std::vector<std::string>& PlayerEvents() {
  static std::vector<std::string> events;
  return events;
}

ProbeFx::~ProbeFx() { PlayerEvents().push_back("fx " + tag + " destroyed"); }

// The tag is the name of the definition's first command, or empty when it has none. The result is
// the base class's Loaded flag after its own load.
bool ProbeFx::Load(const XmlElement* element) {
  FX::Load(element);
  tag = Commands.empty() ? "" : Commands.front().Name;
  return Loaded;
}

void ProbeFx::Reset() {
  FX::Reset();
  ++resets;
}

void ProbeFx::Update(const UpdateContext& context) {
  FX::Update(context);
  updates.push_back(context.dt);
  levels.push_back(context.musicLevels);
}

void ProbeFx::ExecuteCommand(const Command& command) {
  FX::ExecuteCommand(command);
  verbs.push_back(command.Verb);
}

// Exactly four bytes are copied, which the tests read back as a float or an int.
void ProbeFx::SetVariable(int classIndex, int index, int variable, const void* value) {
  Variable v{classIndex, index, variable, {}};
  std::memcpy(v.bytes, value, 4);
  variables.push_back(v);
}

ProbeFilter::~ProbeFilter() { PlayerEvents().push_back("filter " + Name.value_or("") + " destroyed"); }

void ProbeFilter::SetVariable(int index, const void* value) {
  float f;
  std::memcpy(&f, value, sizeof f);
  variables.emplace_back(index, f);
}

// The name joins the process id and the test name, so separate test processes and separate tests
// never share a directory.
PerformanceDirectory::PerformanceDirectory()
    : dir_(fs::temp_directory_path() /
           ("ferrowane_player_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

void PerformanceDirectory::SetUp() {
  // Removing first drops leftovers from an earlier run that had the same process id and test name.
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "effects");
  fs::create_directories(dir_ / "filters");
  RegisterFxClass("FXProbe", [] { return std::make_unique<ProbeFx>(); });
  RegisterFilterClass("FilterProbe", [] { return std::make_unique<ProbeFilter>(); });
  // Definitions: a probe FX tagged by its first command, one with an unknown class.
  for (const char* tag : {"a", "b", "c"}) {
    // For example, effects/b.xml gets a first command named "b", which ProbeFx::Load takes as its
    // tag.
    Write(std::string("effects/") + tag + ".xml",
          std::string("<layer><effect fxclass=\"FXProbe\"><commands><command><name>") + tag +
              "</name><command>SetTime</command><arg>1.5</arg></command></commands></effect>"
              "</layer>");
  }
  // FXMissing is never registered, so this definition cannot load and the replay tests expect it
  // to get no id.
  Write("effects/broken.xml", "<layer><effect fxclass=\"FXMissing\"/></layer>");
  Write("filters/probe.xml",
        "<filter filterclass=\"FilterProbe\"><name>probe</name><commands><command><name>Go"
        "</name><command>FadeOut</command></command></commands></filter>");
  constants_.Init();
  resources_.Init();
  PlayerEvents().clear();
}

// Runs in the reverse order of SetUp.
void PerformanceDirectory::TearDown() {
  resources_.Shutdown();
  constants_.Release();
  UnregisterFxClass("FXProbe");
  UnregisterFilterClass("FilterProbe");
  fs::remove_all(dir_);
}

EngineContext PerformanceDirectory::Context() {
  EngineContext context;
  context.resources = &resources_;
  // Assets resolve against the temporary directory, so a relative name like "a.xml" is looked up
  // there.
  context.assets = AssetResolver(dir_.string());
  return context;
}

void PerformanceDirectory::Write(const std::string& relative, const std::string& content) {
  fs::path path = dir_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void PerformanceDirectory::WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes) {
  fs::path path = dir_ / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void PerformanceDirectory::WriteScript(const std::vector<uint8_t>& bytes) {
  WriteBytes("show.rvs", bytes);
  Write("Rivet.xml", "<rivet><script>show.rvs</script></rivet>");
}

ProbeFx& PerformanceDirectory::ProbeOf(Engine& engine, int32_t id) {
  FxInstance* instance = engine.FindInstance(id);
  EXPECT_NE(instance, nullptr) << "no instance " << id;
  return static_cast<ProbeFx&>(*instance->fx);
}

void PlayerProgramRun::WriteShow(const std::string& script) {
  // The demo data sits two directories above FERROWANE_TEST_DATA, under data/demo.
  const fs::path demo =
      fs::path(FERROWANE_TEST_DATA).parent_path().parent_path() / "data" / "demo";
  fs::remove_all(dir_ / "effects");
  fs::copy(demo / "effects", dir_ / "effects", fs::copy_options::recursive);
  Write("Rivet.xml", "<rivet><script>show.rvs</script><avifps>10</avifps></rivet>");
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(AssembleScript(script, bytes, error)) << error;
  WriteBytes("show.rvs", bytes);
}

// Stderr goes to a file and is read back only when said is given. A run ended by a signal returns
// -1 rather than an exit code.
int PlayerProgramRun::Run(const std::string& options, std::string* said) {
  const fs::path err = dir_ / "stderr.txt";
  const std::string command =
      std::string(FERROWANE_BINARY_DIR) + "/ferrowane --headless --quiet " + options + " --log " +
      (dir_ / "run.log").string() + " " + dir_.string() + " 2>" + err.string();
  const int status = std::system(command.c_str());
  if (said) {
    std::ifstream in(err);
    *said = std::string((std::istreambuf_iterator<char>(in)), {});
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
