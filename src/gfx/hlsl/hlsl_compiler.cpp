#include "gfx/hlsl/hlsl_compiler.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "gfx/hlsl/glsl_translator.h"

namespace gfx::hlsl {

namespace {

bool isolation = true;
int compileCount = 0;

// Bump when the translation changes, so that programs cached by an older build are not used.
constexpr const char* kTranslatorVersion = "ferrowane-hlsl-2";

std::string DefaultDiskCacheDirectory() {
  if (const char* explicitDirectory = std::getenv("FERROWANE_SHADER_CACHE"))
    return explicitDirectory;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::string(xdg) + "/ferrowane/shaders";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.cache/ferrowane/shaders";
  return "";
}

std::string& DiskCacheDirectory() {
  static std::string directory = DefaultDiskCacheDirectory();
  return directory;
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

struct CacheEntry {
  TranslateResult result;
};

std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> cache;
  return cache;
}

void AppendString(std::string* out, const std::string& s) {
  uint64_t size = s.size();
  out->append(reinterpret_cast<const char*>(&size), sizeof(size));
  out->append(s);
}

bool ReadString(const std::string& in, size_t* pos, std::string* s) {
  uint64_t size = 0;
  if (*pos + sizeof(size) > in.size()) return false;
  std::memcpy(&size, in.data() + *pos, sizeof(size));
  *pos += sizeof(size);
  if (*pos + size > in.size()) return false;
  *s = in.substr(*pos, size);
  *pos += size;
  return true;
}

std::string Serialise(const TranslateResult& r) {
  std::string out;
  out += r.ok ? '1' : '0';
  out += r.writesPointSize ? '1' : '0';
  AppendString(&out, std::to_string(r.errorLine));
  AppendString(&out, r.glsl);
  AppendString(&out, r.error);
  std::string varyings;
  for (const std::string& v : r.varyings) varyings += v + '\n';
  AppendString(&out, varyings);
  return out;
}

bool Deserialise(const std::string& in, TranslateResult* r) {
  if (in.size() < 2) return false;
  r->ok = in[0] == '1';
  r->writesPointSize = in[1] == '1';
  size_t pos = 2;
  std::string line;
  if (!ReadString(in, &pos, &line) || !ReadString(in, &pos, &r->glsl) ||
      !ReadString(in, &pos, &r->error))
    return false;
  std::string varyings;
  if (!ReadString(in, &pos, &varyings)) return false;
  std::istringstream lines(varyings);
  for (std::string v; std::getline(lines, v);) r->varyings.push_back(v);
  r->errorLine = std::atoi(line.c_str());
  return pos == in.size();
}

// Runs the back end in a child process so that a crash or a hang of the compiler fails this
// shader only. glslang 12 aborts on a few valid inputs (the noise() intrinsic, for one).
TranslateResult TranslateIsolated(const std::string& hlsl, const std::string& entry, int major,
                                  const CompiledProgram& layout) {
  InitializeTranslator();
  int fds[2];
  if (pipe(fds) != 0) return TranslateHlslToGlsl(hlsl, entry, major, layout);
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return TranslateHlslToGlsl(hlsl, entry, major, layout);
  }
  if (child == 0) {
    close(fds[0]);
    std::string data = Serialise(TranslateHlslToGlsl(hlsl, entry, major, layout));
    size_t written = 0;
    while (written < data.size()) {
      ssize_t n = write(fds[1], data.data() + written, data.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string data;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool timedOut = false;
  for (;;) {
    int remaining = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         deadline - std::chrono::steady_clock::now())
                                         .count());
    if (remaining <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, remaining);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = ready == 0;
      break;
    }
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  TranslateResult result;
  if (timedOut) {
    result.error = "the shader compiler did not finish";
  } else if (WIFSIGNALED(status)) {
    result.error = "the shader compiler crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  } else if (!Deserialise(data, &result)) {
    result = TranslateResult();
    result.error = "the shader compiler stopped without an answer";
  }
  return result;
}

std::filesystem::path DiskCachePath(const std::string& key) {
  char name[32];
  std::snprintf(name, sizeof(name), "%016llx.glslc", static_cast<unsigned long long>(Fnv1a(key)));
  return std::filesystem::path(DiskCacheDirectory()) / name;
}

// A file holds the whole key (so that a hash collision is a miss) and the serialised result.
bool ReadDiskCache(const std::string& key, TranslateResult* result) {
  if (DiskCacheDirectory().empty()) return false;
  std::ifstream in(DiskCachePath(key), std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t pos = 0;
  std::string storedKey, payload;
  if (!ReadString(data, &pos, &storedKey) || storedKey != key) return false;
  if (!ReadString(data, &pos, &payload)) return false;
  return Deserialise(payload, result) && result->ok;
}

void WriteDiskCache(const std::string& key, const TranslateResult& result) {
  if (DiskCacheDirectory().empty() || !result.ok) return;
  std::error_code ignored;
  std::filesystem::create_directories(DiskCacheDirectory(), ignored);
  std::string data;
  AppendString(&data, key);
  AppendString(&data, Serialise(result));
  std::filesystem::path path = DiskCachePath(key);
  std::filesystem::path temporary = path;
  temporary += "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    if (!out) return;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, ignored);
      return;
    }
  }
  // Renaming makes the entry appear whole to other processes.
  std::filesystem::rename(temporary, path, ignored);
  if (ignored) std::filesystem::remove(temporary, ignored);
}

}  // namespace

