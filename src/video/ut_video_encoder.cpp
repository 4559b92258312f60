#include "video/ut_video_encoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace video {
namespace {

constexpr int kPlanes = 3;
constexpr uint8_t kUnused = 255;     // a code length for a value that does not occur
constexpr uint32_t kLeftPrediction = 1;
constexpr int kMaxCodeLength = 32;

static_assert(std::endian::native == std::endian::little, "written for x86-64");

void PutLe32(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }

// Code lengths of an optimal prefix code (Huffman's construction over values sorted by count,
// with a second queue for the merged nodes); the longest length through *longest.
void HuffmanLengths(const std::vector<std::pair<uint64_t, int>>& sorted, uint8_t lengths[256],
                    int* longest) {
  const int leaves = static_cast<int>(sorted.size());
  const int nodes = 2 * leaves - 1;
  std::vector<uint64_t> weight(nodes);
  std::vector<int> parent(nodes, -1);
  for (int i = 0; i < leaves; ++i) weight[i] = sorted[i].first;
  int nextLeaf = 0, nextMerged = leaves;
  auto takeLightest = [&](int created) {
    if (nextLeaf < leaves && (nextMerged >= created || weight[nextLeaf] <= weight[nextMerged]))
      return nextLeaf++;
    return nextMerged++;
  };
  for (int created = leaves; created < nodes; ++created) {
    const int a = takeLightest(created);
    const int b = takeLightest(created);
    weight[created] = weight[a] + weight[b];
    parent[a] = parent[b] = created;
  }
  // A node's parent comes after it: depths follow from the root down.
  std::vector<int> depth(nodes, 0);
  *longest = 0;
  for (int i = nodes - 2; i >= 0; --i) {
    depth[i] = depth[parent[i]] + 1;
    if (i < leaves) {
      lengths[sorted[i].second] = static_cast<uint8_t>(std::min(depth[i], 255));
      *longest = std::max(*longest, depth[i]);
    }
  }
}

// Counts each byte value of `bytes` into `counts`, four tables at a time so that runs of one
// value do not wait on their own increments.
void CountBytes(const uint8_t* bytes, size_t size, uint64_t counts[256]) {
  uint32_t tables[4][256] = {};
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, 8);
    ++tables[0][v & 0xFF];
    ++tables[1][(v >> 8) & 0xFF];
    ++tables[2][(v >> 16) & 0xFF];
    ++tables[3][(v >> 24) & 0xFF];
    ++tables[0][(v >> 32) & 0xFF];
    ++tables[1][(v >> 40) & 0xFF];
    ++tables[2][(v >> 48) & 0xFF];
    ++tables[3][v >> 56];
  }
  for (; i < size; ++i) ++tables[0][bytes[i]];
  for (int s = 0; s < 256; ++s)
    counts[s] = uint64_t{tables[0][s]} + tables[1][s] + tables[2][s] + tables[3][s];
}

// Sixteen bytes, each minus the one before it; the one before the first is `previous`.
inline __m128i LeftResiduals(__m128i v, int previous) {
  return _mm_sub_epi8(v, _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(previous)));
}

inline int LastByte(__m128i v) { return _mm_extract_epi16(v, 7) >> 8; }

// Bytes 0, 1 or 2 (`shift` 0, 8, 16) of sixteen 32-bit pixels, as sixteen bytes.
inline __m128i Channel(__m128i p0, __m128i p1, __m128i p2, __m128i p3, int shift) {
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i s = _mm_cvtsi32_si128(shift);
  auto pick = [&](__m128i p) { return _mm_and_si128(_mm_srl_epi32(p, s), low); };
  return _mm_packus_epi16(_mm_packs_epi32(pick(p0), pick(p1)), _mm_packs_epi32(pick(p2), pick(p3)));
}

}  // namespace

