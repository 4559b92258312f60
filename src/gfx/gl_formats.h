#pragma once
// How each texture format is stored in OpenGL. Internal to src/gfx.

#include <epoxy/gl.h>

#include "gfx/types.h"

namespace gfx {

struct GlFormat {
  GLenum internalFormat = 0;
  GLenum format = 0;  // upload/download layout (0 for block-compressed formats)
  GLenum type = 0;
  int blockBytes = 0;  // bytes per 4x4 block for compressed formats, else 0
};

// False for a format the device does not store.
bool LookupGlFormat(Format format, GlFormat* out);

// Bytes of one row of `width` pixels (of blocks of 4 pixels for compressed formats) and the
// number of rows (of blocks) for `height` pixels.
int RowBytes(Format format, int width);
int RowCount(Format format, int height);

}  // namespace gfx
