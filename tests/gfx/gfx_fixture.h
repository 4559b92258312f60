#pragma once
// A headless device shared by the tests of one program, with helpers to draw pre-transformed
// quads and read pixels back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/device.h"

namespace gfx::testing {

struct ScreenVertex {  // XYZRHW | DIFFUSE | TEX1
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | (1 << kFvfTexCountShift);

class DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!device_) device_ = Device::Create(DeviceDesc{}).release();
  }
  void SetUp() override {
    ASSERT_NE(device_, nullptr) << "no headless OpenGL device";
    device_->ResetStates();
    device_->Clear(kClearTarget | kClearZBuffer, 0xFF000000, 1.0f);
  }
  Device& device() { return *device_; }

  // The back buffer as ARGB words, rows top first.
  std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> pixels(640 * 480);
    EXPECT_TRUE(device_->ReadBackBuffer(pixels.data(), 640 * 4));
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y, int width = 640) {
    return pixels[static_cast<size_t>(y) * width + x];
  }

  // Draws vertices as given, with whatever states are set.
  void Draw(PrimitiveType type, const std::vector<ScreenVertex>& vertices, uint32_t count) {
    if (!buffer_) buffer_ = device_->CreateVertexBuffer(64 * 1024, kScreenFvf);
    void* p = buffer_->Lock(0, static_cast<uint32_t>(vertices.size() * sizeof(ScreenVertex)),
                            kLockDiscard);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(ScreenVertex));
    buffer_->Unlock();
    device_->SetFvf(kScreenFvf);
    device_->SetStreamSource(buffer_.get(), 0, sizeof(ScreenVertex));
    EXPECT_TRUE(device_->DrawPrimitive(type, 0, count));
  }
  // A quad over pixels [x0, x1) x [y0, y1) with the -0.5 shift, texture corners (u0, v0) at
  // the top left and (u1, v1) at the bottom right.
  void DrawQuad(float x0, float y0, float x1, float y1, uint32_t diffuse = 0xFFFFFFFF,
                float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    Draw(PrimitiveType::kTriangleFan,
         {{x0 - 0.5f, y0 - 0.5f, 0, 1, diffuse, u0, v0},
          {x1 - 0.5f, y0 - 0.5f, 0, 1, diffuse, u1, v0},
          {x1 - 0.5f, y1 - 0.5f, 0, 1, diffuse, u1, v1},
          {x0 - 0.5f, y1 - 0.5f, 0, 1, diffuse, u0, v1}},
         2);
  }
  // A texture of ARGB texels written through Lock.
  std::unique_ptr<Texture> MakeTexture(int w, int h, const std::vector<uint32_t>& texels,
                                       Format format = Format::kA8R8G8B8,
                                       uint32_t usage = kUsageNone) {
    auto texture = device_->CreateTexture(w, h, 1, usage, format);
    EXPECT_NE(texture, nullptr);
    if (!texture) return nullptr;
    LockedRect locked;
    EXPECT_TRUE(texture->Lock(nullptr, &locked));
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * w], w * 4);
    texture->Unlock();
    return texture;
  }
  // Stage 0 shows the texture alone, point-sampled.
  void ShowTexture(Texture* texture) {
    device_->SetTexture(0, texture);
    device_->SetTextureStageState(0, StageState::kColorOp, kOpSelectArg1);
    device_->SetTextureStageState(0, StageState::kColorArg1, kArgTexture);
    device_->SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg1);
    device_->SetTextureStageState(0, StageState::kAlphaArg1, kArgTexture);
    device_->SetRenderState(RenderState::kLighting, 0);
    device_->SetRenderState(RenderState::kCullMode, kCullNone);
    device_->SetRenderState(RenderState::kZEnable, 0);
  }

  static Device* device_;
  std::unique_ptr<VertexBuffer> buffer_;
};

inline Device* DeviceTest::device_ = nullptr;

// Channel c (0 blue, 8 green, 16 red, 24 alpha) of an ARGB word.
inline int Channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

}  // namespace gfx::testing
