#pragma once
// The C-style preprocessor of HLSL and effect files: #include (quoted names relative to the
// including file's folder, angle names relative to the first file's folder, then to the
// including file's; names as written for Windows, see FindSourcePath), object-like and
// function-like #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with integer expressions
// and defined(), # and ##, #error, and #line (which renames and renumbers what follows). #pragma
// is dropped. A function-like macro call may spread its arguments over several lines. Comments
// are removed; line breaks are kept so that each output line maps back to a file and line.

#include <map>
#include <string>
#include <vector>

namespace gfx::hlsl {

struct SourceLine {
  std::string file;  // as opened (the first file's name, or the include path)
  int line = 0;      // 1-based line in that file
};

struct PreprocessedSource {
  std::string text;               // macro-expanded, one output line per entry of `lines`
  std::vector<SourceLine> lines;  // lines[i] is where output line i + 1 came from
  // Where output line `line` (1-based) came from; {"", line} when out of range.
  SourceLine Locate(int line) const;
};

struct PreprocessError {
  std::string message;  // "file(line): what"
};

// The path on disk of a source file name written for Direct3D on Windows: backslashes separate
// folders, `.` and `..` segments are resolved in the name itself (as Windows does, before any
// folder is looked at), and a segment that does not exist as written matches an entry of its
// folder that differs from it only in ASCII case (the first such entry in byte order). An exact
// match always wins. Relative names are looked up under `root` (the working directory when
// empty) and returned relative, with the folders' own spelling; a name that cannot be found is
// returned with its separators and segments normalised. Only names are read here: opening the
// file is the caller's, which reads regular files only.
std::string FindSourcePath(const std::string& name, const std::string& root);

// Reads `path` and preprocesses it (its name found as FindSourcePath finds it). `defines` are
// predefined object-like macros. Returns false with `error` set when a file cannot be read, an
// #include cannot be found, a directive is malformed or #error is reached. A relative `path` (and
// every include it names) is read from `baseDirectory` when one is given; file names in the output
// and in messages stay as written.
bool PreprocessFile(const std::string& path, const std::map<std::string, std::string>& defines,
                    PreprocessedSource* out, PreprocessError* error,
                    const std::string& baseDirectory = std::string());
// The same for text held in memory; `name` labels it and quoted includes resolve against
// `directory`.
bool PreprocessText(const std::string& text, const std::string& name, const std::string& directory,
                    const std::map<std::string, std::string>& defines, PreprocessedSource* out,
                    PreprocessError* error, const std::string& baseDirectory = std::string());

}  // namespace gfx::hlsl