void UtVideoCodeLengths(const uint64_t counts[256], uint8_t lengths[256]) {
  std::vector<std::pair<uint64_t, int>> sorted;
  for (int s = 0; s < 256; ++s) {
    lengths[s] = 0;
    if (counts[s]) sorted.emplace_back(counts[s], s);
  }
  if (sorted.size() < 2) return;
  for (;;) {
    std::sort(sorted.begin(), sorted.end());
    int longest = 0;
    HuffmanLengths(sorted, lengths, &longest);
    if (longest <= kMaxCodeLength) return;
    // Too skewed for 32-bit codes: halve the counts (keeping every value) and build again.
    for (auto& entry : sorted) entry.first = (entry.first >> 1) | 1;
  }
}

UtVideoRgbEncoder::UtVideoRgbEncoder(int width, int height, int slices)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  slices_ = slices > 0 ? slices : height_ / 120;
  slices_ = std::clamp(slices_, 1, std::min(256, height_));
  for (auto& plane : residuals_) plane.resize(static_cast<size_t>(width_) * height_);
}

std::array<uint8_t, 16> UtVideoRgbEncoder::Extradata() const {
  std::array<uint8_t, 16> bytes{};
  // Format version 1.0.0 and the implementation byte that libavcodec's encoder writes: the
  // header stays what the recorder wrote before it had its own encoder. Decoders ignore it.
  bytes[0] = 0xF0;
  bytes[3] = 0x01;
  PutLe32(&bytes[4], 0x18010000);  // the original format: 24-bit RGB
  PutLe32(&bytes[8], 4);           // bytes of frame information after the planes
  PutLe32(&bytes[12], (static_cast<uint32_t>(slices_ - 1) << 24) | 1);  // Huffman-coded
  return bytes;
}

void UtVideoRgbEncoder::Encode(const uint8_t* bgra, int pitch, std::vector<uint8_t>* frame) {
  const int w = width_;
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  // Green, blue minus green and red minus green (each minus 0x80), every byte minus its left
  // neighbour; the prediction runs on from row to row and starts from 0x80 in each slice.
  for (int slice = 0; slice < slices_; ++slice) {
    const int top = height_ * slice / slices_, bottom = height_ * (slice + 1) / slices_;
    Pause();
    int previous[kPlanes] = {0x80, 0x80, 0x80};
    for (int y = top; y < bottom; ++y) {
      const uint8_t* row = bgra + static_cast<std::ptrdiff_t>(y) * pitch;
      uint8_t* out[kPlanes];
      for (int k = 0; k < kPlanes; ++k) out[k] = residuals_[k].data() + static_cast<size_t>(y) * w;
      int x = 0;
      for (; x + 16 <= w; x += 16) {
        const uint8_t* p = row + x * 4;
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        const __m128i g = Channel(p0, p1, p2, p3, 8);
        const __m128i gb = _mm_add_epi8(g, bias);
        const __m128i values[kPlanes] = {g, _mm_sub_epi8(Channel(p0, p1, p2, p3, 0), gb),
                                         _mm_sub_epi8(Channel(p0, p1, p2, p3, 16), gb)};
        for (int k = 0; k < kPlanes; ++k) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + x),
                           LeftResiduals(values[k], previous[k]));
          previous[k] = LastByte(values[k]);
        }
      }
      for (; x < w; ++x) {
        const uint8_t* p = row + x * 4;
        const int g = p[1];
        const int values[kPlanes] = {g, (p[0] - g - 0x80) & 0xFF, (p[2] - g - 0x80) & 0xFF};
        for (int k = 0; k < kPlanes; ++k) {
          out[k][x] = static_cast<uint8_t>(values[k] - previous[k]);
          previous[k] = values[k];
        }
      }
    }
  }
  frame->clear();
  for (int k = 0; k < kPlanes; ++k) {
    Pause();
    CountBytes(residuals_[k].data(), residuals_[k].size(), counts_[k]);
    EncodePlane(k, frame);
  }
  const size_t end = frame->size();
  frame->resize(end + 4);
  PutLe32(frame->data() + end, kLeftPrediction << 8);
}

