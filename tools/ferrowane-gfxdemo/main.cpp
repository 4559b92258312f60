// Draws a test pattern through every stage of the graphics device (clear, texture stages,
// blending, alpha test, render targets, stretch copies, lit 3D geometry, point sprites, a
// created program, a decoded image, text) and writes it to a PNG; with --window it also shows
// it in a window. Repeats the frame to show that the generated-program cache compiles nothing
// once warm.
//
//   ferrowane-gfxdemo [--out pattern.png] [--window] [--frames N]

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/context.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "common/math.h"
#include "common/program_info.h"

using namespace gfx;
using namespace math;

namespace {

// Pre-transformed vertex: x and y in pixels with rhw 1, a colour and one texture coordinate pair,
// laid out field for field as kScreenFvf describes.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | (1 << kFvfTexCountShift);

// Untransformed vertex with a normal; it is used for the lit cube and, with the same layout, for
// the point sprites.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t diffuse;
};
constexpr uint32_t kLitFvf = kFvfXyz | kFvfNormal | kFvfDiffuse;

// Owns every resource the pattern uses. The constructor creates them once, and Frame draws the
// whole pattern on each call, so only the time-dependent parts change between frames.
class Demo {
 public:
  explicit Demo(Device& device) : d_(device) {
    // Each buffer holds 64 KiB and is filled as a ring by Draw, whose write offset per buffer
    // lives in position_.
    screen_ = d_.CreateVertexBuffer(64 * 1024, kScreenFvf);
    lit_ = d_.CreateVertexBuffer(64 * 1024, kLitFvf);
    std::vector<uint32_t> checker(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        checker[y * 64 + x] = ((x / 8 + y / 8) % 2) ? 0xFFFFFFFF : 0x80204080;
    checker_ = MakeTexture(64, 64, checker);
    // A gradient PNG made and decoded in memory exercises the image path.
    std::vector<uint32_t> gradient(32 * 32);
    for (int i = 0; i < 32 * 32; ++i)
      gradient[i] = 0xFF000000u | (i % 32 * 8) << 16 | (i / 32 * 8) << 8 | 0x40;
    std::string path = "/tmp/ferrowane-gfxdemo-gradient.png";
    WritePng(path, gradient.data(), 32, 32, 32 * 4);
    // The file is read into a 64 KiB buffer that is then trimmed to the bytes actually read. If
    // the file cannot be opened, image_ stays null. The temporary file is removed either way.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::vector<uint8_t> bytes(1 << 16);
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
      image_ = CreateTextureFromImage(d_, bytes.data(), bytes.size());
    }
    std::remove(path.c_str());
    // target_ receives the 3D scene and small_ its point-filtered 64x64 copy. depth_ is bound
    // together with target_, which it exceeds in size.
    target_ = d_.CreateTexture(256, 256, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    small_ = d_.CreateTexture(64, 64, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    depth_ = d_.CreateDepthSurface(1024, 1024);
    font_ = Font::Create(d_, "Arial", 18, true, false);
    ProgramSource pixel;
    pixel.stage = ProgramStage::kPixel;
    // The ring pattern's phase moves with fw_pc[0].x, which Frame sets to time*4 before each draw
    // that uses this program.
    pixel.glsl = R"(#version 330 core
in vec4 fw_v_TEXCOORD0;
uniform vec4 fw_pc[1];
layout(location = 0) out vec4 fw_o_COLOR0;
void main() {
  vec2 p = fw_v_TEXCOORD0.xy * 8.0;
  float ring = 0.5 + 0.5 * sin(length(p - 4.0) * 3.0 + fw_pc[0].x);
  fw_o_COLOR0 = vec4(ring, 0.3, 1.0 - ring, 1.0);
}
)";
    // One vec4 constant register and one varying, matching fw_pc[1] and fw_v_TEXCOORD0 in the
    // source. Frame skips the quad if creation returns null.
    pixel.constantRegisterCount = 1;
    pixel.varyings = {"TEXCOORD0"};
    pixel.debugName = "demo rings";
    rings_ = d_.CreateProgram(pixel);
  }

  void Frame(float time) {
    // Starts each frame from the reset state. State then accumulates through the draws below, so
    // their order matters.
    d_.ResetStates();
    d_.BeginScene();
    d_.Clear(kClearTarget | kClearZBuffer, 0xFF101018, 1.0f);
    d_.SetRenderState(RenderState::kLighting, 0);
    d_.SetRenderState(RenderState::kCullMode, kCullNone);
    d_.SetRenderState(RenderState::kZEnable, 0);

    // Row 1: texture stages.
    Texturing(checker_.get(), kOpSelectArg1, kArgTexture);
    Quad(10, 10, 110, 110, 0xFFFFFFFF);
    Texturing(checker_.get(), kOpModulate, kArgTexture, kArgDiffuse);
    Quad(120, 10, 220, 110, 0xFFFF8000);
    Texturing(checker_.get(), kOpAddSigned, kArgTexture | kArgComplement, kArgDiffuse);
    Quad(230, 10, 330, 110, 0xFF4080C0);
    d_.SetRenderState(RenderState::kTextureFactor, 0x8000FF00);
    Texturing(checker_.get(), kOpBlendFactorAlpha, kArgTexture, kArgTFactor);
    Quad(340, 10, 440, 110, 0xFFFFFFFF);
    Texturing(image_.get(), kOpDotProduct3, kArgTexture, kArgDiffuse);
    Quad(450, 10, 550, 110, 0xFFFF20A0);

    // Row 2: blending and alpha test over a striped background.
    Texturing(nullptr, kOpSelectArg1, kArgDiffuse);
    for (int i = 0; i < 6; ++i) Quad(10 + i * 100, 130, 60 + i * 100, 230, 0xFF30A0F0);
    // Each row holds a source blend, a destination blend and a blend operation for one of the six
    // overlaid quads, drawn over the six stripes beneath.
    const uint32_t ops[][3] = {{kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd},
                               {kBlendOne, kBlendOne, kBlendOpAdd},
                               {kBlendOne, kBlendOne, kBlendOpRevSubtract},
                               {kBlendBothInvSrcAlpha, kBlendZero, kBlendOpAdd},
                               {kBlendBlendFactor, kBlendInvBlendFactor, kBlendOpAdd},
                               {kBlendOne, kBlendOne, kBlendOpMax}};
    d_.SetRenderState(RenderState::kAlphaBlendEnable, 1);
    // Only the kBlendBlendFactor entry reads this value.
    d_.SetRenderState(RenderState::kBlendFactor, 0xFF404040);
    for (int i = 0; i < 6; ++i) {
      d_.SetRenderState(RenderState::kSrcBlend, ops[i][0]);
      d_.SetRenderState(RenderState::kDestBlend, ops[i][1]);
      d_.SetRenderState(RenderState::kBlendOp, ops[i][2]);
      Quad(30 + i * 100, 150, 100 + i * 100, 210, 0x80F04020);
    }
    // Blending is off during the alpha test. Alpha is texture times diffuse, with diffuse alpha
    // 0xFF, so the checker's 0x80 texels fail the 0x90 reference and only the white squares are
    // drawn.
    d_.SetRenderState(RenderState::kAlphaBlendEnable, 0);
    d_.SetRenderState(RenderState::kAlphaTestEnable, 1);
    d_.SetRenderState(RenderState::kAlphaFunc, kCompareGreater);
    d_.SetRenderState(RenderState::kAlphaRef, 0x90);
    Texturing(checker_.get(), kOpSelectArg1, kArgTexture);
    Quad(560, 120, 630, 190, 0xFFFFFFFF);
    d_.SetRenderState(RenderState::kAlphaTestEnable, 0);

    // Row 3: a render target with a lit, depth-tested, rotating shape and point sprites, then
    // copied by stretch and sampled back.
    d_.SetRenderTarget(target_->Level0());
    d_.SetDepthStencilSurface(depth_.get());
    d_.Clear(kClearTarget | kClearZBuffer, 0xFF202040, 1.0f);
    Lit(time);
    // The back buffer and its automatic depth surface are restored before target_ is sampled
    // below.
    d_.SetRenderTarget(d_.BackBuffer());
    d_.SetDepthStencilSurface(d_.AutoDepthSurface());
    // Null rectangles copy the whole 256x256 target into the 64x64 texture with point filtering.
    d_.StretchRect(target_->Level0(), nullptr, small_->Level0(), nullptr, kFilterPoint);
    // Lit leaves depth test, blending and point sprites in their last setting, and culling
    // counter-clockwise, so each is set back for the 2D quads.
    d_.SetRenderState(RenderState::kZEnable, 0);
    d_.SetRenderState(RenderState::kLighting, 0);
    d_.SetRenderState(RenderState::kCullMode, kCullNone);
    d_.SetRenderState(RenderState::kAlphaBlendEnable, 0);
    d_.SetRenderState(RenderState::kPointSpriteEnable, 0);
    Texturing(target_.get(), kOpSelectArg1, kArgTexture);
    // Linear filtering for the 200-pixel quad showing the 256-texel target, and point filtering
    // for the 100-pixel quad showing the 64-texel copy.
    d_.SetSamplerState(0, SamplerState::kMinFilter, kFilterLinear);
    d_.SetSamplerState(0, SamplerState::kMagFilter, kFilterLinear);
    Quad(10, 240, 210, 440, 0xFFFFFFFF);
    Texturing(small_.get(), kOpSelectArg1, kArgTexture);
    d_.SetSamplerState(0, SamplerState::kMinFilter, kFilterPoint);
    d_.SetSamplerState(0, SamplerState::kMagFilter, kFilterPoint);
    Quad(220, 240, 320, 340, 0xFFFFFFFF);
    // A third route: a linear stretch of the full target straight into a 100x100 area of the back
    // buffer.
    Rect from{0, 0, 256, 256}, to{220, 350, 320, 450};
    d_.StretchRect(target_->Level0(), &from, d_.BackBuffer(), &to, kFilterLinear);

    // A created pixel program.
    if (rings_) {
      // Advances the ring phase by 4 radians per unit of time.
      float c[4] = {time * 4.0f, 0, 0, 0};
      d_.SetPixelShaderConstantF(0, c, 1);
      d_.SetPixelProgram(rings_.get());
      Quad(340, 240, 480, 380, 0xFFFFFFFF);
      // Unbound right after the quad, so later draws do not use the program.
      d_.SetPixelProgram(nullptr);
    }
    if (font_) {
      font_->DrawText("Ferrowane graphics device", {340, 400, 640, 480}, 0xFFFFFFFF);
      font_->DrawText("stages / blend / targets / light / sprites", {340, 425, 640, 480},
                      0xFFFFC040);
    }
    d_.EndScene();
  }

 private:
  // Copies row by row, because the locked pitch may be wider than w*4. A failed create returns
  // null, and a texture that cannot be locked is returned unfilled.
  std::unique_ptr<Texture> MakeTexture(int w, int h, const std::vector<uint32_t>& texels) {
    auto texture = d_.CreateTexture(w, h, 1, kUsageNone, Format::kA8R8G8B8);
    LockedRect locked;
    if (texture && texture->Lock(nullptr, &locked, kLockDiscard)) {
      for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * w], w * 4);
      texture->Unlock();
    }
    return texture;
  }
  // Sets stage 0 only. Colour combines arg1 and arg2 under op. Alpha always modulates arg1 with
  // diffuse, and arg1 is the texture, or diffuse again when texture is null.
  void Texturing(Texture* texture, uint32_t op, uint32_t arg1, uint32_t arg2 = kArgDiffuse) {
    d_.SetTexture(0, texture);
    d_.SetTextureStageState(0, StageState::kColorOp, op);
    d_.SetTextureStageState(0, StageState::kColorArg1, arg1);
    d_.SetTextureStageState(0, StageState::kColorArg2, arg2);
    d_.SetTextureStageState(0, StageState::kAlphaOp, kOpModulate);
    d_.SetTextureStageState(0, StageState::kAlphaArg1, texture ? kArgTexture : kArgDiffuse);
    d_.SetTextureStageState(0, StageState::kAlphaArg2, kArgDiffuse);
  }
  void Quad(float x0, float y0, float x1, float y1, uint32_t color) {
    // The half-pixel offset lines texel centres up with pixel centres for pre-transformed
    // vertices. Corners run from top-left with uv 0..1, and the fan makes two triangles.
    ScreenVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, color, 0, 0},
                         {x1 - 0.5f, y0 - 0.5f, 0, 1, color, 1, 0},
                         {x1 - 0.5f, y1 - 0.5f, 0, 1, color, 1, 1},
                         {x0 - 0.5f, y1 - 0.5f, 0, 1, color, 0, 1}};
    Draw(screen_.get(), v, sizeof v, kScreenFvf, sizeof(ScreenVertex), PrimitiveType::kTriangleFan,
         2);
  }
  void Draw(VertexBuffer* buffer, const void* data, uint32_t bytes, uint32_t fvf, uint32_t stride,
            PrimitiveType type, uint32_t count) {
    // A ring: no-overwrite locks while there is room, a discard when it wraps.
    uint32_t flags = kLockNoOverwrite;
    // position_ starts at 0 for a new buffer. A draw that would run past the end restarts at 0
    // with a discard: 400 bytes at offset 65400 of a 65536-byte buffer would end at 65800, so they
    // are written at 0.
    if (position_[buffer] + bytes > buffer->SizeBytes()) {
      position_[buffer] = 0;
      flags = kLockDiscard;
    }
    uint32_t start = position_[buffer];
    void* p = buffer->Lock(start, bytes, flags);
    // A failed lock skips the draw and leaves the offset unchanged.
    if (!p) return;
    std::memcpy(p, data, bytes);
    buffer->Unlock();
    position_[buffer] += bytes;
    d_.SetFvf(fvf);
    // The stream starts at this draw's byte offset, so DrawPrimitive's start vertex stays 0.
    d_.SetStreamSource(buffer, start, stride);
    d_.DrawPrimitive(type, 0, count);
  }
  // Draws into whichever target is bound. It returns with depth test off, lighting off, blending
  // and point sprites on, culling counter-clockwise and an identity world matrix, which Frame
  // partly resets afterwards.
  void Lit(float time) {
    d_.SetRenderState(RenderState::kZEnable, 1);
    // The faces below run clockwise seen from outside: cull the counter-clockwise (inner) ones.
    d_.SetRenderState(RenderState::kCullMode, kCullCounterClockwise);
    d_.SetRenderState(RenderState::kLighting, 1);
    Texturing(nullptr, kOpSelectArg1, kArgDiffuse);
    // Camera at (0, 40, -120) looking at the origin, with a 60-degree field of view (pi/3), square
    // aspect, near plane 10 and far plane 10000.
    d_.SetTransform(TransformType::kView, MatrixLookAtLH({0, 40, -120}, {0, 0, 0}, {0, 1, 0}));
    d_.SetTransform(TransformType::kProjection,
                    MatrixPerspectiveFovLH(3.14159265f / 3, 1.0f, 10.0f, 10000.0f));
    // (0, sin t, 0, cos t) is a unit quaternion for a rotation of 2t about y, so at time 0.05 the
    // cube is turned 0.1 radians.
    Quaternion q = QuaternionNormalize({0, std::sin(time), 0, std::cos(time)});
    d_.SetTransform(TransformType::kWorld, MatrixRotationQuaternion(q));
    Light light;
    light.type = LightType::kPoint;
    light.diffuse = {1.0f, 0.9f, 0.7f, 0};
    light.position = {-60, 80, -80};
    light.range = 1000;
    light.attenuation0 = 1;
    d_.SetLight(0, light);
    d_.LightEnable(0, true);
    // The second light keeps the first one's type, range and attenuation; only its colour and
    // position change.
    light.diffuse = {0.1f, 0.2f, 0.6f, 0};
    light.position = {80, -20, -40};
    d_.SetLight(1, light);
    d_.LightEnable(1, true);
    // A cube: six faces of two triangles.
    std::vector<LitVertex> v;
    const float s = 30;
    // Each face is an outward normal followed by two in-plane axes. Corners are s*(normal ± axis1
    // ± axis2), so the first face spans x and y from -30 to 30 at z = -30, and its normal is
    // reused as the vertex normal.
    const float faces[6][3][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& f : faces) {
      auto corner = [&](float a, float b) {
        return LitVertex{s * (f[0][0] + a * f[1][0] + b * f[2][0]),
                         s * (f[0][1] + a * f[1][1] + b * f[2][1]),
                         s * (f[0][2] + a * f[1][2] + b * f[2][2]),
                         f[0][0], f[0][1], f[0][2], 0xFFFFFFFF};
      };
      LitVertex a = corner(-1, -1), b = corner(-1, 1), c = corner(1, 1), e = corner(1, -1);
      // Triangles (a,b,c) and (a,c,e) cover each face, giving the 12 triangles drawn below.
      v.insert(v.end(), {a, b, c, a, c, e});
    }
    Draw(lit_.get(), v.data(), static_cast<uint32_t>(v.size() * sizeof(LitVertex)), kLitFvf,
         sizeof(LitVertex), PrimitiveType::kTriangleList, 12);
    // Point sprites around it, scaled by distance.
    d_.SetRenderState(RenderState::kLighting, 0);
    d_.SetRenderState(RenderState::kPointSpriteEnable, 1);
    d_.SetRenderState(RenderState::kPointScaleEnable, 1);
    // Point sizes and scale factors are passed as float bit patterns through FloatBits.
    d_.SetRenderState(RenderState::kPointSize, FloatBits(8.0f));
    d_.SetRenderState(RenderState::kPointScaleA, FloatBits(0.0f));
    d_.SetRenderState(RenderState::kPointScaleB, FloatBits(0.0f));
    d_.SetRenderState(RenderState::kPointScaleC, FloatBits(1.0f));
    d_.SetRenderState(RenderState::kZEnable, 0);
    // Source-alpha-weighted additive blending with depth test off, so overlapping sprites brighten
    // instead of hiding one another.
    d_.SetRenderState(RenderState::kAlphaBlendEnable, 1);
    d_.SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
    d_.SetRenderState(RenderState::kDestBlend, kBlendOne);
    Texturing(checker_.get(), kOpModulate, kArgTexture, kArgDiffuse);
    // The sprite positions are already in world space, so the cube's rotation is cleared.
    d_.SetTransform(TransformType::kWorld, Matrix::Identity());
    std::vector<LitVertex> points;
    for (int i = 0; i < 24; ++i) {
      // 24 points 15 degrees (pi/12) apart on a radius-60 ring around y, turning with time and
      // bobbing up to 10 units in y at three times the angle.
      float a = i * 3.14159265f / 12 + time;
      points.push_back({60 * std::cos(a), 10 * std::sin(a * 3), 60 * std::sin(a), 0, 0, -1,
                        0xC0FFD080});
    }
    Draw(lit_.get(), points.data(), static_cast<uint32_t>(points.size() * sizeof(LitVertex)),
         kLitFvf, sizeof(LitVertex), PrimitiveType::kPointList, 24);
  }

  Device& d_;
  std::unique_ptr<VertexBuffer> screen_, lit_;
  std::unique_ptr<Texture> checker_, image_, target_, small_;
  std::unique_ptr<Surface> depth_;
  std::unique_ptr<Font> font_;
  std::unique_ptr<Program> rings_;
  std::unordered_map<VertexBuffer*, uint32_t> position_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string out = "gfxdemo.png";
  bool window = false;
  int frames = 3;
  const char* const program = "ferrowane-gfxdemo";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A value-taking option given as the last argument is rejected before argv[++i] would read
    // past the end.
    if ((arg == "--out" || arg == "--frames") && i + 1 >= argc) {
      return CommandLineError(program, arg + " needs a value");
    } else if (arg == "--out") {
      out = argv[++i];
    } else if (arg == "--window") {
      window = true;
    } else if (arg == "--frames") {
      char* end = nullptr;
      const long count = std::strtol(argv[++i], &end, 10);
      // Rejects an empty or partly numeric count and any count outside 1..1000000, such as "3x" or
      // "0".
      if (end == argv[i] || *end || count < 1 || count > 1000000)
        return CommandLineError(program, std::string("--frames cannot take '") + argv[i] + "'");
      frames = static_cast<int>(count);
    } else if (arg == "--help" || arg == "-h") {
      std::printf("Usage: %s [--out file.png] [--window] [--frames N]\n"
                  "Exit status: 0 done; 1 no graphics device or window, or the PNG could not\n"
                  "be written; 2 a command-line error.\n",
                  program);
      return kExitDone;
    } else if (arg == "--version") {
      std::printf("%s\n", VersionLine(program).c_str());
      return kExitDone;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return CommandLineError(program, "unknown option " + arg);
    } else {
      return CommandLineError(program, "unexpected argument " + arg);
    }
  }
  DeviceDesc desc;
  SDL_Window* sdlWindow = nullptr;
  if (window) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "no display: %s\n", SDL_GetError());
      return 1;
    }
    Context::PrepareWindowAttributes();
    sdlWindow = SDL_CreateWindow("Ferrowane graphics demo", SDL_WINDOWPOS_CENTERED,
                                 SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_OPENGL);
    if (!sdlWindow) {
      std::fprintf(stderr, "can't open a window: %s\n", SDL_GetError());
      return 1;
    }
    desc.window = sdlWindow;
  }
  int status = 0;
  {
    std::unique_ptr<Device> device = Device::Create(desc);
    if (!device) return 1;
    Demo demo(*device);
    uint64_t compiledAfterFirst = 0;
    for (int frame = 0; frame < frames; ++frame) {
      // Time advances 0.05 per frame, so the cube turns 0.1 radians from one frame to the next.
      demo.Frame(frame * 0.05f);
      // Only the first frame is read back and saved, before Present. Its compile count becomes the
      // baseline, so the count printed below for later frames shows what was compiled once the
      // cache was warm.
      if (frame == 0) {
        std::vector<uint8_t> pixels(640 * 480 * 4);
        device->ReadBackBuffer(pixels.data(), 640 * 4);
        if (!WritePng(out, pixels.data(), 640, 480, 640 * 4)) {
          std::fprintf(stderr, "can't write %s\n", out.c_str());
          status = 1;
        }
        compiledAfterFirst = device->Stats().programsCompiled;
      }
      device->Present();
      if (sdlWindow) {
        SDL_Event event;
        // A quit event sets frame to frames, so the loop ends after this iteration's increment.
        while (SDL_PollEvent(&event))
          if (event.type == SDL_QUIT) frame = frames;
      }
    }
    const DeviceStats& stats = device->Stats();
    // The later count is the total minus the first-frame baseline; 0 means nothing was compiled
    // after the first frame.
    std::printf("wrote %s; %llu programs compiled, %llu after the first frame, %llu linked, "
                "%llu draws\n",
                out.c_str(), static_cast<unsigned long long>(compiledAfterFirst),
                static_cast<unsigned long long>(stats.programsCompiled - compiledAfterFirst),
                static_cast<unsigned long long>(stats.programsLinked),
                static_cast<unsigned long long>(stats.draws));
  }
  if (sdlWindow) {
    SDL_DestroyWindow(sdlWindow);
    SDL_Quit();
  }
  return status;
}
