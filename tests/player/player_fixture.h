#pragma once
// A performance directory in a temporary folder with test-double FX and filter classes
// registered in the factories, and shader constants and a resource manager for an Engine
// without a device. The working directory is not changed: everything goes through the folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filters/filter.h"
#include "fx/fx.h"
#include "player/engine.h"
#include "render/resource_manager.h"
#include "render/shader_constants.h"
#include "common/xml.h"

// Everything the doubles saw, in order ("fx 0 destroyed", "filter probe destroyed", ...).
std::vector<std::string>& PlayerEvents();

// An FX that records what the Engine and the script do to it. Its `tag` is the first command's
// name in its definition, so tests can tell instances apart.
class ProbeFx : public FX {
 public:
  ~ProbeFx() override;
  bool Load(const XmlElement* element) override;
  void Render(RenderContext&) override {}
  void Reset() override;
  void Update(const UpdateContext& context) override;
  void ExecuteCommand(const Command& command) override;
  void SetVariable(int classIndex, int index, int variable, const void* value) override;

  std::string tag;
  int resets = 0;
  std::vector<float> updates;
  std::vector<MusicLevelArray> levels;  // the music levels of each update
  std::vector<std::string> verbs;
  struct Variable {
    int classIndex, index, variable;
    uint8_t bytes[4];
  };
  std::vector<Variable> variables;
};

class ProbeFilter : public Filter {
 public:
  ~ProbeFilter() override;
  void SetVariable(int index, const void* value) override;
  std::vector<std::pair<int, float>> variables;  // index and the value read as a float
};

class PerformanceDirectory : public ::testing::Test {
 protected:
  // Names the directory (from the test's name), so members built after it can use Context().
  PerformanceDirectory();
  void SetUp() override;
  void TearDown() override;
  // Writes a file relative to the performance directory (folders are created).
  void Write(const std::string& relative, const std::string& content);
  void WriteBytes(const std::string& relative, const std::vector<uint8_t>& bytes);
  // Writes `bytes` as the script show.rvs and a Rivet.xml that names it.
  void WriteScript(const std::vector<uint8_t>& bytes);
  static ProbeFx& ProbeOf(class Engine& engine, int32_t id);
  // What an Engine of this performance works with: its folders, the constants and the manager.
  EngineContext Context();

  std::filesystem::path dir_;
  ShaderConstants constants_;
  ResourceManager resources_{nullptr, &constants_};
};

// The player program run on the performance directory, with the demo's effects copied in.
class PlayerProgramRun : public PerformanceDirectory {
 protected:
  // Writes a Rivet.xml at 10 frames per second naming show.rvs, assembled from `script`.
  void WriteShow(const std::string& script);
  // Runs the player headless and quiet with `options`; returns its exit status, its standard
  // error in `said`.
  int Run(const std::string& options, std::string* said = nullptr);
};
