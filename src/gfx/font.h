#pragma once
// Anti-aliased text. A face is found by family name through fontconfig ("Arial" resolves to a
// metric-compatible face such as Liberation Sans) and rendered with FreeType.

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/device.h"

namespace gfx {

enum TextFormat : uint32_t { kTextLeft = 0, kTextTop = 0, kTextNoClip = 0x100 };

class Font {
 public:
  // `height` is the character cell height in pixels (ascent + descent). Null (logged) when no
  // face can be found or loaded.
  static std::unique_ptr<Font> Create(Device& device, const std::string& face, int height,
                                      bool bold, bool italic);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Draws `text` in `color` (ARGB; its alpha scales the coverage) into `area` of the current
  // render target, left- and top-aligned, clipped to the area unless kTextNoClip. Lines break
  // at '\n' only. Leaves every device state as it found it. Returns the height drawn in pixels
  // (0 for empty text or failure).
  int DrawText(const std::string& text, const Rect& area, uint32_t color,
               uint32_t format = kTextLeft | kTextTop);

  // The file the face was loaded from (for the log and tests).
  const std::string& FilePath() const { return path_; }
  int Height() const { return height_; }

 private:
  Font() = default;
  struct Impl;
  Device* device_ = nullptr;
  std::string path_;
  int height_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gfx
