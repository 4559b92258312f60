// Text through FreeType (glyphs) and fontconfig (face lookup). A string is rasterised into a
// coverage picture on the CPU, uploaded into a texture whose texels are the text colour with
// the coverage as alpha, and drawn as one blended screen quad. The last string is kept, so
// drawing the same text every frame uploads nothing.

#include "gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/log.h"

namespace gfx {

// Holds the FreeType objects and the drawing resources behind a Font. The last* fields describe
// the picture now in `texture`, so DrawText can skip rasterising and uploading when text, colour
// and picture size all match.
struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Pixels from the top of a line to its baseline, rounded up from the 26.6 fixed-point metric.
  // lineHeight is the requested cell height and is added to the baseline at each newline.
  int ascender = 0;
  int lineHeight = 0;
  std::unique_ptr<Texture> texture;
  std::unique_ptr<VertexBuffer> vertices;
  std::string lastText;
  uint32_t lastColor = 0;
  int lastWidth = 0, lastHeight = 0;
  bool lastValid = false;

  // The face is released before the library it was opened from.
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// The file of the face fontconfig matches best for the family, weight and slant.
bool FindFace(const std::string& family, bool bold, bool italic, std::string* path,
              int* index) {
  // The pattern asks for a scalable face, so FreeType can size it to any pixel height.
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must run before matching: they fill in aliases and unset properties, which
  // is how a family name can resolve to another installed face.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  // The file string belongs to `match`, so it is copied into `path` before the match is destroyed.
  // A missing FC_INDEX means the first face in the file.
  bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (found) {
    *path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
  }
  FcPatternDestroy(match);
  return found;
}

// Decodes one UTF-8 sequence (invalid bytes are taken as Latin-1).
uint32_t NextCodepoint(const std::string& text, size_t* i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t c = byte(*i);
  // The lead byte gives the number of continuation bytes: 0xC0..0xDF one, 0xE0..0xEF two, 0xF0 and
  // above three. ASCII and stray continuation bytes take none and come back as they are.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the string also yields the lead byte alone and advances by
  // one.
  if (extra == 0 || *i + extra >= text.size()) {
    ++*i;
    return c;
  }
  // The lead byte keeps its low 5, 4 or 3 bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 =
  // 0xE9.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t next = byte(*i + k);
    // A byte that is not 10xxxxxx breaks the sequence: only the lead byte is consumed, and the
    // next call restarts right after it.
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return c;
    }
    cp = cp << 6 | (next & 0x3F);
  }
  *i += extra + 1;
  return cp;
}

}  // namespace

std::unique_ptr<Font> Font::Create(Device& device, const std::string& face, int height, bool bold,
                                   bool italic) {
  std::unique_ptr<Font> font(new Font());
  font->device_ = &device;
  font->impl_ = std::make_unique<Impl>();
  Impl& f = *font->impl_;
  int index = 0;
  // Every failure returns null. The partly built Font is destroyed with it, and Impl's destructor
  // releases whatever FreeType objects were created.
  if (height <= 0 || !FindFace(face, bold, italic, &font->path_, &index)) {
    LogMessage("ERR: No font face for %s\n", face.c_str());
    return nullptr;
  }
  if (FT_Init_FreeType(&f.library) != 0 ||
      FT_New_Face(f.library, font->path_.c_str(), index, &f.face) != 0) {
    LogMessage("ERR: Can't load font file %s\n", font->path_.c_str());
    return nullptr;
  }
  // A positive height is the character cell (ascent + descent), as desktop fonts count it.
  FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(height) << 6,
                                0, 0};
  // Plain pixel sizing is the fallback, so the font is refused only when both ways of sizing it
  // fail.
  if (FT_Request_Size(f.face, &request) != 0 && FT_Set_Pixel_Sizes(f.face, 0, height) != 0) {
    LogMessage("ERR: Can't size font %s to %d pixels\n", face.c_str(), height);
    return nullptr;
  }
  f.ascender = static_cast<int>((f.face->size->metrics.ascender + 63) >> 6);
  f.lineHeight = height;
  font->height_ = height;
  // Four pre-transformed vertices of 24 bytes each (x, y, z, rhw, u, v), the layout of the quad
  // DrawText writes.
  f.vertices = device.CreateVertexBuffer(4 * 24, kFvfXyzRhw | (1 << kFvfTexCountShift));
  if (!f.vertices) return nullptr;
  return font;
}

