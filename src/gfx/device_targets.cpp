// Render targets, clears, colour fills, stretch copies, read-back and presentation.
//
// Every target holds its top row first (the clip control set at creation makes clip-space
// y = +1 the first row). Rectangles in our coordinates are therefore OpenGL window
// coordinates unchanged: viewports, scissors, blits and glReadPixels need no flipping. Only
// Present flips, when it copies the back buffer to the window's framebuffer.

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "gfx/device_fields.h"
#include "gfx/device_impl.h"
#include "gfx/live_objects.h"
#include "common/log.h"

namespace gfx {

namespace {

// Splits packed ARGB, with alpha in the top byte, into floats from 0 to 1 in OpenGL's RGBA order;
// 0x80FF0000, for example, gives {1, 0, 0, 0.502}.
void ArgbToFloats(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = ((argb >> 24) & 0xFF) / 255.0f;
}

// Right and bottom are exclusive, so {0, 0, Width, Height} passes. A rectangle of zero width or
// height fails, and so does any rectangle that reaches outside the surface.
bool RectInside(const Rect& r, const Surface* s) {
  return r.left >= 0 && r.top >= 0 && r.right <= s->Width() && r.bottom <= s->Height() &&
         r.left < r.right && r.top < r.bottom;
}

}  // namespace

// Reattaches the current render target and depth surface to the drawing framebuffer only while the
// targets group is dirty. A null target or depth surface detaches that attachment by passing name
// 0.
bool Device::Impl::FlushTargets() {
  if (!Dirty(StateGroup::kTargets)) return true;
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         renderTarget ? renderTarget->glTexture_ : 0, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            depthSurface ? depthSurface->glRenderbuffer_ : 0);
  Clean(StateGroup::kTargets);
  Mark(StateGroup::kPipeline);  // the depth test depends on whether a depth surface is attached
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    LogMessage("ERR: The render target can't be drawn into (framebuffer status 0x%x)\n", status);
    // The group is marked dirty again so the next flush attaches and checks once more, and no draw
    // goes into an incomplete framebuffer.
    Mark(StateGroup::kTargets);
    return false;
  }
  return true;
}

