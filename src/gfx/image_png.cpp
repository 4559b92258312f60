// PNG files through libpng. Every colour type and bit depth becomes 8-bit BGRA: palettes and
// grey expanded, a tRNS chunk made alpha, 16-bit samples cut to their high byte. Gamma, colour
// profile and the other ancillary chunks are not applied: the bytes are the texture's.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "gfx/image.h"
#include "gfx/image_formats.h"

namespace gfx::image_format {

namespace {

// The compressed stream cannot inflate to more than this many times its length.
constexpr uint64_t kDeflateMaxRatio = 1032;
// Ancillary chunks (text, profiles) are read whole; none of them matters to a texture.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  char message[160];
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep into, png_size_t count) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (count > reader->size - reader->at) png_error(png, "the file ends inside a chunk");
  std::memcpy(into, reader->data + reader->at, count);
  reader->at += count;
}

// The part that can fail inside libpng: every error comes back here through longjmp, so this
// function keeps no state of its own across the calls; what it makes lives in `out` and `rows`.
bool Read(png_structp png, png_infop info, Reader* reader, Picture* out,
          std::vector<png_bytep>* rows, std::string* problem) {
  if (setjmp(png_jmpbuf(png))) {
    *problem = reader->message[0] ? reader->message : "the file is damaged";
    return false;
  }
  png_set_read_fn(png, reader, ReadFromMemory);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  *problem = SizeProblem(width, height);
  if (!problem->empty()) return false;
  const uint64_t rowBytes =
      (static_cast<uint64_t>(width) * png_get_channels(png, info) * depth + 7) / 8 + 1;
  if (rowBytes * height > kDeflateMaxRatio * reader->size) {
    *problem = kLargerThanFile;
    return false;
  }
  out->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
               (colourType == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS));
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // adds alpha only where there is none
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    *problem = "unexpected pixel layout";
    return false;
  }
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->bgra.resize(static_cast<size_t>(width) * height * 4);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    (*rows)[y] = out->bgra.data() + static_cast<size_t>(y) * width * 4;
  png_read_image(png, rows->data());
  // The chunks after the pixels are not read: nothing in them changes the texture.
  return true;
}

}  // namespace

bool IsPng(const uint8_t* data, size_t size) {
  return size >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0;
}

bool DecodePng(const uint8_t* data, size_t size, Picture* out, std::string* problem) {
  Reader reader{data, size, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *problem = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  const bool ok = Read(png, info, &reader, out, &rows, problem);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) out->bgra.clear();
  return ok;
}

}  // namespace gfx::image_format
