// Textures in each format, locks, colour fills, state blocks, programs and the generated-program
// cache, and the counts of live OpenGL objects (stretch copies: conformance_test.cpp).

#include "gfx_fixture.h"
#include "common/log.h"
#include "gfx/live_objects.h"

namespace gfx::testing {
namespace {

using namespace math;

// The fixture adds nothing to DeviceTest; it only gives these tests a shared suite name that the
// parameterised lock test derives from.
class ResourcesTest : public DeviceTest {};

// One texture format for the lock round trip, with its size in bytes per texel and the bits that
// are forced on read-back.
struct FormatCase {
  Format format;
  int bytes;
  uint32_t unusedMask;  // bits that do not survive (X8's alpha reads back as ones)
  // When set, unusedMask is ORed into each expected texel before comparing; among the cases only
  // X8R8G8B8 sets it, since its alpha byte reads back as ones rather than as the written pattern.
  bool onesInUnused;
};

class LockRoundTripTest : public ResourcesTest, public ::testing::WithParamInterface<FormatCase> {};

// Fills all 8x8 texels with a pattern, rewrites a sub-rectangle, then expects every texel to read
// back as the pattern with only that rectangle replaced.
TEST_P(LockRoundTripTest, WrittenBytesReadBackAndPartialLocksKeepTheRest) {
  const FormatCase& c = GetParam();
  const int w = 8, h = 8;
  auto texture = device().CreateTexture(w, h, 1, kUsageNone, c.format);
  ASSERT_NE(texture, nullptr);
  LockedRect locked;
  ASSERT_TRUE(texture->Lock(nullptr, &locked));
  // While the texture is locked, a second Lock returns false; the first lock stays in force until
  // Unlock.
  EXPECT_FALSE(texture->Lock(nullptr, &locked)) << "a second lock fails";
  std::vector<uint8_t> pattern(w * h * c.bytes);
  // Each byte is i*37+11 truncated to 8 bits, so neighbours differ: byte 0 is 11, byte 1 is 48,
  // byte 7 is 270-256 = 14; a shifted row or column would not match.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 37 + 11);
  // Rows are copied one at a time because the locked pitch need not equal w*bytes, while the
  // source rows are packed at w*bytes.
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &pattern[y * w * c.bytes],
                w * c.bytes);
  texture->Unlock();
  // Rewrite a 2x3 rectangle only.
  Rect area{3, 2, 5, 5};
  // The rectangle is left, top, right, bottom with right and bottom exclusive: {3,2,5,5} covers x
  // 3-4 and y 2-4, two texels wide and three tall, matching the loops below.
  ASSERT_TRUE(texture->Lock(&area, &locked));
  // A partial lock is expected to hand back packed rows, so the pitch is the rectangle's width in
  // bytes, e.g. 8 for a 4-byte format.
  EXPECT_EQ(locked.pitch, 2 * c.bytes);
  for (int y = 0; y < 3; ++y) std::memset(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, 0x5A, 2 * c.bytes);
  texture->Unlock();
  // Mirrors the same rectangle into the expected pattern; texel (x,y) starts at byte
  // (y*w+x)*bytes, so (3,2) in a 4-byte format starts at byte 76.
  for (int y = area.top; y < area.bottom; ++y)
    std::memset(&pattern[(y * w + area.left) * c.bytes], 0x5A, 2 * c.bytes);

  // A read-only lock over the whole texture is enough to compare every texel with the expected
  // pattern.
  ASSERT_TRUE(texture->Lock(nullptr, &locked, kLockReadOnly));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Both values start at zero and only c.bytes of each are filled, so for 16-bit formats the
      // remaining bytes are zero on both sides and cannot cause a mismatch.
      uint32_t want = 0, got = 0;
      std::memcpy(&want, &pattern[(y * w + x) * c.bytes], c.bytes);
      std::memcpy(&got, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * c.bytes,
                  c.bytes);
      // For X8R8G8B8 the pattern's unused byte is replaced by ones in the expectation instead of
      // being skipped, so the colour bytes are still checked exactly.
      if (c.onesInUnused) want |= c.unusedMask;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }
  texture->Unlock();
}

