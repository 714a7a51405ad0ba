#include "x11/overlay_window.hpp"

#include "x11/overlay_window_shm.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include "borvix/capture/render/x11_overlay.hpp"
#include "borvix/common/log.hpp"

namespace borvix::capture::render {
namespace {

constexpr long OVERLAY_EVENTS = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                                EnterWindowMask | LeaveWindowMask;

CaptureError window_error(const DisplayInfo& d, const std::string& cause) {
  return CaptureError::with_text(CaptureErrorKind::OverlayWindow, fmt::format("display {}: {}", d.id, cause));
}

CaptureError surface_error(const DisplayInfo& d, const std::string& cause) {
  return CaptureError::with_text(CaptureErrorKind::OverlaySurface, fmt::format("display {}: {}", d.id, cause));
}

std::string x_error_text(Display* display, const xcb_generic_error_t* e) {
  char text[128] = {};
  XGetErrorText(display, e->error_code, text, sizeof(text));
  return fmt::format("X error {} ({}), request {}", static_cast<int>(e->error_code), text,
                     static_cast<int>(e->major_code));
}

void set_atom_list(Display* d, Window w, const char* property, std::initializer_list<const char*> names) {
  std::vector<Atom> atoms;
  for (const char* n : names) atoms.push_back(XInternAtom(d, n, False));
  XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void set_identity(Display* d, Window w) {
  static const char TITLE[] = "Borvix";
  XStoreName(d, w, TITLE);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(TITLE), static_cast<int>(sizeof(TITLE) - 1));
  XClassHint hint{};
  char name[] = "com.tellarbow.borvix";
  hint.res_name = name;
  hint.res_class = name;
  XSetClassHint(d, w, &hint);
  // Override-redirect keeps the window manager away altogether; these hints
  // tell pagers and taskbars that may still look to leave the window out.
  set_atom_list(d, w, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"});
  set_atom_list(d, w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
}

// The layout of an X visual's pixels as a surface format name.
SurfaceFormat format_of(const XVisualInfo& v) {
  return v.red_mask == 0xff ? SurfaceFormat::Rgba8Unorm : SurfaceFormat::Bgra8Unorm;
}

class X11Backend final : public OverlayBackend {
 public:
  X11Backend(Display* display, X11Present present) : display_(display), present_(present) {}

  bool open(std::string& why) {
    // An opaque 24-bit TrueColor visual: what the window and its shared
    // images are made of, B,G,R,X in memory.
    auto opaque_24 = [this](EGLDisplay egl, EGLConfig config) {
      EGLint id = 0;
      eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &id);
      XVisualInfo wanted{};
      wanted.visualid = static_cast<VisualID>(id);
      int n = 0;
      XVisualInfo* found = XGetVisualInfo(display_, VisualIDMask, &wanted, &n);
      const bool ok = found != nullptr && n > 0 && found[0].depth == 24 && found[0].c_class == TrueColor;
      if (found != nullptr) XFree(found);
      return ok;
    };
    if (!context_.open(EGL_PLATFORM_X11_KHR, display_, true, why, opaque_24)) return false;
    EGLint visual_id = 0;
    eglGetConfigAttrib(context_.display(), context_.config(), EGL_NATIVE_VISUAL_ID, &visual_id);
    XVisualInfo wanted{};
    wanted.visualid = static_cast<VisualID>(visual_id);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
    if (found == nullptr || count < 1) {
      why = fmt::format("the GL config's visual 0x{:x} is not on this screen", visual_id);
      return false;
    }
    visual_ = found[0];
    XFree(found);
    // Shared-memory presentation where the server offers it (always on a
    // local display); EGL window surfaces otherwise.
    shm_ = present_ == X11Present::Auto && x11_shm_available(display_);
    return true;
  }

  bool make_current() override { return context_.make_current(EGL_NO_SURFACE); }

  Result<std::unique_ptr<OverlayWindow>, CaptureError> create_window(const DisplayInfo& d) override {
    if (d.width == 0 || d.height == 0 || d.width > 32767 || d.height > 32767) {
      return tl::make_unexpected(window_error(d, fmt::format("an X window cannot be {}x{}", d.width, d.height)));
    }
    xcb_connection_t* c = XGetXCBConnection(display_);
    const Window root = RootWindow(display_, visual_.screen);
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, static_cast<xcb_window_t>(root),
                        static_cast<xcb_visualid_t>(visual_.visualid));
    const xcb_window_t window = xcb_generate_id(c);
    // Black until the first frame, never whatever the screen held.
    const std::uint32_t values[] = {0, 0, 1, static_cast<std::uint32_t>(OVERLAY_EVENTS), colormap};
    xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, static_cast<std::uint8_t>(visual_.depth), window, static_cast<xcb_window_t>(root),
        static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y), static_cast<std::uint16_t>(d.width),
        static_cast<std::uint16_t>(d.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        static_cast<xcb_visualid_t>(visual_.visualid),
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
        values);
    if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
      std::string text = x_error_text(display_, e);
      std::free(e);
      xcb_free_colormap(c, colormap);
      return tl::make_unexpected(window_error(d, text));
    }
    set_identity(display_, window);
    if (overlay_capture_exclusion_requested()) {
      log_line("the overlay cannot be excluded from capture on X11 — it may appear in a recording");
    }
    auto made = std::make_unique<X11OverlayWindow>(display_, window, colormap);
    if (shm_) {
      made->set_surface(std::make_unique<X11ShmSurface>(context_, display_, window, visual_.depth, visual_.visual));
    } else {
      auto surface = std::make_unique<X11OverlaySurface>(context_, display_, window, format_of(visual_));
      std::string why;
      if (!surface->create(why)) return tl::make_unexpected(surface_error(d, why));
      made->set_surface(std::move(surface));
    }
    XFlush(display_);
    return std::unique_ptr<OverlayWindow>(std::move(made));
  }

 private:
  Display* display_;
  X11Present present_;
  EglContext context_;
  XVisualInfo visual_{};
  bool shm_ = false;
};

}  // namespace

bool overlay_capture_exclusion_requested() { return std::getenv("BORVIX_EXCLUDE_OVERLAY_FROM_CAPTURE") != nullptr; }

X11OverlayWindow::X11OverlayWindow(Display* display, Window window, Colormap colormap)
    : display_(display), window_(window), colormap_(colormap) {}

X11OverlayWindow::~X11OverlayWindow() {
  surface_.reset();  // the surface goes while its window still exists
  XDestroyWindow(display_, window_);
  XFreeColormap(display_, colormap_);
  XFlush(display_);
}

void X11OverlayWindow::show() {
  XMapRaised(display_, window_);
  XFlush(display_);
  visible_ = true;
}

void X11OverlayWindow::hide() {
  XUnmapWindow(display_, window_);
  XFlush(display_);
  visible_ = false;
}

Result<std::unique_ptr<OverlayBackend>, CaptureError> make_x11_overlay_backend(_XDisplay* display,
                                                                              X11Present present) {
  auto backend = std::make_unique<X11Backend>(display, present);
  std::string why;
  if (!backend->open(why)) {
    return tl::make_unexpected(
        CaptureError::with_text(CaptureErrorKind::OverlayDevice, "no usable graphics adapter: " + why));
  }
  return std::unique_ptr<OverlayBackend>(std::move(backend));
}

}  // namespace borvix::capture::render
