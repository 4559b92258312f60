// Surfaces, textures, buffers and programs.

#include "gfx/resources.h"

#include <algorithm>
#include <cstring>

#include "gfx/device_impl.h"
#include "gfx/gl_formats.h"
#include "gfx/live_objects.h"
#include "common/log.h"

namespace gfx {

// ---- Surface ----------------------------------------------------------------------------

Surface::Surface(Device* device, int width, int height, Format format)
    : device_(device), width_(width), height_(height), format_(format) {}

// The device forgets the surface first, so it is unbound before anything is deleted; only a depth
// surface owns its renderbuffer, while a texture's level-0 surface merely shares its texture's
// name.
Surface::~Surface() {
  device_->impl_->ForgetSurface(this);
  if (ownsRenderbuffer_ && glRenderbuffer_) {
    glDeleteRenderbuffers(1, &glRenderbuffer_);
    CountLive(LiveKind::kRenderbuffer, -1);
  }
}

std::unique_ptr<Surface> Device::CreateDepthSurface(int width, int height) {
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
  // Both sides must lie in 1..GL_MAX_RENDERBUFFER_SIZE; a zero, negative or oversized side logs
  // and returns null.
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
    LogMessage("ERR: Can't create a %dx%d depth surface\n", width, height);
    return nullptr;
  }
  // Depth surfaces are always 16-bit; ownsRenderbuffer_ is set so that the destructor deletes the
  // renderbuffer and lowers the live count.
  std::unique_ptr<Surface> surface(new Surface(this, width, height, Format::kD16));
  glGenRenderbuffers(1, &surface->glRenderbuffer_);
  CountLive(LiveKind::kRenderbuffer, 1);
  glBindRenderbuffer(GL_RENDERBUFFER, surface->glRenderbuffer_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  surface->ownsRenderbuffer_ = true;
  return surface;
}

// ---- Texture ----------------------------------------------------------------------------

Texture::Texture(Device* device, int width, int height, int levels, uint32_t usage,
                 Format format)
    : device_(device),
      width_(width),
      height_(height),
      levels_(levels),
      usage_(usage),
      format_(format) {}

// Unlocking first uploads pending writes; level0_ is reset before the texture name is deleted,
// since that surface refers to it.
Texture::~Texture() {
  if (locked_) Unlock();
  device_->impl_->ForgetTexture(this);
  level0_.reset();
  if (glTexture_) {
    glDeleteTextures(1, &glTexture_);
    CountLive(LiveKind::kTexture, -1);
  }
}

std::unique_ptr<Texture> Device::CreateTexture(int width, int height, int levels, uint32_t usage,
                                               Format format) {
  GlFormat gf;
  // Block-compressed formats also need the device's s3tc support.
  if (!LookupGlFormat(format, &gf) || (IsCompressed(format) && !impl_->s3tc)) {
    LogMessage("ERR: Texture format %u is not supported\n", static_cast<unsigned>(format));
    return nullptr;
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (width <= 0 || height <= 0 || width > maxSize || height > maxSize) {
    LogMessage("ERR: Can't create a %dx%d texture\n", width, height);
    return nullptr;
  }
  bool renderTarget = (usage & kUsageRenderTarget) != 0;
  if (renderTarget && IsCompressed(format)) {
    LogMessage("ERR: A compressed texture can't be a render target\n");
    return nullptr;
  }
  // Counts levels down to 1x1, halving each side and clamping at 1: 256x64 gives 256x64, 128x32,
  // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, so 9.
  int fullChain = 1;
  for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
    ++fullChain;
  // Zero, negative or too many levels mean the full chain; a render target always has exactly one
  // level.
  if (levels <= 0 || levels > fullChain) levels = fullChain;
  if (renderTarget) levels = 1;

  std::unique_ptr<Texture> texture(new Texture(this, width, height, levels, usage, format));
  glGenTextures(1, &texture->glTexture_);
  CountLive(LiveKind::kTexture, 1);
  BindScratchTexture(texture->glTexture_);
  // Level 0 starts as transparent black.
  std::vector<uint8_t> zeros(static_cast<size_t>(RowBytes(format, width)) *
                             RowCount(format, height));
  // Level 0 is the largest, so the zero buffer sized for it covers each smaller level; every level
  // is allocated and cleared.
  for (int level = 0, w = width, h = height; level < levels;
       ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
    size_t bytes = static_cast<size_t>(RowBytes(format, w)) * RowCount(format, h);
    if (IsCompressed(format))
      glCompressedTexImage2D(GL_TEXTURE_2D, level, gf.internalFormat, w, h, 0,
                             static_cast<GLsizei>(bytes), zeros.data());
    else
      glTexImage2D(GL_TEXTURE_2D, level, gf.internalFormat, w, h, 0, gf.format, gf.type,
                   zeros.data());
  }
  // Capping the maximum level at levels - 1 keeps GL from expecting levels that were never
  // allocated.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  // The level-0 surface reuses the texture's GL name without owning it.
  texture->level0_.reset(new Surface(this, width, height, format));
  texture->level0_->glTexture_ = texture->glTexture_;
  // On a GL error the unique_ptr destroys the half-built texture, which deletes its GL name.
  if (glGetError() != GL_NO_ERROR) {
    LogMessage("ERR: Can't create a %dx%d texture of format %u\n", width, height,
               static_cast<unsigned>(format));
    return nullptr;
  }
  return texture;
}

bool Texture::Lock(const Rect* area, LockedRect* out, uint32_t flags) {
  // The rectangle must be non-empty and inside level 0; a second lock fails while one is open.
  if (locked_) return false;
  Rect r = area ? *area : Rect{0, 0, width_, height_};
  if (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_ || r.left >= r.right ||
      r.top >= r.bottom)
    return false;
  // Block formats widen the rectangle to whole 4x4 blocks, clamped to the level: left 5 to right
  // 10 on a 64-wide texture becomes 4 to 12.
  if (IsCompressed(format_)) {
    // Block formats lock whole 4x4 blocks.
    r.left &= ~3;
    r.top &= ~3;
    r.right = std::min(width_, (r.right + 3) & ~3);
    r.bottom = std::min(height_, (r.bottom + 3) & ~3);
  }
  const int rowBytes = RowBytes(format_, r.Width());
  const int rows = RowCount(format_, r.Height());
  // The buffer starts as zeros, which is all a discard lock sees.
  lockBuffer_.assign(static_cast<size_t>(rowBytes) * rows, 0);
  if (!(flags & kLockDiscard)) {
    // Read the level's current contents so that a partial write keeps the rest.
    GlFormat gf;
    LookupGlFormat(format_, &gf);
    const int fullRowBytes = RowBytes(format_, width_);
    std::vector<uint8_t> level(static_cast<size_t>(fullRowBytes) * RowCount(format_, height_));
    BindScratchTexture(glTexture_);
    // The whole level is read back, then only the rectangle's rows are copied, each starting
    // skipBytes into its full row.
    if (IsCompressed(format_))
      glGetCompressedTexImage(GL_TEXTURE_2D, 0, level.data());
    else
      glGetTexImage(GL_TEXTURE_2D, 0, gf.format, gf.type, level.data());
    const int skipBytes = RowBytes(format_, r.left);
    const int firstRow = RowCount(format_, r.top);
    for (int y = 0; y < rows; ++y)
      std::memcpy(lockBuffer_.data() + static_cast<size_t>(y) * rowBytes,
                  level.data() + static_cast<size_t>(firstRow + y) * fullRowBytes + skipBytes,
                  rowBytes);
  }
  lockRect_ = r;
  lockFlags_ = flags;
  locked_ = true;
  // The pointer is into lockBuffer_ and stays valid until Unlock frees it.
  out->bits = lockBuffer_.data();
  out->pitch = rowBytes;
  out->width = r.Width();
  out->height = r.Height();
  out->format = format_;
  return true;
}

void Texture::Unlock() {
  if (!locked_) return;
  locked_ = false;
  // Only level 0 is sent, and nothing at all for a read-only lock; lockRect_ puts the bytes back
  // where they were read from.
  if (!(lockFlags_ & kLockReadOnly)) {
    GlFormat gf;
    LookupGlFormat(format_, &gf);
    BindScratchTexture(glTexture_);
    if (IsCompressed(format_))
      glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, lockRect_.left, lockRect_.top,
                                lockRect_.Width(), lockRect_.Height(), gf.internalFormat,
                                static_cast<GLsizei>(lockBuffer_.size()), lockBuffer_.data());
    else
      glTexSubImage2D(GL_TEXTURE_2D, 0, lockRect_.left, lockRect_.top, lockRect_.Width(),
                      lockRect_.Height(), gf.format, gf.type, lockBuffer_.data());
    }
  lockBuffer_.clear();
  // Releasing the capacity keeps an idle texture from holding a level-sized buffer between locks.
  lockBuffer_.shrink_to_fit();
}

bool Texture::WriteLevel(int level, const void* data, int32_t pitch) {
  if (level < 0 || level >= levels_) return false;
  // Level sizes halve by shifting, never below 1: a 100x40 texture's level 3 is 12x5.
  const int w = std::max(1, width_ >> level), h = std::max(1, height_ >> level);
  GlFormat gf;
  LookupGlFormat(format_, &gf);
  const int rowBytes = RowBytes(format_, w);
  const int rows = RowCount(format_, h);
  std::vector<uint8_t> packed;
  const void* pixels = data;
  // A pitch other than the packed row size is repacked row by row into a tight buffer; an equal
  // pitch sends the caller's data as is.
  if (pitch != rowBytes) {
    packed.resize(static_cast<size_t>(rowBytes) * rows);
    for (int y = 0; y < rows; ++y)
      std::memcpy(packed.data() + static_cast<size_t>(y) * rowBytes,
                  static_cast<const uint8_t*>(data) + static_cast<size_t>(y) * pitch, rowBytes);
    pixels = packed.data();
  }
  BindScratchTexture(glTexture_);
  if (IsCompressed(format_))
    glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gf.internalFormat,
                              rowBytes * rows, pixels);
  else
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gf.format, gf.type, pixels);
  return true;
}

