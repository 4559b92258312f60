#include "gfx/hlsl/hlsl_compiler.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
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
  AppendString(&out, std::to_string(r.hlslToSpirvSeconds));
  AppendString(&out, std::to_string(r.spirvToGlslSeconds));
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
  std::string line, toSpirv, toGlsl;
  if (!ReadString(in, &pos, &line) || !ReadString(in, &pos, &toSpirv) ||
      !ReadString(in, &pos, &toGlsl) || !ReadString(in, &pos, &r->glsl) ||
      !ReadString(in, &pos, &r->error))
    return false;
  r->hlslToSpirvSeconds = std::atof(toSpirv.c_str());
  r->spirvToGlslSeconds = std::atof(toGlsl.c_str());
  std::string varyings;
  if (!ReadString(in, &pos, &varyings)) return false;
  std::istringstream lines(varyings);
  for (std::string v; std::getline(lines, v);) r->varyings.push_back(v);
  r->errorLine = std::atoi(line.c_str());
  return pos == in.size();
}

// A translation running in a child process, so that a crash or a hang of the compiler fails
// that shader only. glslang 12 aborts on a few valid inputs.
struct ChildTranslation {
  pid_t pid = -1;
  int fd = -1;
  std::string data;
  std::chrono::steady_clock::time_point deadline;
};

// Starts the child; false when no process could be made (the caller translates in-process).
bool StartChild(const std::string& hlsl, const std::string& entry, int major,
                const CompiledProgram& layout, ChildTranslation* child) {
  InitializeTranslator();
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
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
  child->pid = pid;
  child->fd = fds[0];
  child->data.clear();
  child->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  return true;
}

// Reads what is available; true when the child closed its end (or must be given up).
bool ReadChild(ChildTranslation* child) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(child->fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return false;
    if (n <= 0) return true;
    child->data.append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof(buffer)) return false;
  }
}

