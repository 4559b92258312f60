/*
 * Renders an effect over a full-screen quad on a headless device and writes either one PNG frame
 * or a sequence of video frames. RunPreview creates the device and the shared constant table, then
 * builds a Preview. Its Prepare loads the optional source image, loads the shader from the file's
 * directory and name, applies NAME=values settings and named textures, and creates the quad.
 * Render calls DrawFrame once for a PNG, or once per frame otherwise, and each call first writes
 * the player constants for that frame's time. Release runs after Prepare even when Prepare failed.
 */
#include "preview_command.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "full_screen_quad.h"
#include "gfx/device.h"
#include "gfx/effect/effect.h"
#include "gfx/image.h"
#include "render/shader_constants.h"
#include "render/shader_resource.h"
#include "video/video_file_writer.h"

namespace {

// Output size in pixels. The quad, the back-buffer read and both writers use it, so each pixel
// buffer is kWidth*kHeight*4 bytes (640*480*4 = 1228800).
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// DrawFrame binds the source image to every one of these stages, and Release clears them all.
constexpr int kSamplerStages = 16;

// Reads the whole file into memory before decoding it. A missing or empty file yields no bytes, so
// the decoder is skipped and nullptr is returned after a message on stderr.
std::unique_ptr<gfx::Texture> LoadImage(gfx::Device& device, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto texture =
      data.empty() ? nullptr : gfx::CreateTextureFromImage(device, data.data(), data.size());
  if (!texture) std::fprintf(stderr, "ferrowane-fx: cannot read image %s\n", path.c_str());
  return texture;
}

// Parses NAME=V1,V2,... into the parameter's words, starting from a copy of its current value, so
// missing values keep their old words and surplus ones are ignored. Each item is parsed as a
// float, then stored as float bits for Float and Half, as 0 or 1 for Bool, and otherwise truncated
// toward zero: "N=2.7,-1" on an integer parameter gives 2 and 0xFFFFFFFF. Without an '=' the name
// is the whole setting, and the call fails.
bool ApplySetting(ShaderResource& shader, const std::string& setting) {
  size_t equals = setting.find('=');
  std::string name = setting.substr(0, equals);
  int index = shader.effect ? shader.effect->FindParameter(name) : -1;
  if (equals == std::string::npos || index < 0) {
    std::fprintf(stderr, "ferrowane-fx: no parameter %s\n", name.c_str());
    return false;
  }
  const gfx::effect::Parameter& p = shader.effect->GetParameter(index);
  std::vector<uint32_t> words(p.value);
  std::stringstream list(setting.substr(equals + 1));
  std::string item;
  for (size_t k = 0; std::getline(list, item, ',') && k < words.size(); ++k) {
    float f = std::strtof(item.c_str(), nullptr);
    if (p.type.base == gfx::hlsl::BaseType::Float || p.type.base == gfx::hlsl::BaseType::Half)
      std::memcpy(&words[k], &f, 4);
    else if (p.type.base == gfx::hlsl::BaseType::Bool)
      words[k] = f != 0.0f;
    else
      words[k] = static_cast<uint32_t>(static_cast<int64_t>(f));
  }
  shader.effect->SetValue(index, words.data(), p.bytes);
  // Keep the value: the player's binding would overwrite a parameter bound to a constant.
  for (ParameterSlot& slot : shader.parameterSlots) {
    if (slot.parameter == index) slot.slot = -1;
  }
  return true;
}

// What the player writes before it composites a layer at `time`: TIME and SINTIME, the music
// levels, full opacity, fresh RAND1..RAND3 from the C library's sequence, and identity matrices
// (the quad is given in clip space).
void SetPlayerConstants(ShaderConstants& constants, float time, const float wave[6],
                        uint32_t* randomState) {
  constants.SetConstant(CONST_TIME, &time);
  const float sine = std::sin(time);
  constants.SetConstant(CONST_SINTIME, &sine);
  for (int i = 0; i < 6; ++i) constants.SetConstant(CONST_WAVE + i, &wave[i]);
  const float one = 1.0f;
  constants.SetConstant(CONST_ALPHA, &one);
  for (int i = 0; i < 3; ++i) {
    *randomState = *randomState * 214013u + 2531011u;
    const float r = static_cast<float>(((*randomState >> 16) & 0x7FFF) % 256) / 255.0f;
    constants.SetConstant(CONST_RAND1 + i, &r);
  }
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int index :
       {CONST_VIEW, CONST_PROJECTION, CONST_VIEWPROJECTION, CONST_WORLD, CONST_WORLDVIEWPROJECTION})
    constants.SetConstant(index, identity);
}

