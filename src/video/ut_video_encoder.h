#pragma once
// A Ut Video encoder for RGB pictures (the "ULRG" layout): lossless, every frame a key frame.
// Ut Video stores three planes, green, then blue and red each minus green (and minus 0x80),
// each predicted from its left neighbour and Huffman-coded in horizontal slices. Any Ut Video
// decoder reads the result; FFmpeg's gives back every byte of the picture.
//
// Our own because the recorder shares the cores with the rasteriser: this one converts and
// predicts in one pass, counts without stalling on runs of one value and writes the codes
// without a branch per code, in about 40 % less CPU time than FFmpeg's Ut Video encoder.

#include <array>
#include <cstdint>
#include <vector>

namespace video {

// Code lengths for a Huffman code over the 256 byte values: lengths[s] is 1 to 32 for every
// value with counts[s] > 0 and 0 for the others. At least two values must occur. Where the
// optimal code would need longer codes, the counts are flattened until none is over 32.
void UtVideoCodeLengths(const uint64_t counts[256], uint8_t lengths[256]);

class UtVideoRgbEncoder {
 public:
  // A picture of `width` x `height` pixels (both at least 1), in `slices` slices of rows
  // (0: one per 120 rows, as other Ut Video encoders choose; at most 256 and at most `height`).
  UtVideoRgbEncoder(int width, int height, int slices = 0);

  int Slices() const { return slices_; }

  // Called between the steps of a frame: after each slice's conversion, each plane's count and
  // each slice's codes, each step a fraction of a millisecond.
  void SetPause(void (*pause)()) { pause_ = pause; }

  // The 16 bytes a Ut Video stream carries in its header (the codec's "extradata").
  std::array<uint8_t, 16> Extradata() const;

  // Encodes one picture of `height` rows of `width` BGRA pixels (top row first, `pitch` bytes
  // apart; alpha is not stored) into `*frame`, replacing what it held.
  void Encode(const uint8_t* bgra, int pitch, std::vector<uint8_t>* frame);

 private:
  void Pause() const {
    if (pause_) pause_();
  }
  // Writes one plane's code lengths, slice ends and Huffman-coded slices at the end of `*frame`.
  void EncodePlane(int plane, std::vector<uint8_t>* frame);

  int width_ = 0, height_ = 0, slices_ = 1;
  std::vector<uint8_t> residuals_[3];  // per plane: each byte minus its left neighbour
  uint64_t counts_[3][256] = {};       // per plane: how often each residual occurs
  void (*pause_)() = nullptr;
};

}  // namespace video
