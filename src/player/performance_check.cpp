#include "player/performance_check.h"

#include <string>
#include <vector>

#include "common/log.h"
#include "common/xml.h"
#include "filters/filter_factory.h"
#include "player/engine.h"
#include "player/performance_script.h"
#include "render/resource_manager.h"
#include "shell/music_stream.h"

namespace {

// The lines of `text` that report a failure or a warning, without their line ends.
std::vector<std::string> ProblemLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("ERR", 0) == 0 || line.rfind("WAR", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class Checker : public PreloadObserver {
 public:
  // Problems name each file by its full path, where a user finds it; the log lines quoted
  // name files as the performance does.
  Checker(FILE* out, AssetFolder root) : out_(out), root_(std::move(root)) {}

  void LoadingFx(const std::string&) override { LogCaptureBegin(); }

  void LoadedFx(const std::string& file, int32_t id) override {
    const std::vector<std::string> lines = ProblemLines(LogCaptureEnd());
    const std::string name = root_.Resolve("effects/" + file);
    if (id < 0) {
      Failed(name, "FX not loaded", lines);
      return;
    }
    ++fxLoaded;
    for (const std::string& line : lines) Problem(name, "FX loaded with a problem", line);
  }

  void FiltersNamed(const std::vector<std::string>& files) override { filters_ = files; }

  // Loads each filter the script names, as its CHANGE_FILTER record would.
  void CheckFilters(const AssetFolder& current, ResourceManager* resources) {
    if (filters_.empty()) return;
    const std::optional<AssetFolder> folder = current.Enter("filters");
    if (!folder) {
      Problem(current.Resolve("filters"), "folder missing",
              std::to_string(filters_.size()) + " filters are named by the script");
      return;
    }
    for (const std::string& file : filters_) {
      const std::string name = folder->Resolve(file);
      XmlDocument document;
      std::string reason;
      if (XmlLoadFile(folder->Resolve(file), document, &reason) != XmlLoadResult::kOk) {
        // The player quietly uses the plain filter instead: worth knowing before a show.
        Problem(name, "filter definition not read",
                reason.empty() ? "the file cannot be opened" : reason);
        continue;
      }
      LogCaptureBegin();
      std::unique_ptr<Filter> filter = LoadFilterFile(*folder, file.c_str(), resources);
      const std::vector<std::string> lines = ProblemLines(LogCaptureEnd());
      bool failed = false;
      for (const std::string& line : lines) failed = failed || line.rfind("ERR", 0) == 0;
      if (failed) {
        Failed(name, "filter not loaded (the plain filter would be used)", lines);
      } else {
        ++filtersLoaded;
        // Held until the resources are counted.
        loadedFilters_.push_back(std::move(filter));
        for (const std::string& line : lines) Problem(name, "filter loaded with a problem", line);
      }
    }
  }

  void CheckMusic(const AssetFolder& root, const std::string& music) {
    if (music.empty()) return;
    LogCaptureBegin();
    const bool played =
        MusicStream::CreateDetached(root.Resolve(music).c_str(), music.c_str()) != nullptr;
    const std::vector<std::string> lines = ProblemLines(LogCaptureEnd());
    if (played) {
      ++musicLoaded;
    } else {
      Failed(root.Resolve(music), "music not decoded", lines);
    }
  }

  // A file that did not load is one problem: its first log line says why; the lines that
  // follow it (the compiler's message, the loaders giving up in turn) are shown under it.
  void Failed(const std::string& file, const char* what, const std::vector<std::string>& lines) {
    Problem(file, what, lines.empty() ? "(nothing in the log)" : lines.front());
    for (size_t i = 1; i < lines.size(); ++i) std::fprintf(out_, "    %s\n", lines[i].c_str());
  }

  void Problem(const std::string& file, const char* what, const std::string& line) {
    std::fprintf(out_, "%s: %s: %s\n", file.c_str(), what, line.c_str());
    ++problems;
  }

  int fxLoaded = 0;
  int filtersLoaded = 0;
  int musicLoaded = 0;
  int problems = 0;

 private:
  FILE* out_;
  AssetFolder root_;
  std::vector<std::string> filters_;
  std::vector<std::unique_ptr<Filter>> loadedFilters_;
};

// Textures read from files (render targets and other created textures are not files).
int FileTextures(ResourceManager& resources) {
  int named = 0;
  for (TextureId id : resources.TextureIds()) {
    if (resources.FindTexture(id)->name) ++named;
  }
  return named;
}

}  // namespace

int CheckPerformance(Engine& engine, const PlayerOptions& options, FILE* out) {
  Checker checker(out, engine.Assets().Root());
  // The device's own effects and textures (post passes, overlay) are not the performance's.
  int texturesBefore = 0, shadersBefore = 0, materialsBefore = 0;
  if (ResourceManager* resources = engine.Resources()) {
    texturesBefore = FileTextures(*resources);
    shadersBefore = resources->ShaderCount();
    materialsBefore = resources->MaterialCount();
  }
  PerformanceScript script;
  if (!script.Open(engine, options)) {
    const std::string& path = script.ScriptPath();
    checker.Problem(engine.Assets().Root().Resolve(path.empty() ? "Rivet.xml" : path),
                    "script not opened",
                    path.empty() ? "no script is named in Rivet.xml" : "the file cannot be opened");
  } else {
    script.Preload(&checker);
    checker.CheckFilters(engine.Assets().Current(), engine.Resources());
    checker.CheckMusic(engine.Assets().Root(), script.MusicFile());
  }
  script.Stop();
  int textures = 0, shaders = 0, materials = 0;
  if (ResourceManager* resources = engine.Resources()) {
    textures = FileTextures(*resources) - texturesBefore;
    shaders = resources->ShaderCount() - shadersBefore;
    materials = resources->MaterialCount() - materialsBefore;
  }
  const int files =
      checker.fxLoaded + checker.filtersLoaded + checker.musicLoaded + textures + shaders + materials;
  std::fprintf(out,
               "check: %d files loaded (%d FX, %d filters, %d textures, %d shaders, %d materials, "
               "%d music), %d problems\n",
               files, checker.fxLoaded, checker.filtersLoaded, textures, shaders, materials,
               checker.musicLoaded, checker.problems);
  return checker.problems == 0 ? 0 : 1;
}