// Holds one effect and the textures it samples for the whole run. Prepare must succeed before
// DrawFrame is called. Release runs before destruction, so that no sampler stage or stream still
// points at image_, namedTextures_ or the quad.
class Preview {
 public:
  Preview(gfx::Device& device, ShaderConstants& constants, const PreviewOptions& options)
      : device_(device), constants_(constants), options_(options), shader_(&device, &constants) {}

  bool Prepare() {
    // An empty image option means no source image. A named image that cannot be read fails the
    // whole preview.
    if (!options_.image.empty() && !(image_ = LoadImage(device_, options_.image))) return false;
    std::filesystem::path path(options_.file);
    // A bare file name loads from the current directory: "glow.fx" gives directory "." and name
    // "glow.fx", while "fx/glow.fx" gives "fx" and "glow.fx".
    shader_.directory = path.has_parent_path() ? path.parent_path().string() : ".";
    shader_.name = path.filename().string();
    shader_.loaded = shader_.Load();
    if (!shader_.loaded) return false;
    // Settings are applied after Load, once the parameters exist, and in order, so a later setting
    // for the same name wins.
    for (const std::string& setting : options_.settings) {
      if (!ApplySetting(shader_, setting)) return false;
    }
    for (const auto& [name, file] : options_.namedImages) {
      int index = shader_.effect ? shader_.effect->FindParameter(name) : -1;
      // Named images are accepted only for parameters of texture type. The effect gets only a raw
      // pointer, so the texture's ownership is kept in namedTextures_.
      if (index < 0 ||
          shader_.effect->GetParameter(index).type.base != gfx::hlsl::BaseType::Texture) {
        std::fprintf(stderr, "ferrowane-fx: no texture parameter %s\n", name.c_str());
        return false;
      }
      auto texture = LoadImage(device_, file);
      if (!texture) return false;
      shader_.effect->SetTexture(index, texture.get());
      namedTextures_.push_back(std::move(texture));
    }
    // Runs after the named images, so only texture parameters that are still empty receive the
    // source image.
    if (shader_.effect && image_) {
      for (int i = 0; i < shader_.effect->ParameterCount(); ++i) {
        const gfx::effect::Parameter& p = shader_.effect->GetParameter(i);
        if (p.type.base == gfx::hlsl::BaseType::Texture && !p.texture)
          shader_.effect->SetTexture(i, image_.get());
      }
    }
    quad_ = CreateFullScreenQuad(device_, kWidth, kHeight);
    return quad_.vertices != nullptr;
  }

