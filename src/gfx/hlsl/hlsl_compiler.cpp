/*
 * Turns a parsed HLSL source into a GLSL program. It lowers the source to plain HLSL and builds a
 * cache key from that text plus the translator version string, entry, profile major version and
 * stage, and sampler stages. The key is looked up in memory, then on disk. On a miss the HLSL is
 * translated in worker processes or in this process, depending on the isolation flag. Timings are
 * added to the process totals and the result is stored in both caches. PrecompileParsed fills the
 * caches in one batch so that later CompileParsed calls for the same keys become hits.
 * CompileParsed also turns translator errors and truncation lines into file(line) messages.
 */
#include "gfx/hlsl/hlsl_compiler.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "common/binary_file.h"
#include "common/bits.h"
#include "gfx/hlsl/compiler_pool.h"
#include "gfx/hlsl/glsl_translator.h"
#include "gfx/program_binary_cache.h"

namespace gfx::hlsl {

namespace {

// When true, translations go through TranslateInWorkers; when false, TranslateHlslToGlsl runs in
// this process.
bool isolation = true;
// Counts translations actually run (cache misses), one per job, including jobs that fail.
int compileCount = 0;

// Bump when the translation changes, so that programs cached by an older build are not used.
constexpr const char* kTranslatorVersion = "ferrowane-hlsl-5";

// The default is computed on first use; an empty string makes both ReadDiskCache and
// WriteDiskCache do nothing.
std::string& DiskCacheDirectory() {
  static std::string directory = DefaultShaderCacheDirectory();
  return directory;
}

struct CacheEntry {
  TranslateResult result;
};

// Keyed by the whole CacheKey text. Failed results are stored here as well, so a failing shader is
// translated only once until ClearCompileCache.
std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> cache;
  return cache;
}

TranslateResult TranslateIsolated(const std::string& hlsl, const std::string& entry, int major,
                                  const CompiledProgram& layout) {
  // A batch of one job run by one worker, so it uses the same path as PrecompileParsed.
  std::vector<TranslationJob> jobs(1);
  jobs[0].hlsl = hlsl;
  jobs[0].entry = entry;
  jobs[0].major = major;
  jobs[0].layout = layout;
  TranslateInWorkers(&jobs, 1);
  return jobs[0].result;
}

std::filesystem::path DiskCachePath(const std::string& key) {
  char name[32];
  // The name is the key's 64-bit FNV-1a hash as 16 hex digits. Different keys can map to the same
  // file, which is why ReadDiskCache compares the stored key.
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
  // A missing file, truncated data, another key's entry or a stored failure all count as a miss.
  return DeserialiseResult(payload, result) && result->ok;
}

void WriteDiskCache(const std::string& key, const TranslateResult& result) {
  if (DiskCacheDirectory().empty() || !result.ok) return;
  std::error_code ignored;
  // Errors are ignored here; the atomic write that follows is what stores the entry.
  std::filesystem::create_directories(DiskCacheDirectory(), ignored);
  std::string data;
  AppendString(&data, key);
  AppendString(&data, SerialiseResult(result));
  // Written whole or not at all: other processes may read the cache at the same time.
  WriteFileAtomically(DiskCachePath(key).string(), data);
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
  // Layout: version string, entry, major plus "vs"/"ps", then name=stage pairs for each sampler,
  // then the HLSL. For example, entry main, ps_3_0 and sampler s at stage 1 give
  // "<version>\nmain\n3ps\ns=1;\n<hlsl>".
  key << kTranslatorVersion << '\n'
      << options.entry << '\n'
      << major << (stage == ShaderStage::Vertex ? "vs" : "ps") << '\n';
  for (const SamplerBinding& s : layout.samplers) key << s.name << '=' << s.stage << ';';
  key << '\n' << hlsl;
  return key.str();
}

void Account(const TranslateResult& result) {
  // The per-translation seconds, including those measured in worker processes, are summed into the
  // process totals.
  times.hlslToSpirvSeconds += result.hlslToSpirvSeconds;
  times.spirvToGlslSeconds += result.spirvToGlslSeconds;
}

// The cached translation of `key`, from memory or disk.
bool FindCached(const std::string& key, TranslateResult* result) {
  auto found = Cache().find(key);
  // Memory is checked first; a disk hit is copied into memory so the next lookup skips the file.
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

// True when output line `line` of the preprocessed text casts to a scalar or vector type,
// `(float2)` or `(half)`: a truncation there is taken as written, not implied.
bool LineCasts(const std::string& text, int line) {
  size_t begin = 0;
  for (int l = 1; l < line && begin != std::string::npos; ++l) {
    begin = text.find('\n', begin);
    if (begin != std::string::npos) ++begin;
  }
  // A line past the end of the text has no cast.
  if (begin == std::string::npos) return false;
  // With no newline after the line, find gives npos and substr takes the rest of the text.
  const std::vector<Token> tokens = Tokenize(text.substr(begin, text.find('\n', begin) - begin));
  // Matches the token pattern "(" T ")" where T is a numeric, non-matrix builtin: "(float2)"
  // matches, "(float4x4)" does not.
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    TypeRef type;
    if (tokens[i].text == "(" && tokens[i + 2].text == ")" &&
        ParseBuiltinType(tokens[i + 1].text, &type) && type.IsNumeric() && !type.isMatrix)
      return true;
  }
  return false;
}

}  // namespace

