#pragma once
// Small audio files made by the tests themselves.

#include <cstdint>
#include <string>
#include <vector>

// Writes 16-bit PCM WAV; samples are interleaved when channels > 1.
bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples);
// Writes 8-bit unsigned PCM WAV (mono), used for long sources that must stay small on disk.
bool WriteWav8(const std::string& path, int rate, const std::vector<uint8_t>& samples);
// Converts `input` into `output` with the ffmpeg program, the format chosen by the extension
// and `codec` (e.g. "libvorbis", "libmp3lame"; empty for the format's default).
bool ConvertWithFfmpeg(const std::string& input, const std::string& output,
                       const std::string& codec);
// A fresh directory for one test's files.
std::string MakeTempDirectory();
