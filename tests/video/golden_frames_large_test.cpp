// The same performances drawn at 640 x 480 and at 1440 x 1080 (--size 1440x1080, 2.25 times each
// side): every golden-frame performance, the overlay's text, and the bundled demo at one frame
// per second.
//
// Close: each frame drawn at 1440 x 1080 is averaged down to 640 x 480 with exact area weights
// (a pixel of the small frame covers 2.25 x 2.25 pixels of the large one, those on its border in
// part) and compared with the frame drawn at 640 x 480: the mean and the 99th percentile of the
// absolute channel differences, the largest over a class's frames, must stay within the class's
// limits in kLimits (set from measurement with a margin; the measured values stand beside them).
//
// Sharper: an enlarged 640 x 480 frame would pass that comparison. So on the 3D scene, the cube
// grid and the overlay's text the edges are measured: where a row of the small frame leaves a
// flat level in one step (a polygon's edge, a glyph's stroke), the 10 %-90 % width of the same
// edge in the large frame, in its own pixels, must be about what it is in the small frame, not
// 2.25 times it. The 640 x 480 frame enlarged bilinearly to 1440 x 1080 must fail that check.
//
// A few classes also keep golden references at 1440 x 1080, stored and compared at half size
// (720 x 540) as the 640 x 480 ones are: tests/ref/NAME_FRAME_1440x1080.png, rewritten only by
// scripts/update-golden-frames.sh.
//
// Every measurement is printed ("picture size: ..."), so that the limits can be set again from
// a run when the pictures change on purpose.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/dumped_frames.h"
#include "support/golden_shows.h"
#include "video/clip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallWidth = 640, kSmallHeight = 480;
constexpr int kLargeWidth = 1440, kLargeHeight = 1080;
constexpr double kScale = double(kLargeWidth) / kSmallWidth;  // 2.25
const char* const kLargeSize = "--size 1440x1080";

// ---- Averaging down and enlarging. ------------------------------------------------------------

