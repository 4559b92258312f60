#pragma once
// Which frames before the first frame shown are drawn (unseen) when a run starts later than the
// performance's beginning. Advancing alone reproduces the performance's state exactly; what it
// cannot reproduce is a picture made from earlier pictures:
//  - an instance fading out on an ordinary layer shows the last picture it drew while current
//    (and a glow or blur filter lays its passes over that frozen picture again every frame);
//  - an FX that draws over its previous picture (FX::DrawsOverEarlierPicture: the 3D scene with
//    "Clear" off).
// The first is exact when drawing starts one crossfade (plus a frame) before the first frame
// shown, which every seek does. The second needs the picture's whole history: drawing starts
// `warmup` seconds before the first frame shown, or later, at the first frame from there on at
// which such a layer is visible (its picture starts then); before it none was.

#include <cstdint>

class Engine;

// Seconds drawn before the first frame shown for layers that feed on earlier pictures, unless
// --warmup says otherwise. Measured on the bundled 3D scene with "Clear" off (README).
inline constexpr double kDefaultWarmupSeconds = 2.0;

class Warmup {
 public:
  // `first`: the first frame shown; `fps`: frames per second of the steps; `seconds`: the
  // warm-up for layers that draw over earlier pictures.
  Warmup(int64_t first, int fps, double seconds);
  // For frame `frame` (< first), after its update: whether it is drawn unseen. Once a frame is
  // drawn, every later one is.
  bool Draws(const Engine& engine, int64_t frame);
  // The frames before `first` that are drawn whatever the layers show (a crossfade's length).
  static int64_t CrossfadeFrames(int fps);

 private:
  int64_t crossfadeStart_;
  int64_t warmupStart_;
  bool drawing_ = false;
};
