/*
 * Copies a decoded FFmpeg frame into locked texture memory, flipped vertically. Copy picks a path
 * by the target's texel size and the frame's pixel format: BGRA or BGR0 into 32-bit targets, and
 * little-endian 555 or 565 into the matching 16-bit targets, are copied row by row; anything else
 * goes through libswscale, straight into a 32-bit texture with a negative pitch, or into scratch_
 * as BGRA and then packed by PackRow16. The scaler context and the scratch buffer persist across
 * calls, so frames of unchanged size and format reuse them.
 */
#include "video/frame_copy.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video {
namespace {

using gfx::Format;

// Bytes per texel of a format frames can be copied into, 0 for any other.
int TexelSize(Format format) {
  // Any other format gives 0, which Copy rejects before writing.
  switch (format) {
    case Format::kA8R8G8B8:
    case Format::kX8R8G8B8:
    case Format::kR5G6B5:
    case Format::kX1R5G5B5:
    case Format::kA1R5G5B5:
    case Format::kA4R4G4B4:
      return gfx::BytesPerPixel(format);
    default:
      return 0;
  }
}

// The J formats are full-range by definition; others say so in the frame.
bool IsFullRange(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return frame.color_range == AVCOL_RANGE_JPEG;
  }
}

// Keeps the top bits of each channel: with r = 200 and g = 100, R5G6B5 gets 200 >> 3 = 25 in bits
// 15–11 and 100 >> 2 = 25 in bits 10–5. A4R4G4B4 gets an alpha of 0xF, A1R5G5B5 its alpha bit, and
// X1R5G5B5 leaves bit 15 clear.
void PackRow16(const uint8_t* bgra, uint8_t* out, int width, Format format) {
  for (int x = 0; x < width; ++x, bgra += 4) {
    const unsigned b = bgra[0], g = bgra[1], r = bgra[2];
    uint16_t texel;
    if (format == Format::kR5G6B5) {
      texel = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    } else if (format == Format::kA4R4G4B4) {
      texel = static_cast<uint16_t>(0xF000 | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
    } else {
      texel = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
      if (format == Format::kA1R5G5B5) texel |= 0x8000;
    }
    // Writes the texel in host byte order without needing an aligned 16-bit store.
    std::memcpy(out + 2 * x, &texel, 2);
  }
}

}  // namespace

FrameCopier::~FrameCopier() { sws_freeContext(scaler_); }

bool FrameCopier::ConvertToBgra(const AVFrame& frame, uint8_t* bits, int pitch) {
  const AVPixelFormat source = static_cast<AVPixelFormat>(frame.format);
  // Output size equals input size, so the scaler converts the pixel format only and never resizes.
  scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, source, frame.width,
                                 frame.height, AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
  // Only YUV-style sources (neither RGB nor palette) get a matrix: BT.709 or BT.2020 when the
  // frame says so, BT.601 otherwise. Source range follows IsFullRange, the output is full range,
  // brightness is 0, and contrast and saturation are 1.0 in 16.16 fixed point.
  if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
      !(descriptor->flags & AV_PIX_FMT_FLAG_PAL)) {
    int colorspace = SWS_CS_ITU601;
    if (frame.colorspace == AVCOL_SPC_BT709) colorspace = SWS_CS_ITU709;
    if (frame.colorspace == AVCOL_SPC_BT2020_NCL || frame.colorspace == AVCOL_SPC_BT2020_CL)
      colorspace = SWS_CS_BT2020;
    const int* coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(scaler_, coefficients, IsFullRange(frame) ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
  }
  // Packed BGRA uses a single plane.
  uint8_t* planes[4] = {bits, nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  // Succeeds only when every row of the frame was produced.
  return sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, pitches) ==
         frame.height;
}

bool FrameCopier::Copy(const AVFrame& frame, const gfx::LockedRect& target) {
  const int width = frame.width, height = frame.height;
  const int texelSize = TexelSize(target.format);
  // All checks happen before anything is written, so a rejected target stays untouched.
  if (texelSize == 0 || !target.bits || width <= 0 || height <= 0) return false;
  if (target.width < width || target.height < height) return false;

  // Target row i holds picture row height - 1 - i.
  auto targetRow = [&](int pictureRow) {
    // With height = 480, picture row 0 goes to target row 479 and row 479 to target row 0.
    return target.bits + static_cast<ptrdiff_t>(height - 1 - pictureRow) * target.pitch;
  };
  const AVPixelFormat source = static_cast<AVPixelFormat>(frame.format);

  if (texelSize == 4) {
    if (source == AV_PIX_FMT_BGRA || source == AV_PIX_FMT_BGR0) {
      for (int y = 0; y < height; ++y) {
        uint8_t* out = targetRow(y);
        std::memcpy(out, frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                    static_cast<size_t>(width) * 4);
        // BGR0's fourth byte carries no alpha, so it is set opaque; BGRA keeps its own alpha.
        if (source == AV_PIX_FMT_BGR0)
          for (int x = 0; x < width; ++x) out[x * 4 + 3] = 0xFF;
      }
      return true;
    }
    // The scaler writes straight into the texture, upwards from the last target row.
    return ConvertToBgra(frame, targetRow(0), -target.pitch);
  }

  // Only these little-endian layouts match the 16-bit texel bit for bit.
  const bool same555 = source == AV_PIX_FMT_RGB555LE &&
                       (target.format == Format::kA1R5G5B5 || target.format == Format::kX1R5G5B5);
  const bool same565 = source == AV_PIX_FMT_RGB565LE && target.format == Format::kR5G6B5;
  if (same555 || same565) {
    for (int y = 0; y < height; ++y) {
      uint8_t* out = targetRow(y);
      std::memcpy(out, frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0],
                  static_cast<size_t>(width) * 2);
      // Bit 15 of a little-endian texel is bit 7 of its second byte.
      if (target.format == Format::kA1R5G5B5)
        for (int x = 0; x < width; ++x) out[x * 2 + 1] |= 0x80;
    }
    return true;
  }

  // Scratch rows are packed BGRA, top-down; a 640 × 480 frame needs 1,228,800 bytes, kept for
  // later frames.
  const int scratchPitch = width * 4;
  scratch_.resize(static_cast<size_t>(scratchPitch) * height);
  if (!ConvertToBgra(frame, scratch_.data(), scratchPitch)) return false;
  for (int y = 0; y < height; ++y)
    PackRow16(scratch_.data() + static_cast<size_t>(y) * scratchPitch, targetRow(y), width,
              target.format);
  return true;
}

}  // namespace video
