#pragma once
// The one process-wide log. Messages are printf-formatted and arrive whole and in order at the
// destination chosen by LogOpen (standard error by default, or a file). LogMessage may be called
// at any time, before LogOpen and after LogClose; it then writes to standard error.

#include <cstdio>
#include <string>

enum LogDestination { LOG_NONE = 0, LOG_DEBUGGER = 1, LOG_FILE = 2 };

// Chooses where messages go from now on. A non-empty path (set with LogSetFile) sends them to
// that file instead of standard error. Writes the start banner.
void LogOpen(LogDestination destination);
// Writes the end banner and closes the file destination, if any. Later messages go to stderr.
void LogClose();
// Formats one message and writes it unchanged. Messages longer than the 1023-character buffer
// are kept whole (the buffer grows for that call).
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The least severe messages written: kError writes "ERR" messages only, kWarning adds "WAR:",
// kInfo (the default) adds "INF:". Messages without one of these marks (the start and end
// banners, FFmpeg's own lines carry theirs) are always written. Captured messages
// (LogCaptureBegin) are kept whatever the level.
enum class LogLevel { kError, kWarning, kInfo };
void LogSetLevel(LogLevel level);
// Parses "error", "warning" or "info"; false for anything else.
bool ParseLogLevel(const std::string& text, LogLevel* level);

// Sets the file that the next LogOpen writes to; an empty path means standard error. Returns
// false (and keeps standard error) when the file cannot be opened for writing.
bool LogSetFile(const std::string& path);

// Every message written since the last LogCaptureBegin, in order, while capture is on (tests,
// and the performance check, which reports what was logged while each file loaded). Messages
// still reach the destination as well.
void LogCaptureBegin();
std::string LogCaptureEnd();