void UtVideoRgbEncoder::EncodePlane(int plane, std::vector<uint8_t>* frame) {
  const uint64_t* counts = counts_[plane];
  const size_t start = frame->size();
  const size_t header = 256 + 4 * static_cast<size_t>(slices_);
  int used = 0, only = 0;
  for (int s = 0; s < 256; ++s)
    if (counts[s]) ++used, only = s;
  if (used == 1) {
    // One value throughout: its length is 0 and no slice has data.
    frame->resize(start + header, 0);
    std::memset(frame->data() + start, kUnused, 256);
    (*frame)[start + only] = 0;
    return;
  }
  uint8_t lengths[256];
  UtVideoCodeLengths(counts, lengths);
  // Canonical codes: the longest first, and among equal lengths the highest value first, take
  // the lowest codes.
  int order[256];
  for (int s = 0; s < 256; ++s) order[s] = s;
  std::sort(order, order + 256, [&](int a, int b) {
    return lengths[a] != lengths[b] ? lengths[a] > lengths[b] : a > b;
  });
  // Each entry: the code in the low 32 bits, its length above.
  uint64_t entries[256] = {};
  uint64_t next = 0, bits = 0;
  int longest = 1;
  for (int s : order) {
    if (!lengths[s]) break;
    entries[s] = (next >> (32 - lengths[s])) | uint64_t{lengths[s]} << 32;
    next += uint64_t{1} << (32 - lengths[s]);
    bits += counts[s] * lengths[s];
    longest = std::max<int>(longest, lengths[s]);
  }
  // Room for every code, each slice's padding to whole 32-bit words, and the eight bytes the
  // writer stores past its last one.
  frame->resize(start + header + (bits / 32 + slices_) * 4 + 8);
  uint8_t* table = frame->data() + start;
  for (int s = 0; s < 256; ++s) table[s] = lengths[s] ? lengths[s] : kUnused;
  uint8_t* data = table + header;
  uint8_t* out = data;
  const uint8_t* residuals = residuals_[plane].data();
  // Codes that fit together in the 64-bit accumulator beside the 7 bits the last store left.
  const int perStore = std::max(1, 56 / longest);
  for (int slice = 0; slice < slices_; ++slice) {
    const size_t first = static_cast<size_t>(height_ * slice / slices_) * width_;
    const size_t last = static_cast<size_t>(height_ * (slice + 1) / slices_) * width_;
    Pause();
    uint8_t* const sliceStart = out;
    // The codes go out as a stream of bytes, most significant bit first; whole bytes are
    // stored without a branch on how many there are.
    uint64_t pending = 0;
    unsigned count = 0;
    for (size_t i = first; i < last;) {
      const size_t stop = std::min(last, i + perStore);
      for (; i < stop; ++i) {
        const uint64_t entry = entries[residuals[i]];
        const unsigned length = static_cast<unsigned>(entry >> 32);
        pending = (pending << length) | static_cast<uint32_t>(entry);
        count += length;
      }
      const uint64_t aligned = __builtin_bswap64((pending << (63 - count)) << 1);
      std::memcpy(out, &aligned, 8);
      out += count >> 3;
      count &= 7;
    }
    if (count) *out++ = static_cast<uint8_t>(pending << (8 - count));
    while ((out - sliceStart) % 4) *out++ = 0;
    // Ut Video reads the stream as little-endian 32-bit words.
    for (uint8_t* word = sliceStart; word < out; word += 4) {
      uint32_t value;
      std::memcpy(&value, word, 4);
      value = __builtin_bswap32(value);
      std::memcpy(word, &value, 4);
    }
    PutLe32(table + 256 + 4 * slice, static_cast<uint32_t>(out - data));
  }
  frame->resize(static_cast<size_t>(out - frame->data()));
}

}  // namespace video