TranslateResult FinishChild(ChildTranslation* child, bool timedOut) {
  close(child->fd);
  if (timedOut) kill(child->pid, SIGKILL);
  int status = 0;
  while (waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  TranslateResult result;
  if (timedOut) {
    result.error = "the shader compiler did not finish";
  } else if (WIFSIGNALED(status)) {
    result.error = "the shader compiler crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
  } else if (!Deserialise(child->data, &result)) {
    result = TranslateResult();
    result.error = "the shader compiler stopped without an answer";
  }
  return result;
}

struct TranslationJob {
  std::string hlsl, entry;
  int major = 0;
  CompiledProgram layout;
  TranslateResult result;
};

// Runs the jobs, at most `workers` child processes at a time.
void TranslateInPool(std::vector<TranslationJob>* jobs, int workers) {
  std::vector<std::pair<size_t, ChildTranslation>> running;
  size_t next = 0;
  while (next < jobs->size() || !running.empty()) {
    while (next < jobs->size() && static_cast<int>(running.size()) < std::max(1, workers)) {
      TranslationJob& job = (*jobs)[next];
      ChildTranslation child;
      if (StartChild(job.hlsl, job.entry, job.major, job.layout, &child)) {
        fcntl(child.fd, F_SETFL, fcntl(child.fd, F_GETFL) | O_NONBLOCK);
        running.push_back({next, child});
      } else {
        job.result = TranslateHlslToGlsl(job.hlsl, job.entry, job.major, job.layout);
      }
      ++next;
    }
    if (running.empty()) continue;
    std::vector<pollfd> fds;
    auto now = std::chrono::steady_clock::now();
    int timeout = 1000;
    for (const auto& [index, child] : running) {
      fds.push_back({child.fd, POLLIN, 0});
      timeout = std::min<int>(
          timeout, static_cast<int>(std::max<int64_t>(
                       0, std::chrono::duration_cast<std::chrono::milliseconds>(child.deadline -
                                                                                now)
                              .count())));
    }
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    now = std::chrono::steady_clock::now();
    for (size_t k = running.size(); k-- > 0;) {
      auto& [index, child] = running[k];
      bool timedOut = now >= child.deadline;
      bool done = timedOut || ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) && ReadChild(&child));
      if (!done) continue;
      (*jobs)[index].result = FinishChild(&child, timedOut && !(fds[k].revents & POLLHUP));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

TranslateResult TranslateIsolated(const std::string& hlsl, const std::string& entry, int major,
                                  const CompiledProgram& layout) {
  std::vector<TranslationJob> jobs(1);
  jobs[0].hlsl = hlsl;
  jobs[0].entry = entry;
  jobs[0].major = major;
  jobs[0].layout = layout;
  TranslateInPool(&jobs, 1);
  return jobs[0].result;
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

namespace {

CompileTimes times;

std::string CacheKey(const std::string& hlsl, const CompileOptions& options,
                     const CompiledProgram& layout, ShaderStage stage, int major) {
  std::ostringstream key;
  key << kTranslatorVersion << '\n'
      << options.entry << '\n'
      << major << (stage == ShaderStage::Vertex ? "vs" : "ps") << '\n';
  for (const SamplerBinding& s : layout.samplers) key << s.name << '=' << s.stage << ';';
  key << '\n' << hlsl;
  return key.str();
}

void Account(const TranslateResult& result) {
  times.hlslToSpirvSeconds += result.hlslToSpirvSeconds;
  times.spirvToGlslSeconds += result.spirvToGlslSeconds;
}

// The cached translation of `key`, from memory or disk.
bool FindCached(const std::string& key, TranslateResult* result) {
  auto found = Cache().find(key);
  if (found != Cache().end()) {
    *result = found->second.result;
    return true;
  }
  if (ReadDiskCache(key, result)) {
    Cache()[key] = CacheEntry{*result};
    return true;
  }
  return false;
}

}  // namespace

CompileTimes& CompileTimesSoFar() { return times; }

int DefaultCompileWorkers() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(std::min<long>(cores, 16)) : 1;
}

void PrecompileParsed(const std::vector<CompileRequest>& requests, int workers) {
  if (workers <= 0) workers = DefaultCompileWorkers();
  std::vector<TranslationJob> jobs;
  std::vector<std::string> keys;
  std::set<std::string> pending;
  for (const CompileRequest& request : requests) {
    TranslationJob job;
    CompileError ignored;
    if (!LowerToPlainHlsl(*request.source, request.options, &job.hlsl, &job.layout, &ignored))
      continue;
    ShaderStage stage;
    ParseProfile(request.options.profile, &stage, &job.major);
    std::string key = CacheKey(job.hlsl, request.options, job.layout, stage, job.major);
    TranslateResult cached;
    if (pending.count(key) || FindCached(key, &cached)) continue;
    pending.insert(key);
    job.entry = request.options.entry;
    jobs.push_back(std::move(job));
    keys.push_back(std::move(key));
  }
  if (jobs.empty()) return;
  compileCount += static_cast<int>(jobs.size());
  if (isolation) {
    TranslateInPool(&jobs, workers);
  } else {
    for (TranslationJob& job : jobs)
      job.result = TranslateHlslToGlsl(job.hlsl, job.entry, job.major, job.layout);
  }
  for (size_t i = 0; i < jobs.size(); ++i) {
    Account(jobs[i].result);
    Cache()[keys[i]] = CacheEntry{jobs[i].result};
    WriteDiskCache(keys[i], jobs[i].result);
  }
}

bool CompileParsed(const ParsedSource& source, const CompileOptions& options,
                   CompiledProgram* program, CompileError* error) {
  std::string hlsl;
  CompiledProgram layout;
  if (!LowerToPlainHlsl(source, options, &hlsl, &layout, error)) return false;
  ShaderStage stage;
  int major = 0;
  ParseProfile(options.profile, &stage, &major);

  const std::string key = CacheKey(hlsl, options, layout, stage, major);
  TranslateResult result;
  if (!FindCached(key, &result)) {
    ++compileCount;
    result = isolation ? TranslateIsolated(hlsl, options.entry, major, layout)
                       : TranslateHlslToGlsl(hlsl, options.entry, major, layout);
    Account(result);
    Cache()[key] = CacheEntry{result};
    WriteDiskCache(key, result);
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
