/*
 * Opens an EGL display, picks a config, creates an OpenGL context on it and makes that context
 * current, and undoes all of this on destruction. open() records each acquired piece in a member
 * as it goes, so a failure at any step simply returns and leaves the cleanup to the destructor. A
 * process-wide, mutex-guarded count of contexts per display decides when eglTerminate runs.
 */
#include "render/egl_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace borvix::capture::render {

std::string egl_error_name(EGLint code) {
  switch (code) {
    case EGL_SUCCESS: return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
    // Unknown codes are padded to four hex digits, so 0x12 reads "EGL error 0x0012".
    default: return fmt::format("EGL error 0x{:04x}", code);
  }
}

namespace {

// EGL hands out one display per platform and native display, and terminating
// it pulls it from under every context on it: it is terminated only when the
// last context of this process that initialised it goes.
struct DisplayUsers {
  std::mutex mutex;
  std::map<EGLDisplay, int> count;
};
DisplayUsers& display_users() {
  static DisplayUsers users;
  return users;
}

void hold_display(EGLDisplay display) {
  auto& users = display_users();
  std::lock_guard lock(users.mutex);
  // A display not seen before starts at zero in the map, so its first holder brings it to 1.
  ++users.count[display];
}

void release_display(EGLDisplay display) {
  auto& users = display_users();
  {
    std::lock_guard lock(users.mutex);
    // With two holders the count drops to 1 and the display stays up; the last one brings it to 0,
    // erases the entry and goes on to terminate.
    if (--users.count[display] > 0) return;
    users.count.erase(display);
  }
  eglTerminate(display);
}

}  // namespace

// Works after a failed open() as well, as each step checks what was really acquired. The context
// is unbound first because EGL puts off destroying one that is still current, and the display goes
// last because the other calls need it.
EglContext::~EglContext() {
  if (display_ == EGL_NO_DISPLAY) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
  if (holds_display_) release_display(display_);
}

// Meant for one call per object, since the destructor releases a single context and a single hold.
// On success the context is left current on the calling thread.
bool EglContext::open(EGLenum platform, void* native_display, const ConfigWish& wish, std::string& why) {
  display_ = eglGetPlatformDisplay(platform, native_display, nullptr);
  if (display_ == EGL_NO_DISPLAY) {
    // eglGetError describes the latest EGL call and resets the stored code, so it is read right
    // after the failure.
    why = fmt::format("no EGL display for the platform ({})", egl_error_name(eglGetError()));
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display_, &major, &minor)) {
    why = fmt::format("EGL would not start ({})", egl_error_name(eglGetError()));
    // Keeps the destructor from making EGL calls on a display that never initialised.
    display_ = EGL_NO_DISPLAY;
    return false;
  }
  // Counted straight after initialising, so that the early returns below are balanced by the
  // destructor.
  hold_display(display_);
  holds_display_ = true;
  // The bound API is per-thread state that eglCreateContext obeys, and its default is OpenGL ES,
  // so this must come before the context is created.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    why = fmt::format("EGL offers no desktop OpenGL ({})", egl_error_name(eglGetError()));
    return false;
  }
  // Offscreen drawing goes to framebuffer objects, so any surface type will do.
  const EGLint bits = wish.min_channel_bits;
  // The zero has to be passed explicitly: when EGL_SURFACE_TYPE is left out, EGL asks for window
  // support by default.
  const EGLint surfaces = wish.window_surfaces ? EGL_WINDOW_BIT : 0;
  const EGLint config_attribs[] = {EGL_RED_SIZE,        bits,           EGL_GREEN_SIZE,   bits,     EGL_BLUE_SIZE, bits,
                                   EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, surfaces, EGL_NONE};
  const std::string none = bits > 1 ? fmt::format("no {}-bit RGB OpenGL config", bits) : "no RGB OpenGL config";
  EGLint count = 0;
  // A null array makes this call report just the number of matches, which sizes the vector for the
  // second call.
  if (!eglChooseConfig(display_, config_attribs, nullptr, 0, &count) || count < 1) {
    why = none;
    return false;
  }
  std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
  eglChooseConfig(display_, config_attribs, configs.data(), count, &count);
  configs.resize(static_cast<std::size_t>(std::max(count, 0)));
  if (configs.empty()) {
    why = none;
    return false;
  }
  // EGL's own order, unless the caller ranks a later config higher.
  config_ = configs.front();
  if (wish.rank) {
    // Starting at -1 with a strict comparison accepts rank 0, refuses negative ranks and keeps the
    // earlier config on a tie: ranks 2, 5, 5 select the second.
    int best = -1;
    config_ = nullptr;
    for (EGLConfig c : configs) {
      const int r = wish.rank(display_, c);
      if (r > best) {
        best = r;
        config_ = c;
      }
    }
    if (config_ == nullptr) {
      why = "the graphics driver has no OpenGL configuration for this screen's windows";
      return false;
    }
  }
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, context_attribs);
  if (context_ == EGL_NO_CONTEXT) {
    why = fmt::format("no OpenGL 3.3 core context ({})", egl_error_name(eglGetError()));
    return false;
  }
  // Binding without a surface lets GL objects be created before any window surface exists.
  if (!make_current(EGL_NO_SURFACE)) {
    why = fmt::format("the context cannot be made current ({})", egl_error_name(eglGetError()));
    return false;
  }
  return true;
}

bool EglContext::make_current(EGLSurface surface) const {
  return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

}  // namespace borvix::capture::render
