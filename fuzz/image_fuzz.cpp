// Image decoding as the texture loader does it (PNG through libpng, JPEG through libjpeg-turbo,
// our own BMP, TGA and DDS readers), without a device.
#include <cstdlib>

#include "fuzz_support.h"
#include "gfx/image.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gfx::DecodedImage image;
  if (!gfx::DecodeImage(data, size, &image)) return 0;
  if (image.info.width <= 0 || image.info.height <= 0 || image.levels.empty()) std::abort();
  const gfx::DecodedImage::Level& top = image.levels[0];
  if (top.pitch <= 0 || top.bytes.size() < static_cast<size_t>(top.pitch)) std::abort();
  if (image.info.format == gfx::Format::kA8R8G8B8 && image.generateMipmaps &&
      (top.pitch != image.info.width * 4 ||
       top.bytes.size() != static_cast<size_t>(top.pitch) * image.info.height)) {
    std::abort();
  }
  return 0;
}