// For each pixel of a row of `to` pixels, the pixels of a row of `from` (to <= from) it covers
// and the share of each it covers, so that the shares of one output pixel add up to 1.
struct Cover {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Cover> AreaCovers(int from, int to) {
  const double span = double(from) / to;
  std::vector<Cover> covers(to);
  for (int i = 0; i < to; ++i) {
    const double left = i * span, right = (i + 1) * span;
    covers[i].first = static_cast<int>(std::floor(left));
    for (int j = covers[i].first; j < from && j < right; ++j) {
      const double overlap = std::min<double>(right, j + 1) - std::max<double>(left, j);
      covers[i].weights.push_back(overlap / span);
    }
  }
  return covers;
}

// `large` averaged down to width x height, each output pixel the area-weighted mean of the
// pixels (and parts of pixels) it covers, rounded.
Picture AreaAverage(const Picture& large, int width, int height) {
  const std::vector<Cover> columns = AreaCovers(large.width, width);
  const std::vector<Cover> rows = AreaCovers(large.height, height);
  Picture small{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::array<double, 3> sum{};
      for (size_t j = 0; j < rows[y].weights.size(); ++j) {
        const size_t row = static_cast<size_t>(rows[y].first + static_cast<int>(j)) * large.width;
        for (size_t i = 0; i < columns[x].weights.size(); ++i) {
          const double w = rows[y].weights[j] * columns[x].weights[i];
          const uint8_t* p = &large.rgb[(row + columns[x].first + i) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
        }
      }
      for (int c = 0; c < 3; ++c)
        small.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
    }
  }
  return small;
}

// `small` enlarged to width x height by bilinear interpolation between pixel centres, clamped at
// the borders: what a plain upscale of a 640 x 480 frame gives.
Picture BilinearEnlarge(const Picture& small, int width, int height) {
  Picture large{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  const double sx = double(small.width) / width, sy = double(small.height) / height;
  for (int y = 0; y < height; ++y) {
    const double v = std::clamp((y + 0.5) * sy - 0.5, 0.0, small.height - 1.0);
    const int y0 = std::min(static_cast<int>(v), small.height - 2);
    const double fy = v - y0;
    for (int x = 0; x < width; ++x) {
      const double u = std::clamp((x + 0.5) * sx - 0.5, 0.0, small.width - 1.0);
      const int x0 = std::min(static_cast<int>(u), small.width - 2);
      const double fx = u - x0;
      for (int c = 0; c < 3; ++c) {
        auto at = [&](int px, int py) {
          return double(small.rgb[(static_cast<size_t>(py) * small.width + px) * 3 + c]);
        };
        const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
        const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
        large.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return large;
}

// ---- Comparing. -------------------------------------------------------------------------------

struct Difference {
  double mean = 0.0;  // of the absolute channel differences
  int p99 = 0;        // the smallest difference that 99 % of them do not exceed
};

// Compares two pictures of the same size from row `top` down.
Difference Compare(const Picture& a, const Picture& b, int top) {
  std::array<long, 256> histogram{};
  long count = 0, sum = 0;
  for (size_t i = static_cast<size_t>(top) * a.width * 3; i < a.rgb.size(); ++i) {
    const int d = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    ++histogram[d];
    sum += d;
    ++count;
  }
  Difference result;
  if (count == 0) return result;
  result.mean = double(sum) / count;
  long seen = 0;
  while (result.p99 < 255 && (seen += histogram[result.p99]) < (count * 99 + 99) / 100)
    ++result.p99;
  return result;
}

// The difference of two pictures, made visible (8 times), for a side-by-side file.
Picture DifferencePicture(const Picture& a, const Picture& b) {
  Picture d{a.width, a.height, std::vector<uint8_t>(a.rgb.size())};
  for (size_t i = 0; i < a.rgb.size(); ++i)
    d.rgb[i] = static_cast<uint8_t>(std::min(255, 8 * std::abs(int(a.rgb[i]) - int(b.rgb[i]))));
  return d;
}

// ---- Edges. -----------------------------------------------------------------------------------

// Luma (BT.601 weights), 0-255.
struct Luma {
  int width = 0, height = 0;
  std::vector<double> values;
  explicit Luma(const Picture& p) : width(p.width), height(p.height), values(p.rgb.size() / 3) {
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = 0.299 * p.rgb[3 * i] + 0.587 * p.rgb[3 * i + 1] + 0.114 * p.rgb[3 * i + 2];
  }
  double At(int x, int y) const {
    return values[static_cast<size_t>(y) * width + std::clamp(x, 0, width - 1)];
  }
};

constexpr double kFlat = 4.0;       // levels a flat run may vary by
constexpr double kStep = 24.0;      // the least step out of it between two small-frame pixels
constexpr double kContrast = 64.0;  // the least difference between the flat and the far level

// A place where row `y` of the small frame leaves a flat level: pixels x, x - d, x - 2d, x - 3d
// within kFlat of each other, then a step of at least kStep to x + d.
struct EdgeSite {
  int x, y, d;
};

// The 10 %-90 % width, in pixels, of the edge along row `y` that leaves the level `flat` at
// column `from` in direction `d` and reaches its far level (the value farthest from `flat` in
// the next `span` pixels); crossings interpolated linearly between pixels. Negative where the
// row has no such edge.
double RiseWidth(const Luma& l, int y, int from, int d, int span, double flat) {
  int farIndex = 0;
  double far = flat;
  for (int i = 1; i <= span; ++i) {
    const double v = l.At(from + d * i, y);
    if (std::abs(v - flat) > std::abs(far - flat)) far = v, farIndex = i;
  }
  if (std::abs(far - flat) < kContrast) return -1.0;
  auto share = [&](int i) { return (l.At(from + d * i, y) - flat) / (far - flat); };
  auto crossing = [&](double level) {
    for (int i = 0; i < farIndex; ++i) {
      const double a = share(i), b = share(i + 1);
      if (a < level && b >= level) return i + (level - a) / (b - a);
    }
    return -1.0;
  };
  const double low = crossing(0.1), high = crossing(0.9);
  return low < 0 || high < 0 ? -1.0 : high - low;
}

// Every edge site of the small frame's rows [top, bottom) and columns [left, right).
std::vector<EdgeSite> EdgeSites(const Luma& l, int top, int bottom, int left, int right) {
  std::vector<EdgeSite> sites;
  for (int y = top; y < bottom; ++y) {
    for (int x = std::max(left, 4); x < std::min(right, l.width - 4); ++x) {
      for (const int d : {1, -1}) {
        double low = l.At(x, y), high = low;
        for (int i = 1; i <= 3; ++i) {
          low = std::min(low, l.At(x - d * i, y));
          high = std::max(high, l.At(x - d * i, y));
        }
        if (high - low <= kFlat && std::abs(l.At(x + d, y) - l.At(x, y)) >= kStep)
          sites.push_back({x, y, d});
      }
    }
  }
  return sites;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

struct EdgeWidths {
  int sites = 0;       // edges measured in both frames
  double small = 0.0;  // median width in the small frame, its pixels
  double large = 0.0;  // median width of the same edges in the large frame, its pixels
  double Ratio() const { return small > 0 ? large / small : 0.0; }
};

// The edges of the small frame's region measured in both frames. In the large frame an edge is
// looked for from 3 pixels before the place its step maps to (its flat level the mean of that
// pixel and the two before it), over 11 pixels: the 3 small-frame pixels a far level is looked
// for in span 6.75 large ones, and the two frames may put an edge a pixel apart.
EdgeWidths MeasureEdges(const Picture& small, const Picture& large, int top, int bottom, int left,
                        int right) {
  const Luma s(small), l(large);
  std::vector<double> smallWidths, largeWidths;
  for (const EdgeSite& site : EdgeSites(s, top, bottom, left, right)) {
    double flat = 0.0;
    for (int i = 0; i <= 3; ++i) flat += s.At(site.x - site.d * i, site.y) / 4;
    const double smallWidth = RiseWidth(s, site.y, site.x, site.d, 3, flat);
    if (smallWidth < 0) continue;
    // The step lies at the border between small pixels x and x + d.
    const double border = kScale * (site.d > 0 ? site.x + 1 : site.x);
    const int from = site.d > 0 ? static_cast<int>(std::floor(border)) - 4
                                : static_cast<int>(std::ceil(border)) + 3;
    const int y = static_cast<int>((site.y + 0.5) * kScale);
    double largeFlat = 0.0;
    for (int i = 0; i <= 2; ++i) largeFlat += l.At(from - site.d * i, y) / 3;
    const double largeWidth = RiseWidth(l, y, from, site.d, 11, largeFlat);
    if (largeWidth < 0) continue;
    smallWidths.push_back(smallWidth);
    largeWidths.push_back(largeWidth);
  }
  return {static_cast<int>(smallWidths.size()), Median(smallWidths), Median(largeWidths)};
}

// The large frame's edges, in its own pixels, may be at most this many times as wide as the
// small frame's: the same width would be 1, an enlargement 2.25; the limit is halfway between,
// as a ratio. Measured on 2026-12-17: the text 1.00, the cube grid 1.11, the scene 1.30 (frame
// 6) and 1.08 (frame 12); the enlarged frames 2.14 to 2.46.
constexpr double kMaxEdgeRatio = 1.5;
constexpr int kMinEdgeSites = 20;

// ---- The classes. -----------------------------------------------------------------------------

// A region of the small frame whose edges are measured.
struct Region {
  int top, bottom, left, right;
};

struct Limits {
  const char* name;
  double mean;                    // largest mean difference allowed, levels
  int p99;                        // largest 99th percentile allowed, levels
  std::vector<int> goldenFrames;  // also compared with references at 1440 x 1080
  std::vector<Region> edges;      // measured on every frame checked
};

constexpr Region kWholeFrame{8, kSmallHeight - 8, 0, kSmallWidth};
// The overlay's lines are drawn 20 pixels apart in a 24-pixel font: the first, the measured frame
// rate, changes from run to run, so the rows it may reach are left out of the comparison; the
// edges of the second, the clock, are measured below them.
constexpr int kTextTop = 30;

// The limits: about 1.5 times the mean measured (at least 0.25 more) and 1.3 times the 99th
// percentile (at least 3 more), for rasterisers that round edges differently. Measured on
// 2026-12-17 (Mesa llvmpipe, the largest over the class's frames):
//
//   class     mean   p99    what differs
//   colour    0.000   0
//   image     0.233   6     the images' edges (drawn at their larger size)
//   screen    1.899  34     the pixelation blocks' borders (a block is 2.25 pixels more or less)
//   video     0.340   2
//   cubes     3.080  61     the cubes' edges, aliased at 640 x 480, covered in part when averaged
//   scene     0.472  11     polygon edges
//   blend     0.484  12     the rings' edges
//   shader    0.041   1
//   glow      0.340   6
//   blur      2.981  19     the zoom blur's copies, offsets rounded to whole pixels at each size
//   pixelate  1.105  29     the blocks' borders
//   scanner   0.332   6
//   rgb       0.235   5
//   text      0.045   0     below the overlay's first line
//   demo      2.510  53     frame 29 (the cube grid under the glow); most frames below 1 and 15
const Limits kLimits[] = {
    {"colour", 0.25, 3, {}, {}},
    {"image", 0.5, 9, {9}, {}},
    {"screen", 2.8, 44, {}, {}},
    {"video", 0.6, 5, {}, {}},
    {"cubes", 4.6, 80, {5}, {kWholeFrame}},
    {"scene", 0.8, 15, {12}, {kWholeFrame}},
    {"blend", 0.8, 16, {}, {}},
    {"shader", 0.25, 4, {}, {}},
    {"glow", 0.6, 9, {9}, {}},
    {"blur", 4.5, 25, {}, {}},
    {"pixelate", 1.7, 38, {}, {}},
    {"scanner", 0.6, 9, {}, {}},
    {"rgb", 0.5, 8, {5}, {}},
    // The overlay's text over the colour show.
    {"text", 0.25, 3, {}, {{kTextTop, 50, 0, 120}}},
    {"demo", 3.8, 69, {}, {}},
};

const Limits& LimitsOf(const std::string& name) {
  for (const Limits& limits : kLimits)
    if (name == limits.name) return limits;
  ADD_FAILURE() << "no limits for " << name;
  return kLimits[0];
}

// The frames `frames` of the performance at `root` replayed at `fps` at both sizes and compared:
// the differences against the class's limits, the edges of its regions, its golden references
// at 1440 x 1080. `top`: the first row of the small frame compared.
void CompareSizes(const std::string& name, const fs::path& root, int fps, const std::string& range,
                  const std::vector<int>& frames, int top = 0) {
  const Limits& limits = LimitsOf(name);
  const fs::path small = TempPath("size_small_" + name), large = TempPath("size_large_" + name);
  ASSERT_TRUE(ReplayPerformance(root, fps, range, small)) << name << ": see " << small << ".log";
  ASSERT_TRUE(ReplayPerformance(root, fps, range + " " + kLargeSize, large))
      << name << ": see " << large << ".log";
  std::ifstream logFile(large.string() + ".log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_EQ(log.find("ERR"), std::string::npos) << name << ":\n" << log;

  Difference worst;
  int worstMeanFrame = -1, worstP99Frame = -1, failedFrames = 0;
  for (const int frame : frames) {
    const Picture smallFrame = LoadPicture(DumpedFramePath(small, frame));
    const Picture largeFrame = LoadPicture(DumpedFramePath(large, frame));
    ASSERT_EQ(smallFrame.width, kSmallWidth) << name << ": no frame " << frame;
    ASSERT_EQ(smallFrame.height, kSmallHeight) << name;
    ASSERT_EQ(largeFrame.width, kLargeWidth) << name << ": no large frame " << frame;
    ASSERT_EQ(largeFrame.height, kLargeHeight) << name;
    const Picture averaged = AreaAverage(largeFrame, kSmallWidth, kSmallHeight);
    const Difference d = Compare(smallFrame, averaged, top);
    std::printf("picture size: %s frame %d: mean %.3f, p99 %d\n", name.c_str(), frame, d.mean,
                d.p99);
    if (d.mean > worst.mean) worst.mean = d.mean, worstMeanFrame = frame;
    if (d.p99 > worst.p99) worst.p99 = d.p99, worstP99Frame = frame;
    if (d.mean > limits.mean || d.p99 > limits.p99) {
      // The pictures of the first few frames out of limits, side by side.
      const fs::path sideBySide = fs::path(FERROWANE_BINARY_DIR) / "golden" /
                                  (name + "_" + std::to_string(frame) + "_sizes_diff.png");
      if (++failedFrames <= 3) {
        const Picture difference = DifferencePicture(smallFrame, averaged);
        fs::create_directories(sideBySide.parent_path());
        WriteSideBySide(sideBySide, {&smallFrame, &averaged, &difference});
      }
      ADD_FAILURE() << name << " frame " << frame << ": drawn at 1440 x 1080 and averaged down, "
                    << "it differs from the frame drawn at 640 x 480 by a mean of " << d.mean
                    << " levels (limit " << limits.mean << "), 99th percentile " << d.p99
                    << " (limit " << limits.p99
                    << "); 640 x 480 | averaged | difference x 8: " << sideBySide;
    }

    for (const Region& region : limits.edges) {
      const EdgeWidths drawn = MeasureEdges(smallFrame, largeFrame, region.top, region.bottom,
                                            region.left, region.right);
      const EdgeWidths enlarged =
          MeasureEdges(smallFrame, BilinearEnlarge(smallFrame, kLargeWidth, kLargeHeight),
                       region.top, region.bottom, region.left, region.right);
      std::printf(
          "picture size: %s frame %d: %d edges, median width %.2f px at 640 x 480, "
          "%.2f px at 1440 x 1080 (x %.2f); enlarged: %.2f px (x %.2f)\n",
          name.c_str(), frame, drawn.sites, drawn.small, drawn.large, drawn.Ratio(), enlarged.large,
          enlarged.Ratio());
      EXPECT_GE(drawn.sites, kMinEdgeSites) << name << " frame " << frame;
      EXPECT_LE(drawn.Ratio(), kMaxEdgeRatio)
          << name << " frame " << frame << ": edges at 1440 x 1080 are " << drawn.large
          << " pixels wide against " << drawn.small << " at 640 x 480";
      // The check tells a drawing at the larger size from an enlargement of the small frame.
      EXPECT_GT(enlarged.Ratio(), kMaxEdgeRatio) << name << " frame " << frame;
    }
    if (std::find(limits.goldenFrames.begin(), limits.goldenFrames.end(), frame) !=
        limits.goldenFrames.end()) {
      ExpectMatchesReference(name + "_" + std::to_string(frame) + "_1440x1080",
                             HalfSize(largeFrame));
    }
  }
  std::printf("picture size: %s: largest mean %.3f (frame %d), largest p99 %d (frame %d)\n",
              name.c_str(), worst.mean, worstMeanFrame, worst.p99, worstP99Frame);
  fs::remove_all(small);
  fs::remove_all(large);
}

class GoldenFramesLarge : public ::testing::TestWithParam<GoldenShow> {};

TEST_P(GoldenFramesLarge, AveragedDownMatches640x480) {
  const GoldenShow& show = GetParam();
  const fs::path root = TempPath(std::string("size_show_") + show.name);
  WriteGoldenShow(show, root);
  CompareSizes(show.name, root, 10, "--frames " + std::to_string(show.frames.back() + 1),
               show.frames);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Classes, GoldenFramesLarge, ::testing::ValuesIn(GoldenShows()),
                         [](const ::testing::TestParamInfo<GoldenShow>& info) {
                           return std::string(info.param.name);
                         });

// The overlay (shown when the configuration gives a frame rate) over a plain colour.
TEST(GoldenFramesLargeText, AveragedDownMatches640x480) {
  const fs::path root = TempPath("size_show_text");
  WriteGoldenShow(GoldenShowNamed("colour"), root, "", "<fps>10</fps>");
  CompareSizes("text", root, 10, "--frames 6", {5}, kTextTop);
  fs::remove_all(root);
}

// The bundled demo at one frame per second, every frame.
TEST(GoldenFramesLargeDemo, AveragedDownMatches640x480) {
  std::vector<int> frames;
  for (int frame = 0; frame < 72; ++frame) frames.push_back(frame);
  CompareSizes("demo", SourceFolder() / "data" / "demo", 1, "--to 72", frames);
}

// The checks themselves, on pictures made here.
TEST(PictureSizeChecks, AreaAverageWeighsEveryCoveredPixelByItsShare) {
  // 9 pixels averaged into 4: the first takes pixels 0, 1 and a quarter of 2.
  const std::vector<Cover> covers = AreaCovers(9, 4);
  ASSERT_EQ(covers.size(), 4u);
  EXPECT_EQ(covers[0].first, 0);
  ASSERT_EQ(covers[0].weights.size(), 3u);
  EXPECT_DOUBLE_EQ(covers[0].weights[2], 0.25 / 2.25);
  EXPECT_EQ(covers[1].first, 2);
  EXPECT_DOUBLE_EQ(covers[1].weights[0], 0.75 / 2.25);
  for (const Cover& cover : covers) {
    double total = 0;
    for (const double w : cover.weights) total += w;
    EXPECT_NEAR(total, 1.0, 1e-12);
  }
  Picture ramp{9, 1, {}};
  for (int x = 0; x < 9; ++x)
    for (int c = 0; c < 3; ++c) ramp.rgb.push_back(static_cast<uint8_t>(10 * x));
  const Picture averaged = AreaAverage(ramp, 4, 1);
  // (0 + 10 + 0.25 * 20) / 2.25 and (0.75 * 20 + 30 + 0.5 * 40) / 2.25, rounded.
  EXPECT_EQ(averaged.rgb[0], 7);
  EXPECT_EQ(averaged.rgb[3], 29);
}

TEST(PictureSizeChecks, EdgeWidthTellsADrawnEdgeFromAnEnlargedOne) {
  // A vertical edge, dark to light, drawn at each size: one step at 640 x 480 and one at
  // 1440 x 1080, in the same place.
  auto edge = [](int width, int height, double at) {
    Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          p.rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = x + 0.5 < at * width ? 20 : 220;
    return p;
  };
  const Picture small = edge(kSmallWidth, kSmallHeight, 0.3);
  const EdgeWidths drawn =
      MeasureEdges(small, edge(kLargeWidth, kLargeHeight, 0.3), 8, 472, 0, kSmallWidth);
  EXPECT_EQ(drawn.sites, 2 * 464);  // from either side of the edge, on each row measured
  EXPECT_NEAR(drawn.small, 0.8, 1e-9);
  EXPECT_NEAR(drawn.large, 0.8, 1e-9);
  const EdgeWidths enlarged = MeasureEdges(small, BilinearEnlarge(small, kLargeWidth, kLargeHeight),
                                           8, 472, 0, kSmallWidth);
  // The ramp between the two pixel centres spans 2.25 pixels; its 10 %-90 % part, about 1.8,
  // measured between samples on either side of it.
  EXPECT_GT(enlarged.large, 1.6);
  EXPECT_LT(enlarged.large, 2.5);
  EXPECT_GT(enlarged.Ratio(), kMaxEdgeRatio);
  // The averaged-down large edge is the small one.
  const Difference d = Compare(
      small, AreaAverage(edge(kLargeWidth, kLargeHeight, 0.3), kSmallWidth, kSmallHeight), 0);
  EXPECT_EQ(d.p99, 0);
}

}  // namespace
