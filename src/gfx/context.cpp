/*
 * Creates and runs the OpenGL context, either headless through EGL or on an SDL window. Headless
 * creation prefers Mesa's surfaceless platform, falls back to the default display, and uses a 1 x
 * 1 pbuffer where a config allows one. Both creators try core versions 4.5, 4.3 and 3.3 in turn,
 * make the context current, then call FinishSetUp. FinishSetUp records the version, installs
 * driver logging in debug builds and rejects a context without clip control. The destructor,
 * MakeCurrent, SwapBuffers and DrawableSize each branch on whether an SDL context or window is
 * present.
 */
#include "gfx/context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

#include "common/log.h"

namespace gfx {

namespace {

// Core contexts to try, newest first: 4.5 gives clip control and direct state access; 3.3 is
// the floor and needs GL_ARB_clip_control.
constexpr int kVersions[][2] = {{4, 5}, {4, 3}, {3, 3}};

// The version is major * 10 + minor, so 45 means 4.5, where clip control is core; below that the
// ARB extension must be listed.
bool HasClipControl(int version) {
  return version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
}

#ifndef NDEBUG
// Debug builds pass the driver's own messages (errors, undefined behaviour, performance notes of
// medium severity and up) to the log, once each as the driver reports them.
void GLAPIENTRY LogDriverMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei,
                                 const GLchar* message, const void*) {
  // Notifications and low-severity messages are dropped, so only medium and high severity reach
  // the log.
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION || severity == GL_DEBUG_SEVERITY_LOW) return;
  LogMessage("WAR: OpenGL %s 0x%x: %s\n", type == GL_DEBUG_TYPE_ERROR ? "error" : "message", id,
             message);
}
#endif

void InstallDebugOutput() {
#ifndef NDEBUG
  // Debug output is core from 4.3 (43); an older context needs GL_KHR_debug, otherwise no callback
  // is installed.
  if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return;
  glEnable(GL_DEBUG_OUTPUT);
  glDebugMessageCallback(LogDriverMessage, nullptr);
#endif
}

int CurrentGlVersion() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Example: OpenGL 4.3 gives 43, which FinishSetUp splits back into 4 and 3 with / 10 and % 10.
  return major * 10 + minor;
}

// The tail of every context's set-up, once it is current: its version, the debug output, and
// the clip control the device needs. False after logging when it is missing.
bool FinishSetUp(int* glVersion) {
  *glVersion = CurrentGlVersion();
  InstallDebugOutput();
  if (!HasClipControl(*glVersion)) {
    LogMessage("ERR: OpenGL %d.%d lacks clip control\n", *glVersion / 10, *glVersion % 10);
    return false;
  }
  return true;
}

}  // namespace

// Asks for 3.3 core, the oldest version in kVersions; CreateForWindow sets the version again
// before each of its attempts.
void Context::PrepareWindowAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