  // Draws the frame at `time` and reads it back as BGRA rows.
  bool DrawFrame(float time, std::vector<uint8_t>* pixels) {
    // randomState_ persists across calls, so each frame takes the next three values of the
    // sequence rather than repeating them.
    SetPlayerConstants(constants_, time, options_.wave, &randomState_);
    device_.Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1.0f);
    device_.BeginScene();
    device_.SetRenderState(gfx::RenderState::kLighting, 0);
    device_.SetRenderState(gfx::RenderState::kCullMode, gfx::kCullNone);
    device_.SetRenderState(gfx::RenderState::kZEnable, 0);
    // Samplers without a texture of their own read the image, as a filter's source would be.
    for (int stage = 0; stage < kSamplerStages; ++stage) device_.SetTexture(stage, image_.get());
    device_.SetFvf(quad_.fvf);
    device_.SetStreamSource(quad_.vertices.get(), 0, quad_.stride);
    // Begin gives the pass count, and each pass redraws the same two-triangle fan over the target.
    unsigned passes = shader_.Begin();
    for (unsigned pass = 0; pass < passes; ++pass) {
      shader_.BeginPass(pass);
      device_.DrawPrimitive(gfx::PrimitiveType::kTriangleFan, 0, 2);
      shader_.EndPass();
    }
    shader_.End();
    device_.EndScene();
    pixels->resize(static_cast<size_t>(kWidth) * kHeight * 4);
    return device_.ReadBackBuffer(pixels->data(), kWidth * 4);
  }

  // Unbinds everything DrawFrame and the shader set before the shader drops its device objects, so
  // no stage, program or stream refers to a released resource.
  void Release() {
    for (int stage = 0; stage < kSamplerStages; ++stage) device_.SetTexture(stage, nullptr);
    device_.SetVertexProgram(nullptr);
    device_.SetPixelProgram(nullptr);
    device_.SetStreamSource(nullptr, 0, 0);
    shader_.ReleaseDeviceObjects();
  }

 private:
  gfx::Device& device_;
  ShaderConstants& constants_;
  const PreviewOptions& options_;
  ShaderResource shader_;
  std::unique_ptr<gfx::Texture> image_;
  std::vector<std::unique_ptr<gfx::Texture>> namedTextures_;
  FullScreenQuad quad_;
  // Seed of the RAND sequence; 1 is also the C library's default seed.
  uint32_t randomState_ = 1;
};

// Compares the extension case-insensitively: "shot.PNG" counts, but "shot.png.mp4" does not.
bool IsPng(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// Returns the exit status. A PNG output gets the single frame at options.time. Any other output is
// opened as a video of options.frames frames at options.fps.
int Render(Preview& preview, const PreviewOptions& options) {
  std::vector<uint8_t> pixels;
  if (IsPng(options.output)) {
    if (!preview.DrawFrame(options.time, &pixels) ||
        !gfx::WritePng(options.output, pixels.data(), kWidth, kHeight, kWidth * 4)) {
      std::fprintf(stderr, "ferrowane-fx: cannot write %s\n", options.output.c_str());
      return 1;
    }
    return 0;
  }
  video::VideoFileWriter writer;
  if (const Outcome opened = writer.Open(options.output, kWidth, kHeight, options.fps, {});
      !opened) {
    std::fprintf(stderr, "ferrowane-fx: cannot write %s: %s\n", options.output.c_str(),
                 opened.Reason().c_str());
    return 1;
  }
  for (int frame = 0; frame < options.frames; ++frame) {
    // Counted in whole frames, as the player's clock is when it records.
    const float time = options.time + static_cast<float>(frame) / static_cast<float>(options.fps);
    // Frame 10 at 25 fps from time 2 draws at TIME 2.4. A failed read-back becomes an Outcome, so
    // it shares the per-frame message with a failed write.
    const Outcome written = preview.DrawFrame(time, &pixels)
                                ? writer.WriteFrame(pixels.data(), kWidth * 4)
                                : Outcome::Failure("cannot read the picture back");
    if (!written) {
      std::fprintf(stderr, "ferrowane-fx: frame %d: %s\n", frame, written.Reason().c_str());
      return 1;
    }
  }
  // Finish is reached only after every frame was written.
  if (const Outcome finished = writer.Finish(); !finished) {
    std::fprintf(stderr, "ferrowane-fx: cannot finish %s: %s\n", options.output.c_str(),
                 finished.Reason().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// The device is declared before Preview's inner block, so it outlives the Preview and its Release.
// status stays 1 when Prepare fails.
int RunPreview(const PreviewOptions& options) {
  auto device = gfx::Device::Create(gfx::DeviceDesc{});
  if (!device) {
    std::fprintf(stderr, "ferrowane-fx: no headless OpenGL device\n");
    return 1;
  }
  ShaderConstants constants;
  constants.Init();
  int status = 1;
  {
    Preview preview(*device, constants, options);
    if (preview.Prepare()) status = Render(preview, options);
    preview.Release();
  }
  return status;
}