// Two 32-bit and three 16-bit formats; only X8R8G8B8 has bits that do not survive.
INSTANTIATE_TEST_SUITE_P(Formats, LockRoundTripTest,
                         ::testing::Values(FormatCase{Format::kA8R8G8B8, 4, 0, false},
                                           FormatCase{Format::kX8R8G8B8, 4, 0xFF000000u, true},
                                           FormatCase{Format::kR5G6B5, 2, 0, false},
                                           FormatCase{Format::kA1R5G5B5, 2, 0, false},
                                           FormatCase{Format::kA4R4G4B4, 2, 0, false}));

// A single 16-bit texel drawn on a quad must reach the back buffer at full 8-bit intensity: R5G6B5
// 0xF800 has all five red bits set and reads 0xFFFF0000, and A4R4G4B4 0xF0F0 is alpha F, red 0,
// green F, blue 0, so 0xFF00FF00.
TEST_F(ResourcesTest, SixteenBitTexelsSampleAsTheirExpandedColours) {
  struct {
    Format format;
    uint16_t texel;
    uint32_t argb;  // on the X8 back buffer
  } cases[] = {{Format::kR5G6B5, 0xF800, 0xFFFF0000}, {Format::kR5G6B5, 0x07E0, 0xFF00FF00},
               {Format::kR5G6B5, 0x001F, 0xFF0000FF}, {Format::kA1R5G5B5, 0xFC00, 0xFFFF0000},
               {Format::kA4R4G4B4, 0xF0F0, 0xFF00FF00}};
  for (const auto& c : cases) {
    auto texture = device().CreateTexture(1, 1, 1, kUsageNone, c.format);
    LockedRect locked;
    // The whole 1x1 texture is rewritten, so a discarding lock is used.
    ASSERT_TRUE(texture->Lock(nullptr, &locked, kLockDiscard));
    std::memcpy(locked.bits, &c.texel, 2);
    texture->Unlock();
    ShowTexture(texture.get());
    DrawQuad(0, 0, 2, 2);
    // Pixel (1,1) lies inside the 2x2 quad, so it holds the sampled colour.
    EXPECT_EQ(At(ReadBack(), 1, 1), c.argb) << std::hex << c.texel;
  }
}

// Zero width, a depth format as a plain texture and DXT1 as a render target each return null, and
// at least one of them logs an error.
TEST_F(ResourcesTest, CreationRejectsWhatItCannotMake) {
  LogCaptureBegin();
  EXPECT_EQ(device().CreateTexture(0, 4, 1, kUsageNone, Format::kA8R8G8B8), nullptr);
  EXPECT_EQ(device().CreateTexture(4, 4, 1, kUsageNone, Format::kD16), nullptr);
  EXPECT_EQ(device().CreateTexture(4, 4, 1, kUsageRenderTarget, Format::kDxt1), nullptr);
  EXPECT_NE(LogCaptureEnd().find("ERR: "), std::string::npos);
  // A level count of 0 asks for the whole chain, down to 1x1.
  auto full = device().CreateTexture(16, 4, 0, kUsageNone, Format::kA8R8G8B8);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Levels(), 5);  // 16x4, 8x2, 4x1, 2x1, 1x1
  auto target = device().CreateTexture(1024, 1024, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->IsRenderTarget());
  // A new texture starts transparent black.
  LockedRect locked;
  // Byte 4000 of row 1023 is the first byte of texel 1000 in the last row, far from the origin, so
  // a texture that was cleared only in part would show.
  ASSERT_TRUE(target->Lock(nullptr, &locked, kLockReadOnly));
  EXPECT_EQ(static_cast<uint8_t*>(locked.bits)[1023 * locked.pitch + 4000], 0);
  target->Unlock();
}