std::unique_ptr<Context> Context::CreateHeadless() {
  std::unique_ptr<Context> context(new Context());
  EGLDisplay display = EGL_NO_DISPLAY;
  bool surfaceless = false;
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // The surfaceless platform is looked up among the client extensions, queried on EGL_NO_DISPLAY,
  // and reached through the EXT entry point; surfaceless becomes true only if that display opened.
  if (clientExtensions && strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      surfaceless = display != EGL_NO_DISPLAY;
    }
  }
  // The fallback default display needs a pbuffer surface for the context to be made current.
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    LogMessage("ERR: Can't open an EGL display for headless rendering\n");
    return nullptr;
  }
  context->eglDisplay_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    LogMessage("ERR: EGL has no desktop OpenGL\n");
    return nullptr;
  }
  // When surfaceless, surface type 0 asks for no surface support; otherwise the config must
  // support pbuffers.
  EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                               surfaceless ? 0 : EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configCount = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) ||
      configCount == 0) {
    config = nullptr;  // surfaceless contexts may do without a config (KHR_no_config_context)
  }
  EGLContext eglContext = EGL_NO_CONTEXT;
  // Tries the newest version first and stops at the first one the driver accepts; eglContext stays
  // EGL_NO_CONTEXT when all of them fail.
  for (const auto& version : kVersions) {
    EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                           version[0],
                           EGL_CONTEXT_MINOR_VERSION,
                           version[1],
                           EGL_CONTEXT_OPENGL_PROFILE_MASK,
                           EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                           EGL_NONE};
    eglContext = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (eglContext != EGL_NO_CONTEXT) break;
  }
  if (eglContext == EGL_NO_CONTEXT) {
    LogMessage("ERR: Can't create an OpenGL 3.3 core context (EGL error 0x%x)\n",
               eglGetError());
    return nullptr;
  }
  context->eglContext_ = eglContext;
  EGLSurface surface = EGL_NO_SURFACE;
  // Without a config no pbuffer can be made, so the surface stays EGL_NO_SURFACE and MakeCurrent
  // binds the context with no surface.
  if (!surfaceless && config) {
    EGLint pbufferAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, pbufferAttributes);
  }
  context->eglSurface_ = surface;
  // Returning null destroys the unique_ptr, whose destructor releases the context and surface
  // stored just above.
  if (!context->MakeCurrent()) {
    LogMessage("ERR: Can't make the OpenGL context current (EGL error 0x%x)\n", eglGetError());
    return nullptr;
  }
  if (!FinishSetUp(&context->glVersion_)) return nullptr;
  return context;
}

std::unique_ptr<Context> Context::CreateForWindow(SDL_Window* window, bool vsync) {
  std::unique_ptr<Context> context(new Context());
  context->window_ = window;
  SDL_GLContext sdlContext = nullptr;
  // SDL reads these attributes when it creates the context, so they are set again before each
  // attempt.
  for (const auto& version : kVersions) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, version[0]);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, version[1]);
    sdlContext = SDL_GL_CreateContext(window);
    if (sdlContext) break;
  }
  if (!sdlContext) {
    LogMessage("ERR: Can't create an OpenGL context on the window: %s\n", SDL_GetError());
    return nullptr;
  }
  context->sdlContext_ = sdlContext;
  if (!context->MakeCurrent()) {
    LogMessage("ERR: Can't make the window's OpenGL context current: %s\n", SDL_GetError());
    return nullptr;
  }
  // Full screen waits for every vertical blank; a window keeps the driver's default.
  if (vsync) SDL_GL_SetSwapInterval(1);
  if (!FinishSetUp(&context->glVersion_)) return nullptr;
  return context;
}

// Each branch unbinds its context before deleting it. The EGL branch destroys the surface before
// the context.
Context::~Context() {
  if (sdlContext_) {
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
  }
  if (eglDisplay_) {
    eglMakeCurrent(eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (eglSurface_) eglDestroySurface(eglDisplay_, eglSurface_);
    if (eglContext_) eglDestroyContext(eglDisplay_, eglContext_);
    // The display stays initialised: EGL displays are shared per process, and terminating it
    // would pull it from under another device's context.
  }
}

bool Context::MakeCurrent() {
  if (sdlContext_) return SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(sdlContext_)) == 0;
  // Headless: the pbuffer when one exists, otherwise no surface at all (surfaceless).
  EGLSurface surface = eglSurface_ ? eglSurface_ : EGL_NO_SURFACE;
  return eglMakeCurrent(eglDisplay_, surface, surface, eglContext_) == EGL_TRUE;
}

void Context::DrawableSize(int* width, int* height) const {
  *width = 0;
  *height = 0;
  if (window_) SDL_GL_GetDrawableSize(window_, width, height);
}

void Context::SwapBuffers() {
  // Headless has nothing to present; glFinish waits until the GPU has run every queued command.
  if (window_)
    SDL_GL_SwapWindow(window_);
  else
    glFinish();
}

std::string Context::Description() const {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::string(version ? version : "?") + " on " + (renderer ? renderer : "?");
}

}  // namespace gfx
