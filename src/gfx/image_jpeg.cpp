// JPEG files through libjpeg-turbo: baseline, progressive and arithmetic-coded, grey, YCbCr, RGB,
// and CMYK or YCCK (Adobe's inverted form) converted to RGB. Damaged entropy-coded data is
// decoded as far as it goes, the rest grey, as the library does; damaged headers are refused.

#include <csetjmp>

// jpeglib.h uses FILE and size_t without including their headers.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "gfx/image.h"
#include "gfx/image_formats.h"

namespace gfx::image_format {

namespace {

// One bit codes an 8 x 8 block at best (a progressive file's first scan; a baseline file needs
// two), 512 pixels a byte; a stated size beyond twice that cannot be in the file.
constexpr uint64_t kMaxPixelsPerByte = 1024;
// Each scan of a progressive file passes over the whole image: a few hundred bytes of empty
// scans would otherwise cost minutes.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool tooManyScans;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (errors->base.msg_code == JERR_NO_BACKING_STORE) {
    std::snprintf(errors->message, sizeof errors->message,
                  "decoding it needs more than the %d MiB a picture may use",
                  static_cast<int>(kMaxImageDecoderBytes >> 20));
  } else {
    (*cinfo->err->format_message)(cinfo, errors->message);
  }
  std::longjmp(errors->jump, 1);
}

// Warnings (corrupt data, a premature end) leave the picture as far as it was decoded.
void OnMessage(j_common_ptr, int) {}

void OnProgress(j_common_ptr cinfo) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

uint8_t Multiply(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// Every error of the library comes back here through longjmp, so this function keeps no state
// of its own across the calls; what it makes lives in `out` and `row`.
bool Read(jpeg_decompress_struct* cinfo, ErrorManager* errors, const uint8_t* data, size_t size,
          Picture* out, std::vector<uint8_t>* row, std::string* problem) {
  if (setjmp(errors->jump)) {
    *problem = errors->message;
    return false;
  }
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = kMaxImageDecoderBytes;
  jpeg_progress_mgr* progress = static_cast<jpeg_progress_mgr*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
  progress->progress_monitor = OnProgress;
  cinfo->progress = progress;
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  *problem = SizeProblem(cinfo->image_width, cinfo->image_height);
  if (!problem->empty()) return false;
  if (static_cast<uint64_t>(cinfo->image_width) * cinfo->image_height > kMaxPixelsPerByte * size) {
    *problem = kLargerThanFile;
    return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(cinfo);
  const size_t width = cinfo->output_width;
  out->width = static_cast<int>(cinfo->output_width);
  out->height = static_cast<int>(cinfo->output_height);
  out->alpha = false;
  out->bgra.resize(width * cinfo->output_height * 4);
  row->resize(width * 4);
  while (cinfo->output_scanline < cinfo->output_height) {
    uint8_t* target = out->bgra.data() + cinfo->output_scanline * width * 4;
    JSAMPROW rows[1] = {cmyk ? row->data() : target};
    jpeg_read_scanlines(cinfo, rows, 1);
    if (!cmyk) continue;
    // Adobe stores the four inks inverted: each byte is already 255 less the ink.
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* ink = row->data() + x * 4;
      target[x * 4 + 0] = Multiply(ink[2], ink[3]);
      target[x * 4 + 1] = Multiply(ink[1], ink[3]);
      target[x * 4 + 2] = Multiply(ink[0], ink[3]);
      target[x * 4 + 3] = 0xFF;
    }
  }
  // What follows the last scan line does not change the picture.
  jpeg_abort_decompress(cinfo);
  return true;
}

}  // namespace

bool IsJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodeJpeg(const uint8_t* data, size_t size, Picture* out, std::string* problem) {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  std::vector<uint8_t> row;
  const bool ok = Read(&cinfo, &errors, data, size, out, &row, problem);
  jpeg_destroy_decompress(&cinfo);
  if (!ok) out->bgra.clear();
  return ok;
}

}  // namespace gfx::image_format