// A fill with no rectangle covers the whole surface, and a fill with a rectangle covers only that
// rectangle; a rectangle that reaches past the surface is refused.
TEST_F(ResourcesTest, ColorFillCoversTheRectangleOnly) {
  auto target = device().CreateTexture(8, 8, 1, kUsageRenderTarget, Format::kA8R8G8B8);
  ASSERT_TRUE(device().ColorFill(target->Level0(), nullptr, 0x11223344));
  Rect area{2, 1, 5, 3};
  ASSERT_TRUE(device().ColorFill(target->Level0(), &area, 0x80FF0000));
  // {6,6,9,9} reaches x and y = 8, one past the 8x8 surface, so the fill returns false; the checks
  // below expect texels 6-7 unchanged, so the refused fill writes nothing.
  Rect outside{6, 6, 9, 9};
  EXPECT_FALSE(device().ColorFill(target->Level0(), &outside, 0));
  LockedRect locked;
  ASSERT_TRUE(target->Lock(nullptr, &locked, kLockReadOnly));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t v;
      std::memcpy(&v, static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
      // The rectangle {2,1,5,3} excludes its right and bottom edges: x 2-4 and y 1-2.
      bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(v, inside ? 0x80FF0000u : 0x11223344u) << x << "," << y;
    }
  target->Unlock();
}

// Between BeginStateBlock and EndStateBlock, state changes are recorded and not applied; a state
// set twice keeps its last value.
TEST_F(ResourcesTest, RecordedBlockHoldsExactlyTheStatesSetWhileRecording) {
  ASSERT_TRUE(device().BeginStateBlock());
  // Recording cannot be nested: a second Begin fails while the first is open.
  EXPECT_FALSE(device().BeginStateBlock());
  device().SetRenderState(RenderState::kAlphaBlendEnable, 1);
  device().SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
  device().SetRenderState(RenderState::kSrcBlend, kBlendInvDestColor);  // the last value counts
  device().SetTextureStageState(2, StageState::kColorOp, kOpLerp);
  device().SetSamplerState(1, SamplerState::kAddressU, kAddressBorder);
  std::unique_ptr<StateBlock> block = device().EndStateBlock();
  ASSERT_NE(block, nullptr);
  // Recording does not change the device.
  EXPECT_EQ(device().GetRenderState(RenderState::kAlphaBlendEnable), 0u);
  // The source blend still reports its default, kBlendOne, so neither recorded value reached the
  // device.
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend), static_cast<uint32_t>(kBlendOne));
  // Set after recording, so Apply must not touch it.
  device().SetRenderState(RenderState::kZFunc, kCompareGreater);
  // Apply writes each recorded value to the device.
  block->Apply();
  EXPECT_EQ(device().GetRenderState(RenderState::kAlphaBlendEnable), 1u);
  EXPECT_EQ(device().GetRenderState(RenderState::kSrcBlend),
            static_cast<uint32_t>(kBlendInvDestColor));
  EXPECT_EQ(device().GetTextureStageState(2, StageState::kColorOp),
            static_cast<uint32_t>(kOpLerp));
  EXPECT_EQ(device().GetSamplerState(1, SamplerState::kAddressU),
            static_cast<uint32_t>(kAddressBorder));
  EXPECT_EQ(device().GetRenderState(RenderState::kZFunc), static_cast<uint32_t>(kCompareGreater))
      << "states outside the block are left alone";
}

