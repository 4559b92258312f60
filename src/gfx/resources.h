#pragma once
// Objects created by a gfx::Device: surfaces, textures, vertex and index buffers, programs and
// state blocks. Every object is owned by the caller through the std::unique_ptr the device
// returns, is valid as soon as it is returned, and must be destroyed before its device.
// Destroying an object that is bound (a texture on a stage, a surface as render target, a
// program, buffers as the stream source) unbinds it first, and recorded state blocks forget it,
// so nothing dangles. None of these objects is thread-safe: use them on the device's thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/program.h"
#include "gfx/types.h"

namespace gfx {

class Device;

// A 2D image that can be a render target, a depth buffer, or a level of a texture. The back
// buffer and the automatic depth surface belong to the device; a texture's level-0 surface
// belongs to the texture; depth surfaces made with Device::CreateDepthSurface belong to the
// caller.
class Surface {
 public:
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  Format GetFormat() const { return format_; }
  bool IsDepth() const { return format_ == Format::kD16; }

 private:
  friend class Device;
  friend class Texture;
  Surface(Device* device, int width, int height, Format format);
  Device* device_;
  int width_, height_;
  Format format_;
  uint32_t glTexture_ = 0;       // colour: the texture whose level 0 this is (not owned)
  uint32_t glRenderbuffer_ = 0;  // depth: owned renderbuffer
  bool ownsRenderbuffer_ = false;
  bool isBackBuffer_ = false;
};

enum Usage : uint32_t {
  kUsageNone = 0,
  kUsageRenderTarget = 1,  // level 0 can be set as render target (then levels must be 1)
  kUsageDynamic = 0x200,   // written often by the CPU (a hint)
};

// A 2D texture with a mip chain. Texel rows are stored top first: texture coordinate (0, 0)
// is the first row of level 0 and, for a render target, the top of the picture drawn into it.
class Texture {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int Width() const { return width_; }  // of level 0
  int Height() const { return height_; }
  int Levels() const { return levels_; }
  Format GetFormat() const { return format_; }
  bool IsRenderTarget() const { return (usage_ & kUsageRenderTarget) != 0; }
  // Level 0 as a surface, for render targets, colour fills and stretch copies. Owned by the
  // texture; valid for the texture's lifetime.
  Surface* Level0() { return level0_.get(); }

  // Maps level 0 (the whole level when area is null, else the rectangle, which must lie inside
  // it) for the CPU. The bytes are in the texture's format, rows top first; for block formats
  // the rectangle is in 4x4 blocks. A render target's current picture is read first unless
  // kLockDiscard is given. Returns false when already locked or the area is outside the level.
  bool Lock(const Rect* area, LockedRect* out, uint32_t flags = kLockNone);
  // Sends what was written to the texture (unless locked read-only). Mip levels below 0 are
  // not regenerated (call GenerateMipmaps). Does nothing when not locked.
  void Unlock();
  bool IsLocked() const { return locked_; }

  // Replaces a whole level with data in the texture's format, rows top first, `pitch` bytes
  // apart (for block formats: rows of 4x4 blocks). False for a level out of range.
  bool WriteLevel(int level, const void* data, int32_t pitch);
  // Rebuilds levels 1..n from level 0 with a box filter (not for block formats).
  void GenerateMipmaps();

 private:
  friend class Device;
  Texture(Device* device, int width, int height, int levels, uint32_t usage, Format format);
  Device* device_;
  int width_, height_, levels_;
  uint32_t usage_;
  Format format_;
  uint32_t glTexture_ = 0;
  std::unique_ptr<Surface> level0_;
  std::vector<uint8_t> lockBuffer_;
  Rect lockRect_;
  uint32_t lockFlags_ = 0;
  bool locked_ = false;
};

// Vertex data in one flexible vertex layout (Fvf bits). Written through Lock/Unlock.
class VertexBuffer {
 public:
  ~VertexBuffer();
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  uint32_t SizeBytes() const { return size_; }
  uint32_t FvfCode() const { return fvf_; }
  // Maps [offset, offset + size) for writing (size 0: to the end). kLockDiscard gives fresh
  // storage so that pending draws keep the old data; kLockNoOverwrite promises that the range
  // is not used by a draw already issued. Neither waits for the GPU. Returns null when the
  // range is outside the buffer or the buffer is already locked.
  void* Lock(uint32_t offset, uint32_t size, uint32_t flags);
  void Unlock();

 private:
  friend class Device;
  VertexBuffer(Device* device, uint32_t size, uint32_t fvf);
  Device* device_;
  uint32_t size_, fvf_;
  uint32_t glBuffer_ = 0;
  bool locked_ = false;
};

// 16-bit indices, locked like a vertex buffer (offsets and sizes in bytes).
class IndexBuffer {
 public:
  ~IndexBuffer();
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;

  uint32_t SizeBytes() const { return size_; }
  void* Lock(uint32_t offset, uint32_t size, uint32_t flags);
  void Unlock();

 private:
  friend class Device;
  IndexBuffer(Device* device, uint32_t size);
  Device* device_;
  uint32_t size_;
  uint32_t glBuffer_ = 0;
  bool locked_ = false;
};

// A compiled vertex or pixel program (see program.h). Immutable after creation.
class Program {
 public:
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  ProgramStage Stage() const { return source_.stage; }
  const ProgramSource& Source() const { return source_; }

 private:
  friend class Device;
  Program(Device* device, ProgramSource source, uint64_t id);
  Device* device_;
  ProgramSource source_;
  uint64_t id_;            // unique per device, the key of linked pairs
  uint32_t glShader_ = 0;  // compiled shader object
  bool generated_ = false; // a fixed-function stand-in, owned by the device
};

// A set of recorded device states that can be applied in one call. Made either by recording
// (Device::BeginStateBlock ... Device::EndStateBlock: exactly the states set in between), or
// by Device::CaptureState (every state of the device: render, sampler and stage states,
// textures, programs, transforms, lights, material, viewport, both constant register files).
class StateBlock {
 public:
  ~StateBlock();
  StateBlock(const StateBlock&) = delete;
  StateBlock& operator=(const StateBlock&) = delete;

  // Sets every state the block holds on its device. Redundant values cost nothing.
  void Apply();
  // Refreshes the values of the states the block holds from the device's current ones.
  void Capture();

 private:
  friend class Device;
  StateBlock(Device* device);
  Device* device_;
  struct Contents;
  std::unique_ptr<Contents> contents_;
};

}  // namespace gfx
