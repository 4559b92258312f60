#pragma once
// Whether an offline render may write its video file. A finished render is never lost by
// accident: an existing file is only replaced when the user said so (-y), or answered yes when
// asked on a terminal; -n never replaces one.

#include <cstdio>
#include <string>

enum class OverwritePolicy {
  kAsk,     // neither -y nor -n: ask on a terminal, keep the file otherwise
  kAlways,  // -y / --overwrite
  kNever,   // -n / --no-overwrite
};

// True when `path` may be written: it does not exist, or the policy (or the user's answer)
// replaces it. With kAsk and `interactive`, asks on `err` as "File 'NAME' already exists.
// Overwrite? [y/N] " (NAME: `shownName`, the file as the user gave it) and reads one line from
// `in`; only an answer beginning with y or Y replaces the file. When false, `*refusal` says
// why, without the name ("it already exists (-y overwrites it)").
bool MayWriteOutputFile(const std::string& path, const std::string& shownName,
                        OverwritePolicy policy, bool interactive, std::FILE* in, std::FILE* err,
                        std::string* refusal);

// Whether the process can ask: standard input and standard error are both terminals.
bool CanAskOnTerminal();

// A file name as a FrameDump pattern that names that one file (every % doubled).
std::string EscapePattern(const std::string& file);
