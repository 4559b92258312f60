/*
 * Reads back a run's dumped frames. DumpedFramePath names the file for an index and ReadFileBytes
 * loads it whole. DecodeDumpedFrame decodes the bytes through the device into a texture and copies
 * the locked rows out, and LoadDumpedFrame chains the three.
 */
#include "support/dumped_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "gfx/device.h"
#include "gfx/image.h"

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses make this a constructor call rather than a function declaration; a file
  // that cannot be opened gives an empty string.
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::filesystem::path DumpedFramePath(const std::filesystem::path& directory, int index) {
  char name[32];
  // Index 7 gives frame_000007.png, since %06d pads to six digits.
  std::snprintf(name, sizeof(name), "frame_%06d.png", index);
  return directory / name;
}

std::vector<uint32_t> DecodeDumpedFrame(gfx::Device& device, const std::string& data) {
  std::vector<uint32_t> pixels;
  gfx::ImageInfo info;
  std::unique_ptr<gfx::Texture> texture =
      gfx::CreateTextureFromImage(device, data.data(), data.size(), &info);
  if (!texture || info.width != 640 || info.height != 480) {
    ADD_FAILURE() << "frame missing or of the wrong size";
    return pixels;
  }
  gfx::LockedRect area;
  if (!texture->Lock(nullptr, &area)) return pixels;
  pixels.resize(640 * 480);
  for (int y = 0; y < 480; ++y) {
    // Each row copies 640 x 4 bytes but steps through the source by pitch, which may be larger.
    std::memcpy(&pixels[y * 640], static_cast<uint8_t*>(area.bits) + y * area.pitch, 640 * 4);
  }
  texture->Unlock();
  return pixels;
}

std::vector<uint32_t> LoadDumpedFrame(gfx::Device& device, const std::filesystem::path& directory,
                                      int index) {
  return DecodeDumpedFrame(device, ReadFileBytes(DumpedFramePath(directory, index)));
}
