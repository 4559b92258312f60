/*
 * Writes minimal PCM WAV files byte by byte and runs the ffmpeg program to convert them, so tests
 * get audio files without shipped data. WriteWav and WriteWav8 both go through one writer that
 * emits a 44-byte RIFF header with one fmt and one data chunk, then the raw samples.
 */
#include "audio_fixtures.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Handed to posix_spawnp so ffmpeg runs with this process's environment.
extern char** environ;

namespace {

// Header fields are stored least significant byte first, as RIFF requires.
void Put16(FILE* f, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  fwrite(b, 1, 2, f);
}

void Put32(FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  fwrite(b, 1, 4, f);
}

bool WriteWavData(const std::string& path, int rate, int channels, int bits, const void* data,
                  uint32_t bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // Bytes per frame: 16-bit stereo gives 4, 8-bit mono gives 1.
  uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
  fwrite("RIFF", 1, 4, f);
  // The RIFF size counts everything after its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8
  // for the data header, plus the samples.
  Put32(f, 36 + bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);  // PCM
  Put16(f, static_cast<uint16_t>(channels));
  Put32(f, static_cast<uint32_t>(rate));
  // Byte rate is rate times frame size, e.g. 22050 Hz mono 16-bit gives 44100.
  Put32(f, static_cast<uint32_t>(rate) * blockAlign);
  Put16(f, static_cast<uint16_t>(blockAlign));
  Put16(f, static_cast<uint16_t>(bits));
  fwrite("data", 1, 4, f);
  Put32(f, bytes);
  // Samples are written as stored: this machine is little-endian like the format.
  bool ok = fwrite(data, 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

}  // namespace

bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
  return WriteWavData(path, rate, channels, 16, samples.data(),
                      static_cast<uint32_t>(samples.size() * 2));
}

bool WriteWav8(const std::string& path, int rate, const std::vector<uint8_t>& samples) {
  return WriteWavData(path, rate, 1, 8, samples.data(), static_cast<uint32_t>(samples.size()));
}

bool ConvertWithFfmpeg(const std::string& input, const std::string& output,
                       const std::string& codec) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y", "-i", input};
  if (!codec.empty()) {
    args.push_back("-c:a");
    args.push_back(codec);
  }
  args.push_back(output);
  std::vector<char*> argv;
  // argv points into the strings in args, so args must outlive the spawn call.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // Only a normal exit with status 0 counts as success; a signal or error code fails.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string MakeTempDirectory() {
  char pattern[] = "/tmp/ferrowane-shell-XXXXXX";
  const char* made = mkdtemp(pattern);
  // mkdtemp fills in the six Xs in place; if it fails, /tmp itself is returned.
  return made ? made : "/tmp";
}