// CaptureState snapshots every kind of state; after each is changed, Apply must put each back.
TEST_F(ResourcesTest, CapturedStateRestoresEverything) {
  auto texture = device().CreateTexture(2, 2, 1, kUsageNone, Format::kA8R8G8B8);
  device().SetTexture(3, texture.get());
  float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  device().SetPixelShaderConstantF(8, constants, 2);
  device().SetTransform(TransformType::kView, MatrixTranslation(1, 2, 3));
  device().SetVertexShaderConstantF(200, constants, 2);
  Light light;
  light.type = LightType::kPoint;
  light.range = 7.0f;
  device().SetLight(5, light);
  device().LightEnable(5, true);
  Material material;
  material.power = 9.0f;
  device().SetMaterial(material);
  device().SetScissorRect({1, 1, 9, 9});
  device().SetFvf(0x142);
  device().SetSamplerState(2, SamplerState::kMaxAnisotropy, 4);
  device().SetTextureStageState(1, StageState::kAlphaArg2, kArgDiffuse);
  // Taken after all the sets above, so the snapshot holds those values.
  auto saved = device().CaptureState();
  device().SetTexture(3, nullptr);
  float zeros[8] = {};
  device().SetPixelShaderConstantF(8, zeros, 2);
  device().SetVertexShaderConstantF(200, zeros, 2);
  device().SetTransform(TransformType::kView, Matrix::Identity());
  // Cull mode and viewport were never set before the capture, so Apply returns them to the values
  // they had then: counter-clockwise culling and a 640-wide viewport.
  device().SetRenderState(RenderState::kCullMode, kCullNone);
  device().SetViewport({1, 2, 3, 4, 0.0f, 1.0f});
  device().SetLight(5, Light{});
  device().LightEnable(5, false);
  device().SetMaterial(Material{});
  device().SetScissorRect({0, 0, 2, 2});
  device().SetFvf(0);
  device().SetSamplerState(2, SamplerState::kMaxAnisotropy, 1);
  device().SetTextureStageState(1, StageState::kAlphaArg2, kArgCurrent);
  saved->Apply();
  float vertexBack[8];
  device().GetVertexShaderConstantF(200, vertexBack, 2);
  // Element 4 is the first component of register 201, i.e. constants[4] = 5.
  EXPECT_EQ(vertexBack[4], 5.0f);
  EXPECT_EQ(device().GetLight(5).range, 7.0f);
  EXPECT_TRUE(device().GetLightEnable(5));
  EXPECT_EQ(device().GetMaterial().power, 9.0f);
  EXPECT_EQ(device().GetScissorRect().right, 9);
  EXPECT_EQ(device().GetFvf(), 0x142u);
  EXPECT_EQ(device().GetSamplerState(2, SamplerState::kMaxAnisotropy), 4u);
  EXPECT_EQ(device().GetTextureStageState(1, StageState::kAlphaArg2),
            static_cast<uint32_t>(kArgDiffuse));
  EXPECT_EQ(device().GetTexture(3), texture.get());
  float back[8];
  device().GetPixelShaderConstantF(8, back, 2);
  // Element 7 is the last component of register 9, i.e. constants[7] = 8.
  EXPECT_EQ(back[7], 8.0f);
  // The translation's z appears in m[3][2], so the transform keeps its offset in the fourth row.
  EXPECT_EQ(device().GetTransform(TransformType::kView).m[3][2], 3.0f);
  EXPECT_EQ(device().GetRenderState(RenderState::kCullMode),
            static_cast<uint32_t>(kCullCounterClockwise));
  EXPECT_EQ(device().GetViewport().width, 640);
  // A destroyed texture is forgotten by the device and by the blocks that held it.
  texture.reset();
  // Destroying the texture cleared slot 3 on the device, and applying the snapshot that held it
  // leaves the slot empty.
  EXPECT_EQ(device().GetTexture(3), nullptr);
  saved->Apply();
  EXPECT_EQ(device().GetTexture(3), nullptr);
}

// One frame draws textured, modulated with blending, and alpha-tested quads; the first frame may
// compile and link generated programs, and identical later frames must reuse them.
TEST_F(ResourcesTest, RepeatedFrameCompilesNothing) {
  auto texture = MakeTexture(1, 1, {0xFF808080});
  auto frame = [&] {
    ShowTexture(texture.get());
    DrawQuad(0, 0, 8, 8);
    device().SetTextureStageState(0, StageState::kColorOp, kOpModulate);
    device().SetTextureStageState(0, StageState::kColorArg2, kArgDiffuse);
    device().SetRenderState(RenderState::kAlphaBlendEnable, 1);
    DrawQuad(8, 0, 16, 8, 0x80FF0000);
    device().SetTexture(0, nullptr);
    device().SetRenderState(RenderState::kAlphaTestEnable, 1);
    DrawQuad(16, 0, 24, 8, 0x80FF0000);
    // Resetting at the end makes each frame start from the same states, so the second and third
    // frames ask for the same programs as the first.
    device().ResetStates();
  };
  frame();
  // Counts after the first frame are the baseline: anything the frame needs is already built.
  const uint64_t compiled = device().Stats().programsCompiled;
  const uint64_t linked = device().Stats().programsLinked;
  frame();
  frame();
  EXPECT_EQ(device().Stats().programsCompiled, compiled);
  EXPECT_EQ(device().Stats().programsLinked, linked);
}