bool Device::SetRenderTarget(Surface* surface) {
  Impl& d = *impl_;
  // Only colour surfaces backed by a texture can be render targets; depth surfaces go through
  // SetDepthStencilSurface.
  if (!surface || surface->IsDepth() || !surface->glTexture_) return false;
  if (d.renderTarget != surface) {
    d.renderTarget = surface;
    d.Mark(StateGroup::kTargets);
  }
  // Setting a render target resets the viewport to the whole target.
  Viewport full{0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
  // This runs even when the target is unchanged, so calling SetRenderTarget again with the same
  // surface still restores a viewport that covers the whole target.
  d.Keep<field::ViewportField>(0, full);
  return true;
}

Surface* Device::BackBuffer() { return impl_->backBuffer.get(); }
Surface* Device::AutoDepthSurface() { return impl_->backBufferDepth.get(); }

Surface* Device::RenderTarget() const { return impl_->renderTarget; }

bool Device::SetDepthStencilSurface(Surface* surface) {
  Impl& d = *impl_;
  // Null is accepted and detaches the depth buffer. The change only reaches OpenGL at the next
  // FlushTargets.
  if (surface && !surface->IsDepth()) return false;
  if (d.depthSurface != surface) {
    d.depthSurface = surface;
    d.Mark(StateGroup::kTargets);
  }
  return true;
}

Surface* Device::DepthStencilSurface() const { return impl_->depthSurface; }

bool Device::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  (void)stencil;  // there is no stencil buffer
  Impl& d = *impl_;
  // Clears go to the drawing framebuffer, so pending target changes must be attached first. The
  // clear fails while that framebuffer is incomplete.
  if (!d.FlushTargets()) return false;
  const Viewport& v = d.state.viewport;
  // Clear covers the viewport, and of that only the scissor rectangle while the scissor test
  // is on; the colour-mask and depth-write states do not limit it. The shadow is updated so
  // that the next draw restores them.
  Rect area{v.x, v.y, v.x + std::max(0, v.width), v.y + std::max(0, v.height)};
  // Negative viewport sizes clamp to zero. A viewport at (10, 20) of 100 by 50 gives the area {10,
  // 20, 110, 70}; with the scissor test on and a scissor of {0, 0, 64, 64}, this narrows to {10,
  // 20, 64, 64}.
  if (d.state.render[static_cast<int>(RenderState::kScissorTestEnable)] != 0) {
    const Rect& s = d.state.scissor;
    area = {std::max(area.left, s.left), std::max(area.top, s.top),
            std::min(area.right, s.right), std::min(area.bottom, s.bottom)};
    if (area.right <= area.left || area.bottom <= area.top) return true;  // nothing to clear
  }
  // The scissor is always enabled here, to confine the clear to the area. The shadow in d.gl
  // records the GL values as they now are, so the pipeline flush can tell that they differ from
  // the device state.
  glEnable(GL_SCISSOR_TEST);
  glScissor(area.left, area.top, area.Width(), area.Height());
  d.gl.scissorEnabled = 1;
  d.gl.scissor = area;
  GLbitfield mask = 0;
  if (flags & kClearTarget) {
    float c[4];
    ArgbToFloats(color, c);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d.gl.colorMask = 0xF;
    glClearColor(c[0], c[1], c[2], c[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  // Depth is cleared only while a depth surface is attached. z is clamped into the 0 to 1 range of
  // the depth buffer.
  if ((flags & kClearZBuffer) && d.depthSurface) {
    glDepthMask(GL_TRUE);
    d.gl.depthMask = 1;
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  // When neither buffer is selected, nothing is cleared or counted, yet the scissor change stays
  // in effect and in the shadow.
  if (mask) {
    glClear(mask);
    CountFill(area.Width(), area.Height());
  }
  // Marking the pipeline group makes the next draw apply the scissor and masks of the device state
  // again.
  d.Mark(StateGroup::kPipeline);
  return true;
}

// Fills through fillFbo, a framebuffer of its own, so the attachments of drawFbo stay as they are.
// drawFbo is bound again at the end so that drawing continues where it left off.
bool Device::ColorFill(Surface* surface, const Rect* area, uint32_t color) {
  Impl& d = *impl_;
  if (!surface || surface->IsDepth() || !surface->glTexture_) return false;
  Rect r = area ? *area : Rect{0, 0, surface->Width(), surface->Height()};
  // A rectangle that is empty or that reaches outside the surface fails instead of being clipped.
  if (!RectInside(r, surface)) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, d.fillFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         surface->glTexture_, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.left, r.top, r.Width(), r.Height());
  d.gl.scissorEnabled = 1;
  d.gl.scissor = r;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  d.gl.colorMask = 0xF;
  float c[4];
  ArgbToFloats(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  CountFill(r.Width(), r.Height());
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  d.Mark(StateGroup::kPipeline);
  return true;
}

bool Device::StretchRect(Surface* src, const Rect* srcArea, Surface* dst, const Rect* dstArea,
                         TextureFilter filter) {
  Impl& d = *impl_;
  // Copying a surface onto itself is refused, as are depth surfaces and surfaces without a
  // texture.
  if (!src || !dst || src == dst || src->IsDepth() || dst->IsDepth() || !src->glTexture_ ||
      !dst->glTexture_)
    return false;
  Rect s = srcArea ? *srcArea : Rect{0, 0, src->Width(), src->Height()};
  Rect t = dstArea ? *dstArea : Rect{0, 0, dst->Width(), dst->Height()};
  if (!RectInside(s, src) || !RectInside(t, dst)) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         src->glTexture_, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.fillFbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         dst->glTexture_, 0);
  // glBlitFramebuffer is still affected by the scissor test.
  glDisable(GL_SCISSOR_TEST);
  // The blit ignores the colour mask only while all channels are enabled, so the mask is opened
  // here and the shadow updated to match.
  d.gl.scissorEnabled = 0;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  d.gl.colorMask = 0xF;
  // Rectangles of different sizes scale the picture. Filters at or above kFilterLinear blit with
  // linear filtering; all others blit with nearest.
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, t.left, t.top, t.right, t.bottom,
                    GL_COLOR_BUFFER_BIT, filter >= kFilterLinear ? GL_LINEAR : GL_NEAREST);
  CountFill(std::abs(t.right - t.left), std::abs(t.bottom - t.top));
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  d.Mark(StateGroup::kPipeline);
  return true;
}

// A synchronous read of the whole back buffer in BGRA. pitch is in bytes and must hold at least
// width times 4.
bool Device::ReadBackBuffer(void* bgra, int32_t pitch) {
  Impl& d = *impl_;
  const int w = desc_.width, h = desc_.height;
  if (!bgra || pitch < w * 4) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         d.backBufferTexture, 0);
  if (pitch % 4 == 0) {
    // GL_PACK_ROW_LENGTH counts pixels, so a pitch that is a multiple of 4 lets GL write each row
    // at the caller's pitch directly. Width 640 with a pitch of 2600, for example, gives a row
    // length of 650.
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    // Reset to 0 so that later pack reads use tightly packed rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  } else {
    // Other pitches are read into a tight buffer first and copied over row by row.
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(bgra) + static_cast<size_t>(y) * pitch,
                  rows.data() + static_cast<size_t>(y) * w * 4, static_cast<size_t>(w) * 4);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  return glGetError() == GL_NO_ERROR;
}

// Starts an asynchronous read of the back buffer. Call it first; afterwards either MapReadBack
// followed by UnmapReadBack, or FinishReadBack, collects the pixels. It refuses while an earlier
// result is still mapped.
bool Device::BeginReadBack() {
  Impl& d = *impl_;
  const int w = desc_.width, h = desc_.height;
  if (d.readbackMapped) return false;  // the buffer is still handed out
  // The pack buffer is created at first use and sized from the device description's width and
  // height, at 4 bytes per pixel.
  if (!d.readbackPbo) {
    glGenBuffers(1, &d.readbackPbo);
    CountLive(LiveKind::kBuffer, 1);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, d.readbackPbo);
    glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(w) * h * 4, nullptr,
                 GL_STREAM_READ);
  } else {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, d.readbackPbo);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         d.backBufferTexture, 0);
  // While a pack buffer is bound, the null pointer is an offset of 0 into that buffer, so the
  // pixels go into the buffer and not into client memory.
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Unbinding keeps later glReadPixels calls, such as those of ReadBackBuffer, writing to client
  // memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  d.readbackPending = true;
  return true;
}