CompileTimes& CompileTimesSoFar() { return times; }

int DefaultCompileWorkers() {
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // Capped at 16; falls back to 1 when sysconf reports no count.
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
    // Requests that fail to lower are skipped here; CompileParsed lowers them again and reports
    // the error.
    if (!LowerToPlainHlsl(*request.source, request.options, &job.hlsl, &job.layout, &ignored))
      continue;
    ShaderStage stage;
    // LowerToPlainHlsl has already rejected unknown profiles, so this parse succeeds.
    ParseProfile(request.options.profile, &stage, &job.major);
    std::string key = CacheKey(job.hlsl, request.options, job.layout, stage, job.major);
    TranslateResult cached;
    // The pending set stops identical requests in one batch from being translated twice.
    if (pending.count(key) || FindCached(key, &cached)) continue;
    pending.insert(key);
    job.entry = request.options.entry;
    jobs.push_back(std::move(job));
    keys.push_back(std::move(key));
  }
  if (jobs.empty()) return;
  compileCount += static_cast<int>(jobs.size());
  if (isolation) {
    TranslateInWorkers(&jobs, workers);
  } else {
    for (TranslationJob& job : jobs)
      job.result = TranslateHlslToGlsl(job.hlsl, job.entry, job.major, job.layout);
  }
  // keys[i] belongs to jobs[i], since both were pushed together. Failures go into the memory cache
  // only, because WriteDiskCache stores successes only.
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
    // Lines of the generated text that map to no source file are reported as "(generated)".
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
  for (int line : result.truncationLines) {
    // A truncation on a line that has an explicit cast is treated as intended and gives no
    // warning.
    if (LineCasts(source.source.text, line)) continue;
    SourceLine where = source.source.Locate(line);
    program->warnings.push_back(where.file + "(" + std::to_string(where.line) +
                                "): warning X3206: implicit truncation of vector type");
  }
  return true;
}

bool CompileFile(const std::string& path, const std::string& entry, const std::string& profile,
                 CompiledProgram* program, CompileError* error, const std::string& baseDirectory) {
  ParsedSource source;
  ParseError parseError;
  if (!ParseFile(path, &source, &parseError, baseDirectory)) {
    error->message = parseError.message;
    error->file = parseError.file;
    error->line = parseError.line;
    return false;
  }
  // Entry arguments and caller-chosen sampler stages stay empty for a file compiled on its own.
  CompileOptions options;
  options.entry = entry;
  options.profile = profile;
  return CompileParsed(source, options, program, error);
}

}  // namespace gfx::hlsl