void SetShaderDiskCache(const std::string& directory) { DiskCacheDirectory() = directory; }

void SetCompileIsolation(bool enabled) { isolation = enabled; }
int CompileCount() { return compileCount; }
void ClearCompileCache() { Cache().clear(); }

bool CompileParsed(const ParsedSource& source, const CompileOptions& options,
                   CompiledProgram* program, CompileError* error) {
  std::string hlsl;
  CompiledProgram layout;
  if (!LowerToPlainHlsl(source, options, &hlsl, &layout, error)) return false;
  ShaderStage stage;
  int major = 0;
  ParseProfile(options.profile, &stage, &major);

  std::ostringstream key;
  key << kTranslatorVersion << '\n'
      << options.entry << '\n'
      << major << (stage == ShaderStage::Vertex ? "vs" : "ps") << '\n';
  for (const SamplerBinding& s : layout.samplers) key << s.name << '=' << s.stage << ';';
  key << '\n' << hlsl;
  auto found = Cache().find(key.str());
  TranslateResult result;
  if (found != Cache().end()) {
    result = found->second.result;
  } else if (ReadDiskCache(key.str(), &result)) {
    Cache()[key.str()] = CacheEntry{result};
  } else {
    ++compileCount;
    result = isolation ? TranslateIsolated(hlsl, options.entry, major, layout)
                       : TranslateHlslToGlsl(hlsl, options.entry, major, layout);
    Cache()[key.str()] = CacheEntry{result};
    WriteDiskCache(key.str(), result);
  }
  if (!result.ok) {
    // Without a line (a crash of the compiler), the entry point's line stands for the shader.
    const Function* entry = source.FindFunction(options.entry);
    int line = result.errorLine > 0 ? result.errorLine : (entry ? entry->line : 0);
    SourceLine where = source.source.Locate(line);
    error->file = where.file.empty() ? std::string("(generated)") : where.file;
    error->line = where.line;
    std::ostringstream message;
    message << error->file << "(" << error->line << "): " << result.error;
    error->message = message.str();
    return false;
  }
  *program = layout;
  program->glsl = result.glsl;
  program->writesPointSize = result.writesPointSize;
  program->varyings = result.varyings;
  return true;
}

bool CompileFile(const std::string& path, const std::string& entry, const std::string& profile,
                 CompiledProgram* program, CompileError* error,
                 const std::string& baseDirectory) {
  ParsedSource source;
  ParseError parseError;
  if (!ParseFile(path, &source, &parseError, baseDirectory)) {
    error->message = parseError.message;
    error->file = parseError.file;
    error->line = parseError.line;
    return false;
  }
  CompileOptions options;
  options.entry = entry;
  options.profile = profile;
  return CompileParsed(source, options, program, error);
}

}  // namespace gfx::hlsl