// ---- Programs ---------------------------------------------------------------------------

ProgramSource VertexSource() {
  // A vertex program that reads c0 and c1 for placement and c2 for the tint, and flips y before
  // applying fw_posfixup.
  ProgramSource s;
  s.stage = ProgramStage::kVertex;
  s.glsl = R"(#version 330 core
layout(location = 0) in vec4 fw_a_POSITION0;
layout(location = 3) in vec4 fw_a_COLOR0;
uniform vec4 fw_vc[4];
uniform vec4 fw_posfixup;
out vec4 fw_v_COLOR0;
void main() {
  // c0 scales pixels to clip space, c1 offsets; c2 tints.
  gl_Position = vec4(fw_a_POSITION0.xy * fw_vc[0].xy + fw_vc[1].xy, 0.0, 1.0);
  fw_v_COLOR0 = fw_a_COLOR0 * fw_vc[2];
  gl_Position.y = -gl_Position.y;
  gl_Position.xy += fw_posfixup.xy * gl_Position.w;
}
)";
  // Main reads c0, c1 and c2, which is the count given here.
  s.constantRegisterCount = 3;
  // Each varying listed here appears in the GLSL with an fw_v_ prefix.
  s.varyings = {"COLOR0"};
  s.debugName = "test.vsh";
  return s;
}

ProgramSource PixelSource() {
  ProgramSource s;
  s.stage = ProgramStage::kPixel;
  s.glsl = R"(#version 330 core
in vec4 fw_v_COLOR0;
in vec4 fw_v_TEXCOORD5;
uniform vec4 fw_pc[9];
layout(location = 0) out vec4 fw_o_COLOR0;
void main() {
  fw_o_COLOR0 = fw_v_COLOR0 * fw_pc[8] + fw_v_TEXCOORD5;
}
)";
  // Main reads fw_pc[8], so nine registers, c0 to c8, are declared.
  s.constantRegisterCount = 9;
  s.varyings = {"COLOR0", "TEXCOORD5"};
  s.debugName = "test.psh";
  return s;
}

// A created pixel program draws first with the fixed-function vertex stage, then together with a
// created vertex program; constants, the alpha test and unbinding on destruction are checked.
TEST_F(ResourcesTest, CreatedProgramsDrawWithTheirConstants) {
  auto vertex = device().CreateProgram(VertexSource());
  auto pixel = device().CreateProgram(PixelSource());
  ASSERT_NE(vertex, nullptr);
  ASSERT_NE(pixel, nullptr);
  ShowTexture(nullptr);
  device().SetTextureStageState(0, StageState::kColorArg1, kArgDiffuse);
  // The pixel program alone, with the fixed-function vertex stage.
  device().SetPixelProgram(pixel.get());
  // With white diffuse, c8 = (0.5, 0.25, 1, 1) and zero TEXCOORD5, the output is red 0.5*255 ->
  // 0x80, green 0.25*255 -> 0x40, blue and alpha 0xFF: 0xFF8040FF.
  float half[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  device().SetPixelShaderConstantF(8, half, 1);
  DrawQuad(0, 0, 4, 4, 0xFFFFFFFF);
  // TEXCOORD5 is not written by the fixed-function stage for a one-set layout: it reads zero.
  EXPECT_EQ(At(ReadBack(), 1, 1), 0xFF8040FFu);
  // Both programs: c0/c1 map pixels to clip space, c2 tints.
  device().SetVertexProgram(vertex.get());
  // c0 = (2/640, -2/480) and c1 = (-1, 1) map pixels to clip space, e.g. x = 100 gives 100*2/640 -
  // 1 = -0.6875; c2 = (0, 1, 0, 1) tints the white quad green.
  float c[12] = {2.0f / 640, -2.0f / 480, 0, 0, -1, 1, 0, 0, 0, 1, 0, 1};
  device().SetVertexShaderConstantF(0, c, 3);
  float one[4] = {1, 1, 1, 1};
  // With c8 all ones and TEXCOORD5 zero, the pixel program passes the vertex colour through
  // unchanged.
  device().SetPixelShaderConstantF(8, one, 1);
  device().Clear(kClearTarget, 0xFF000000, 1.0f);
  DrawQuad(100, 100, 104, 104, 0xFFFFFFFF);
  auto pixels = ReadBack();
  EXPECT_EQ(At(pixels, 100, 100), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 103, 103), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 104, 104), 0xFF000000u);
  EXPECT_EQ(At(pixels, 99, 99), 0xFF000000u);
  // The alpha test applies to a created pixel program too.
  device().SetRenderState(RenderState::kAlphaTestEnable, 1);
  // kCompareNever discards every fragment, so the cleared black remains.
  device().SetRenderState(RenderState::kAlphaFunc, kCompareNever);
  device().Clear(kClearTarget, 0xFF000000, 1.0f);
  DrawQuad(100, 100, 104, 104, 0xFFFFFFFF);
  EXPECT_EQ(At(ReadBack(), 101, 101), 0xFF000000u);
  // Destroying a bound program falls back to the fixed-function stage.
  vertex.reset();
  // The destroyed vertex program is no longer reported as bound.
  EXPECT_EQ(device().VertexProgram(), nullptr);
}

