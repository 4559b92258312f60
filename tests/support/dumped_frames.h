#pragma once
// The frames a player run writes with --dump-frames (DIR/frame_000000.png, ...), read back for
// pixel checks by the tests that replay whole performances.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace gfx {
class Device;
}

// The whole file, or "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// DIR/frame_NNNNNN.png.
std::filesystem::path DumpedFramePath(const std::filesystem::path& directory, int index);
// A dumped 640 x 480 frame as ARGB words, rows top first, decoded through the graphics platform.
// Empty, with a test failure recorded, when the data is not such a frame.
std::vector<uint32_t> DecodeDumpedFrame(gfx::Device& device, const std::string& data);
std::vector<uint32_t> LoadDumpedFrame(gfx::Device& device, const std::filesystem::path& directory,
                                      int index);