void Texture::GenerateMipmaps() {
  // Single-level and block-compressed textures are left as they are.
  if (levels_ <= 1 || IsCompressed(format_)) return;
  BindScratchTexture(glTexture_);
  glGenerateMipmap(GL_TEXTURE_2D);
}

// ---- Buffers ----------------------------------------------------------------------------
//
// Locks map the GL buffer directly: a discard lock invalidates the whole buffer (the driver
// hands out fresh storage while pending draws keep the old), a no-overwrite lock maps
// unsynchronised. Neither waits for the GPU.

namespace {

void* MapBuffer(GLenum target, GLuint buffer, uint32_t size, uint32_t offset, uint32_t length,
                uint32_t flags) {
  // Write access by default, replaced by read for a read-only lock. Discard invalidates the whole
  // buffer, no-overwrite maps unsynchronised with the range invalidated, and a plain write lock
  // adds read: kLockNoOverwrite gives WRITE|UNSYNCHRONIZED|INVALIDATE_RANGE.
  GLbitfield access = GL_MAP_WRITE_BIT;
  if (flags & kLockReadOnly) access = GL_MAP_READ_BIT;
  if (flags & kLockDiscard)
    access |= GL_MAP_INVALIDATE_BUFFER_BIT;
  else if (flags & kLockNoOverwrite)
    access |= GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT;
  else if (!(flags & kLockReadOnly))
    access |= GL_MAP_READ_BIT;  // a plain lock keeps the contents readable, as locks do
  (void)size;
  // The buffer stays bound to target afterwards; the result is null when mapping fails.
  glBindBuffer(target, buffer);
  void* p = glMapBufferRange(target, offset, length, access);
  return p;
}

}  // namespace

