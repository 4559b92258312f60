#pragma once
// The OpenGL context a Device draws with: headless through EGL on Mesa's surfaceless platform
// (a 1 x 1 pbuffer where surfaceless is not offered), or a context on an SDL window. The
// device renders into its own back-buffer framebuffer in both cases, so only presentation
// differs. Created and owned by gfx::Device; the shell only needs PrepareWindowAttributes.

#include <memory>
#include <string>

struct SDL_Window;

namespace gfx {

class Context {
 public:
  // Sets the SDL OpenGL attributes (core profile, double buffering, no depth buffer on the
  // window itself). Call after SDL_Init(SDL_INIT_VIDEO) and before creating the window that a
  // device will present to; the window needs SDL_WINDOW_OPENGL.
  static void PrepareWindowAttributes();

  // Null after logging the cause when no OpenGL 3.3 core context (with clip control) can be
  // made. The context is current on return.
  static std::unique_ptr<Context> CreateHeadless();
  // vsync: swap interval one (full screen) or the driver's default (window).
  static std::unique_ptr<Context> CreateForWindow(SDL_Window* window, bool vsync);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool IsHeadless() const { return window_ == nullptr; }
  SDL_Window* Window() const { return window_; }
  bool MakeCurrent();
  // The window's drawable size in pixels (0 x 0 when headless).
  void DrawableSize(int* width, int* height) const;
  // Shows the default framebuffer (windowed); glFinish when headless.
  void SwapBuffers();
  // "4.5 (Core Profile) Mesa ..." and the renderer, for the log.
  std::string Description() const;
  int GlVersion() const { return glVersion_; }  // major * 10 + minor

 private:
  Context() = default;
  SDL_Window* window_ = nullptr;
  void* sdlContext_ = nullptr;
  void* eglDisplay_ = nullptr;
  void* eglContext_ = nullptr;
  void* eglSurface_ = nullptr;
  int glVersion_ = 0;
};

}  // namespace gfx