// Compares each of the eight counters separately, so a failure names the counter that differs.
void ExpectSameCounts(const LiveObjects& got, const LiveObjects& want) {
  EXPECT_EQ(got.textures, want.textures);
  EXPECT_EQ(got.renderbuffers, want.renderbuffers);
  EXPECT_EQ(got.buffers, want.buffers);
  EXPECT_EQ(got.shaders, want.shaders);
  EXPECT_EQ(got.programs, want.programs);
  EXPECT_EQ(got.framebuffers, want.framebuffers);
  EXPECT_EQ(got.generatedShaders, want.generatedShaders);
  EXPECT_EQ(got.generatedPrograms, want.generatedPrograms);
}

TEST_F(ResourcesTest, LiveObjectCountsFollowEveryCreationAndRelease) {
  // Drawing before the baseline puts that buffer into `before`.
  DrawQuad(0, 0, 1, 1);  // the fixture's vertex buffer lives as long as the test
  const LiveObjects before = CountLiveObjects();
  {
    auto target = device().CreateTexture(16, 16, 1, kUsageRenderTarget, Format::kA8R8G8B8);
    auto depth = device().CreateDepthSurface(16, 16);
    auto vertices = device().CreateVertexBuffer(256, kScreenFvf);
    auto indices = device().CreateIndexBuffer(64);
    auto vertex = device().CreateProgram(VertexSource());
    auto pixel = device().CreateProgram(PixelSource());
    ASSERT_TRUE(target && depth && vertices && indices && vertex && pixel);
    LiveObjects now = CountLiveObjects();
    EXPECT_EQ(now.textures, before.textures + 1);
    EXPECT_EQ(now.renderbuffers, before.renderbuffers + 1);
    // The vertex buffer and the index buffer.
    EXPECT_EQ(now.buffers, before.buffers + 2);
    // Each CreateProgram adds one shader object; no program object exists until a pair is linked
    // for drawing.
    EXPECT_EQ(now.shaders, before.shaders + 2);
    EXPECT_EQ(now.programs, before.programs);
    // Drawing links the pair into one program, released with either half.
    device().SetVertexProgram(vertex.get());
    device().SetPixelProgram(pixel.get());
    DrawQuad(0, 0, 4, 4);
    // The first draw with both halves bound links them.
    EXPECT_EQ(CountLiveObjects().programs, before.programs + 1);
    vertex.reset();
    // Releasing the vertex half drops the linked program and its own shader; the pixel shader
    // remains.
    EXPECT_EQ(CountLiveObjects().programs, before.programs);
    EXPECT_EQ(CountLiveObjects().shaders, before.shaders + 1);
    // A failed creation leaves nothing behind.
    LogCaptureBegin();
    // A texture 1<<20 texels wide cannot be made; the texture count stays at the one render
    // target.
    EXPECT_EQ(device().CreateTexture(1 << 20, 4, 1, kUsageNone, Format::kA8R8G8B8), nullptr);
    LogCaptureEnd();
    EXPECT_EQ(CountLiveObjects().textures, before.textures + 1);
  }
  // Leaving the scope releases everything created inside it.
  ExpectSameCounts(CountLiveObjects(), before);

  // A second device holds its own back buffer, depth surface and framebuffers, and the
  // programs it generates for the fixed-function stages; it releases them all.
  {
    // A 64x64 device, made while the fixture's device still exists.
    std::unique_ptr<Device> other = Device::Create(DeviceDesc{64, 64});
    ASSERT_NE(other, nullptr);
    LiveObjects now = CountLiveObjects();
    EXPECT_EQ(now.textures, before.textures + 1);
    EXPECT_EQ(now.renderbuffers, before.renderbuffers + 1);
    // The new device adds three framebuffers of its own.
    EXPECT_EQ(now.framebuffers, before.framebuffers + 3);
    auto buffer = other->CreateVertexBuffer(4 * sizeof(ScreenVertex), kScreenFvf);
    ASSERT_NE(buffer, nullptr);
    // The vertices are zeroed, so the fan is degenerate; the draw only has to succeed so that the
    // fixed-function programs get generated.
    void* p = buffer->Lock(0, 0, kLockDiscard);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, 4 * sizeof(ScreenVertex));
    buffer->Unlock();
    other->SetFvf(kScreenFvf);
    other->SetStreamSource(buffer.get(), 0, sizeof(ScreenVertex));
    EXPECT_TRUE(other->DrawPrimitive(PrimitiveType::kTriangleFan, 0, 2));
    std::vector<uint32_t> pixels(64 * 64);
    // Read-back is done in two steps; the read-back buffer is among the three buffers counted
    // below.
    EXPECT_TRUE(other->BeginReadBack());
    EXPECT_TRUE(other->FinishReadBack(pixels.data(), 64 * 4));
    now = CountLiveObjects();
    // the vertex buffer, the read-back buffer and the fixed-function uniform block's buffer
    EXPECT_EQ(now.buffers, before.buffers + 3);
    // Its fixed-function stand-ins: a generated vertex and pixel shader linked into one
    // program, counted among the shaders and programs and as generated.
    EXPECT_EQ(now.generatedShaders, before.generatedShaders + 2);
    EXPECT_EQ(now.generatedPrograms, before.generatedPrograms + 1);
    EXPECT_EQ(now.shaders - before.shaders, 2);
    EXPECT_EQ(now.programs - before.programs, 1);
  }
  // After the second device is destroyed, the fixture's device is made current again before the
  // final count.
  ASSERT_TRUE(device().MakeCurrent());
  ExpectSameCounts(CountLiveObjects(), before);
  // DescribeLiveObjects lists the counters in the aggregate's field order: textures,
  // renderbuffers, buffers, shaders, programs, framebuffers, generated shaders, generated
  // programs.
  EXPECT_EQ(DescribeLiveObjects(LiveObjects{1, 2, 3, 4, 5, 6, 3, 2}),
            "1 textures, 2 renderbuffers, 3 buffers, 4 shaders, 5 programs, 6 framebuffers, "
            "3 generated shaders, 2 generated programs");
}

// A shader that fails to compile makes CreateProgram return null and log an error naming the
// program's debugName.
TEST_F(ResourcesTest, ProgramThatDoesNotCompileIsRefusedWithItsName) {
  ProgramSource broken = PixelSource();
  // Only the GLSL is replaced, so the debugName test.psh from PixelSource is kept.
  broken.glsl = "#version 330 core\nvoid main() { nonsense; }\n";
  LogCaptureBegin();
  EXPECT_EQ(device().CreateProgram(broken), nullptr);
  std::string log = LogCaptureEnd();
  EXPECT_NE(log.find("ERR: "), std::string::npos);
  EXPECT_NE(log.find("test.psh"), std::string::npos);
  // Ten registers starting at 250 are refused, and the call returns false.
  EXPECT_FALSE(device().SetVertexShaderConstantF(250, nullptr, 10));
}

}  // namespace
}  // namespace gfx::testing