VertexBuffer::VertexBuffer(Device* device, uint32_t size, uint32_t fvf)
    : device_(device), size_(size), fvf_(fvf) {}

VertexBuffer::~VertexBuffer() {
  // As with textures, an open lock is ended and the device forgets the buffer before its GL name
  // is deleted.
  if (locked_) Unlock();
  device_->impl_->ForgetVertexBuffer(this);
  if (glBuffer_) {
    glDeleteBuffers(1, &glBuffer_);
    CountLive(LiveKind::kBuffer, -1);
  }
}

std::unique_ptr<VertexBuffer> Device::CreateVertexBuffer(uint32_t sizeBytes, uint32_t fvf) {
  if (sizeBytes == 0) {
    LogMessage("ERR: Can't create an empty vertex buffer\n");
    return nullptr;
  }
  std::unique_ptr<VertexBuffer> buffer(new VertexBuffer(this, sizeBytes, fvf));
  glGenBuffers(1, &buffer->glBuffer_);
  CountLive(LiveKind::kBuffer, 1);
  glBindBuffer(GL_ARRAY_BUFFER, buffer->glBuffer_);
  // Storage is allocated without data; STREAM_DRAW hints at frequent rewrites.
  glBufferData(GL_ARRAY_BUFFER, sizeBytes, nullptr, GL_STREAM_DRAW);
  // The array-buffer binding just changed, so the device must set up its vertex input again before
  // the next draw.
  impl_->gl.vertexInputValid = false;
  if (glGetError() != GL_NO_ERROR) {
    LogMessage("ERR: Can't create a vertex buffer of %u bytes\n", sizeBytes);
    return nullptr;
  }
  return buffer;
}