Font::~Font() = default;

int Font::DrawText(const std::string& text, const Rect& area, uint32_t color, uint32_t format) {
  Impl& f = *impl_;
  Device& device = *device_;
  if (text.empty()) return 0;
  Surface* target = device.RenderTarget();
  if (!target) return 0;
  // The picture covers the area, or the rest of the target without clipping.
  int width = (format & kTextNoClip) ? target->Width() - area.left : area.Width();
  int height = (format & kTextNoClip) ? target->Height() - area.top : area.Height();
  // With kTextNoClip and area.left 700 on an 800-pixel-wide target, width is 100. The min matters
  // only for areas larger than the target.
  width = std::min(width, target->Width());
  height = std::min(height, target->Height());
  if (width <= 0 || height <= 0) return 0;

  int lines = 1;
  for (char c : text) lines += c == '\n';
  // Lines are counted by '\n' and capped by the picture. Two newlines at a line height of 16 give
  // 48, or 40 in a 40-pixel-high area.
  const int drawnHeight = std::min(height, lines * f.lineHeight);
  // The area's position is not part of the cache, because it only moves the quad and does not
  // change the texels.
  if (!f.lastValid || f.lastText != text || f.lastColor != color || f.lastWidth != width ||
      f.lastHeight != height) {
    std::vector<uint8_t> coverage(static_cast<size_t>(width) * height, 0);
    int penX = 0, baseline = f.ascender;
    for (size_t i = 0; i < text.size();) {
      uint32_t cp = NextCodepoint(text, &i);
      if (cp == '\n') {
        penX = 0;
        baseline += f.lineHeight;
        continue;
      }
      // Characters the face cannot load are skipped without advancing the pen.
      if (FT_Load_Char(f.face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
      FT_GlyphSlot g = f.face->glyph;
      const FT_Bitmap& bitmap = g->bitmap;
      // bitmap_top counts upward from the baseline, so it is subtracted to get the picture row.
      int x0 = penX + g->bitmap_left, y0 = baseline - g->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        int y = y0 + static_cast<int>(row);
        // Glyph pixels outside the picture are dropped; this is what clips the text to the area.
        if (y < 0 || y >= height) continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
          int x = x0 + static_cast<int>(col);
          if (x < 0 || x >= width) continue;
          uint8_t value = bitmap.buffer[row * bitmap.pitch + col];
          uint8_t& dst = coverage[static_cast<size_t>(y) * width + x];
          // Overlapping glyphs add their coverage, saturating at 255.
          dst = static_cast<uint8_t>(std::min(255, dst + value));
        }
      }
      // The advance is in 26.6 fixed point, and adding 32 before the shift rounds to the nearest
      // pixel. For example, 600 (9.375 px) becomes 9.
      penX += static_cast<int>((g->advance.x + 32) >> 6);
    }
    // The texture is recreated only when the picture size changes; otherwise the discard lock
    // rewrites it in place.
    if (!f.texture || f.texture->Width() != width || f.texture->Height() != height)
      f.texture = device.CreateTexture(width, height, 1, kUsageDynamic, Format::kA8R8G8B8);
    if (!f.texture) return 0;
    LockedRect locked;
    if (!f.texture->Lock(nullptr, &locked, kLockDiscard)) return 0;
    const uint32_t rgb = color & 0x00FFFFFF;
    const uint32_t alpha = color >> 24;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) +
                                              static_cast<size_t>(y) * locked.pitch);
      for (int x = 0; x < width; ++x) {
        // The colour's alpha scales the coverage: coverage 128 at alpha 128 gives 128*128/255 =
        // 64. Every texel has the same RGB, so source-alpha blending shows only the glyph shapes.
        uint32_t a = coverage[static_cast<size_t>(y) * width + x] * alpha / 255;
        row[x] = a << 24 | rgb;
      }
    }
    f.texture->Unlock();
    // The cache is updated only after a successful upload, so a failed upload is tried again on
    // the next call.
    f.lastText = text;
    f.lastColor = color;
    f.lastWidth = width;
    f.lastHeight = height;
    f.lastValid = true;
  }

  // Draw one blended, texel-for-pixel quad and put every state back.
  std::unique_ptr<StateBlock> saved = device.CaptureState();
  uint32_t streamOffset = 0, streamStride = 0;
  VertexBuffer* stream = device.StreamSource(&streamOffset, &streamStride);
  float* v = static_cast<float*>(f.vertices->Lock(0, 0, kLockDiscard));
  if (!v) return 0;
  // The half-pixel shift puts texel centres on pixel centres, so with point filtering each texel
  // lands on exactly one pixel.
  const float x0 = area.left - 0.5f, y0 = area.top - 0.5f;
  const float x1 = x0 + width, y1 = y0 + height;
  // The corners run top-left, top-right, bottom-right, bottom-left, so the fan's two triangles
  // cover the rectangle.
  const float quad[4][6] = {{x0, y0, 0, 1, 0, 0},
                            {x1, y0, 0, 1, 1, 0},
                            {x1, y1, 0, 1, 1, 1},
                            {x0, y1, 0, 1, 0, 1}};
  std::memcpy(v, quad, sizeof quad);
  f.vertices->Unlock();
  // Null programs select the fixed-function path. Stage 0 takes colour and alpha straight from the
  // texture, and stage 1 is disabled so no later stage alters them.
  device.SetVertexProgram(nullptr);
  device.SetPixelProgram(nullptr);
  device.SetRenderState(RenderState::kAlphaBlendEnable, 1);
  device.SetRenderState(RenderState::kSrcBlend, kBlendSrcAlpha);
  device.SetRenderState(RenderState::kDestBlend, kBlendInvSrcAlpha);
  device.SetRenderState(RenderState::kBlendOp, kBlendOpAdd);
  device.SetRenderState(RenderState::kSeparateAlphaBlendEnable, 0);
  device.SetRenderState(RenderState::kAlphaTestEnable, 0);
  // Depth, culling, scissor and alpha test are off and all four channels are written, so none of
  // the caller's states can hide or clip the text.
  device.SetRenderState(RenderState::kZEnable, kZBufferFalse);
  device.SetRenderState(RenderState::kCullMode, kCullNone);
  device.SetRenderState(RenderState::kFillMode, kFillSolid);
  device.SetRenderState(RenderState::kScissorTestEnable, 0);
  device.SetRenderState(RenderState::kColorWriteEnable, 0xF);
  device.SetTexture(0, f.texture.get());
  device.SetSamplerState(0, SamplerState::kMinFilter, kFilterPoint);
  device.SetSamplerState(0, SamplerState::kMagFilter, kFilterPoint);
  device.SetSamplerState(0, SamplerState::kMipFilter, kFilterNone);
  device.SetSamplerState(0, SamplerState::kAddressU, kAddressClamp);
  device.SetSamplerState(0, SamplerState::kAddressV, kAddressClamp);
  device.SetTextureStageState(0, StageState::kColorOp, kOpSelectArg1);
  device.SetTextureStageState(0, StageState::kColorArg1, kArgTexture);
  device.SetTextureStageState(0, StageState::kAlphaOp, kOpSelectArg1);
  device.SetTextureStageState(0, StageState::kAlphaArg1, kArgTexture);
  device.SetTextureStageState(0, StageState::kResultArg, kArgCurrent);
  device.SetTextureStageState(0, StageState::kTexCoordIndex, 0);
  device.SetTextureStageState(1, StageState::kColorOp, kOpDisable);
  device.SetViewport({0, 0, target->Width(), target->Height(), 0.0f, 1.0f});
  device.SetFvf(kFvfXyzRhw | (1 << kFvfTexCountShift));
  device.SetStreamSource(f.vertices.get(), 0, 24);
  device.DrawPrimitive(PrimitiveType::kTriangleFan, 0, 2);
  // The stream source, read before drawing, is set back after the captured states are applied.
  saved->Apply();
  device.SetStreamSource(stream, streamOffset, streamStride);
  return drawnHeight;
}

}  // namespace gfx