const uint8_t* Device::MapReadBack(int32_t* pitch) {
  Impl& d = *impl_;
  const int w = desc_.width, h = desc_.height;
  // Each pending read can be mapped once. The pending flag is cleared even if mapping fails, so
  // another BeginReadBack is needed before trying again.
  if (!d.readbackPending || d.readbackMapped) return nullptr;
  d.readbackPending = false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, d.readbackPbo);
  const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0,
                                        static_cast<GLsizeiptr>(w) * h * 4, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (!mapped) return nullptr;
  d.readbackMapped = true;
  // The buffer rows are tightly packed, so the pitch is the width times 4.
  if (pitch) *pitch = w * 4;
  return static_cast<const uint8_t*>(mapped);
}

void Device::UnmapReadBack() {
  Impl& d = *impl_;
  // Does nothing when no buffer is mapped.
  if (!d.readbackMapped) return;
  d.readbackMapped = false;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, d.readbackPbo);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool Device::FinishReadBack(void* bgra, int32_t pitch) {
  const int w = desc_.width, h = desc_.height;
  // Checks the pending flag itself so a missing BeginReadBack fails before any mapping. The buffer
  // is mapped, its rows are copied at the caller's pitch, and it is unmapped; the pack buffer
  // itself is kept for the next read.
  if (!impl_->readbackPending || !bgra || pitch < w * 4) return false;
  int32_t mappedPitch = 0;
  const uint8_t* mapped = MapReadBack(&mappedPitch);
  if (!mapped) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(bgra) + static_cast<size_t>(y) * pitch,
                mapped + static_cast<size_t>(y) * mappedPitch, static_cast<size_t>(w) * 4);
  UnmapReadBack();
  return true;
}

bool Device::Present() {
  Impl& d = *impl_;
  // A headless context has no window to show, so its work is only flushed.
  if (d.context->IsHeadless()) {
    glFlush();
    return true;
  }
  const int w = desc_.width, h = desc_.height;
  int dw = 0, dh = 0;
  d.context->DrawableSize(&dw, &dh);
  if (dw <= 0 || dh <= 0) return false;
  // The largest picture of the back buffer's aspect that fits, centred; black around it.
  int outW = dw, outH = dw * h / w;
  if (outH > dh) {
    outH = dh;
    outW = dh * w / h;
  }
  const int x0 = (dw - outW) / 2, y0 = (dh - outH) / 2;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  d.gl.scissorEnabled = 0;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  d.gl.colorMask = 0xF;
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Clears the whole window framebuffer to black, which paints the bars around the picture.
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, d.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         d.backBufferTexture, 0);
  // The window's framebuffer has its bottom row first: this is where the picture flips.
  GLenum filter = (outW == w && outH == h) || desc_.scaleFilter == ScaleFilter::kNearest
                      ? GL_NEAREST
                      : GL_LINEAR;
  // Filtering is nearest when the picture is shown at 1:1 or when the description asks for nearest
  // scaling; otherwise it is linear.
  glBlitFramebuffer(0, 0, w, h, x0, y0 + outH, x0 + outW, y0, GL_COLOR_BUFFER_BIT, filter);
  d.context->SwapBuffers();
  // Binding drawFbo again after the swap sends later draws back to the render targets. The
  // pipeline is marked because the scissor and colour mask were changed.
  glBindFramebuffer(GL_FRAMEBUFFER, d.drawFbo);
  d.Mark(StateGroup::kPipeline);
  return true;
}

}  // namespace gfx