void* VertexBuffer::Lock(uint32_t offset, uint32_t size, uint32_t flags) {
  // The offset must lie inside the buffer; a size of 0 means to the end, so with 100 bytes and
  // offset 40 the size becomes 60. Comparing against size_ - offset avoids overflowing offset +
  // size.
  if (locked_ || offset >= size_) return nullptr;
  if (size == 0) size = size_ - offset;
  if (size > size_ - offset) return nullptr;
  void* p = MapBuffer(GL_ARRAY_BUFFER, glBuffer_, size_, offset, size, flags);
  device_->impl_->gl.vertexInputValid = false;
  // locked_ is set only when the map succeeded, so a failed lock needs no Unlock.
  locked_ = p != nullptr;
  return p;
}

void VertexBuffer::Unlock() {
  if (!locked_) return;
  // Rebound first, since another array buffer may have been bound after Lock.
  glBindBuffer(GL_ARRAY_BUFFER, glBuffer_);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  locked_ = false;
}

IndexBuffer::IndexBuffer(Device* device, uint32_t size) : device_(device), size_(size) {}

IndexBuffer::~IndexBuffer() {
  if (locked_) Unlock();
  device_->impl_->ForgetIndexBuffer(this);
  if (glBuffer_) {
    glDeleteBuffers(1, &glBuffer_);
    CountLive(LiveKind::kBuffer, -1);
  }
}

std::unique_ptr<IndexBuffer> Device::CreateIndexBuffer(uint32_t sizeBytes) {
  if (sizeBytes == 0) {
    LogMessage("ERR: Can't create an empty index buffer\n");
    return nullptr;
  }
  std::unique_ptr<IndexBuffer> buffer(new IndexBuffer(this, sizeBytes));
  // Element buffers bind to the vertex array; create it through the array-buffer target so
  // that the vertex array's element binding stays as the draw code set it.
  glGenBuffers(1, &buffer->glBuffer_);
  CountLive(LiveKind::kBuffer, 1);
  // The copy-write target is used and then cleared, so the element binding of the current vertex
  // array is not touched.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->glBuffer_);
  glBufferData(GL_COPY_WRITE_BUFFER, sizeBytes, nullptr, GL_STREAM_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  return buffer;
}

void* IndexBuffer::Lock(uint32_t offset, uint32_t size, uint32_t flags) {
  if (locked_ || offset >= size_) return nullptr;
  if (size == 0) size = size_ - offset;
  if (size > size_ - offset) return nullptr;
  // Mapped through the copy-write target as well, which Unlock clears again.
  void* p = MapBuffer(GL_COPY_WRITE_BUFFER, glBuffer_, size_, offset, size, flags);
  locked_ = p != nullptr;
  return p;
}

void IndexBuffer::Unlock() {
  if (!locked_) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, glBuffer_);
  glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  locked_ = false;
}

// ---- Programs ---------------------------------------------------------------------------

GLuint CompileShader(GLenum type, const std::string& source, const std::string& debugName) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  // On failure the info log is logged, the shader deleted and 0 returned; live shaders are counted
  // only on success.
  if (!ok) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one character, so log.data() is valid when the driver reports no log length.
    std::string log(std::max(1, length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    LogMessage("ERR: GLSL of %s does not compile: %s\n", debugName.c_str(), log.c_str());
    glDeleteShader(shader);
    return 0;
  }
  CountLive(LiveKind::kShader, 1);
  return shader;
}

Program::Program(Device* device, ProgramSource source, uint64_t id)
    : device_(device), source_(std::move(source)), id_(id) {}

Program::~Program() {
  // Only programs that were not generated are forgotten by the device; generated ones also lower
  // their own live count.
  if (!generated_) device_->impl_->ForgetProgram(this);
  if (glShader_) {
    glDeleteShader(glShader_);
    CountLive(LiveKind::kShader, -1);
    if (generated_) CountLive(LiveKind::kGeneratedShader, -1);
  }
}

std::unique_ptr<Program> Device::CreateProgram(const ProgramSource& source) {
  std::string glsl = source.glsl;
  if (source.stage == ProgramStage::kPixel) {
    // Pixel programs are wrapped first; an empty result means the source has no main, and nothing
    // is compiled.
    glsl = WrapPixelProgram(source.glsl);
    if (glsl.empty()) {
      LogMessage("ERR: GLSL of %s has no main\n", source.debugName.c_str());
      return nullptr;
    }
  }
  GLuint shader = CompileShader(
      source.stage == ProgramStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, glsl,
      source.debugName);
  if (!shader) return nullptr;
  ++stats_.programsCompiled;
  // The program keeps the GLSL actually compiled, which is the wrapped text for pixel programs,
  // and takes the device's next id, the key of linked pairs.
  ProgramSource kept = source;
  kept.glsl = std::move(glsl);
  std::unique_ptr<Program> program(new Program(this, std::move(kept), impl_->nextProgramId++));
  program->glShader_ = shader;
  return program;
}

}  // namespace gfx
