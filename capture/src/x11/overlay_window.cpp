#include "x11/overlay_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "borvix/capture/render/x11_overlay.hpp"
#include "borvix/common/log.hpp"
#include "x11/overlay_window_shm.hpp"
#include "x11/xcb_pixels.hpp"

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

// The config's red, green and blue size when they agree, else 0.
EGLint channel_bits(EGLDisplay egl, EGLConfig config) {
  EGLint r = 0, g = 0, b = 0;
  eglGetConfigAttrib(egl, config, EGL_RED_SIZE, &r);
  eglGetConfigAttrib(egl, config, EGL_GREEN_SIZE, &g);
  eglGetConfigAttrib(egl, config, EGL_BLUE_SIZE, &b);
  return r == g && g == b ? r : 0;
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

// The layout of a visual's pixels on this connection.
x11::PixelFormat format_of(Display* d, const XVisualInfo& v) {
  return x11::pixel_format_of(XGetXCBConnection(d), static_cast<std::uint8_t>(v.depth),
                              static_cast<std::uint32_t>(v.red_mask), static_cast<std::uint32_t>(v.green_mask),
                              static_cast<std::uint32_t>(v.blue_mask));
}

// How well a visual suits the overlay's windows; below zero it cannot have
// one. TrueColor only (the overlay writes colours, not colour-map entries),
// of at least 15 bits (the GL drivers have no configs below), never the
// 32-bit visual compositors keep for translucent windows, and pixels the
// conversions can write. The screen's own visual comes first: a
// window of the root's depth also starts out with what the screen showed.
int visual_rank(Display* d, const XVisualInfo& v) {
  if (v.c_class != TrueColor || v.depth < 15 || v.depth == 32 || !format_of(d, v).is_convertible()) return -1;
  if (v.visualid == XVisualIDFromVisual(DefaultVisual(d, v.screen))) return 2;
  return v.depth == 24 ? 1 : 0;
}

// Said when no visual of the screen will do.
std::string unsupported_screen(Display* d) {
  return fmt::format(
      "the screen is set to {}-bit colour, which the overlay cannot show; set the display to 16, 24 or 30-bit colour",
      DefaultDepth(d, DefaultScreen(d)));
}

class X11Backend final : public OverlayBackend {
 public:
  X11Backend(Display* display, X11Present present) : display_(display), present_(present) {}

  bool open(std::string& why) {
    XVisualInfo wanted{};
    wanted.screen = DefaultScreen(display_);
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display_, VisualScreenMask, &wanted, &count);
    std::vector<XVisualInfo> visuals(found, found + std::max(count, 0));
    if (found != nullptr) XFree(found);
    std::erase_if(visuals, [&](const XVisualInfo& v) { return visual_rank(display_, v) < 0; });
    if (visuals.empty()) {
      why = unsupported_screen(display_);
      return false;
    }
    // Shared-memory presentation where the server offers it (always on a
    // local display); EGL window surfaces otherwise.
    shm_ = present_ == X11Present::Auto && x11_shm_available(display_);
    EglContext::ConfigWish wish;
    wish.min_channel_bits = 1;
    if (shm_) {
      // Drawn into framebuffer objects: the config backs no window, and the
      // window takes the best visual of the screen.
      visual_ = *std::max_element(visuals.begin(), visuals.end(), [&](const XVisualInfo& a, const XVisualInfo& b) {
        return visual_rank(display_, a) < visual_rank(display_, b);
      });
      return context_.open(EGL_PLATFORM_X11_KHR, display_, wish, why);
    }
    // The window is made of the config's own visual, so its surface matches.
    auto visual_of = [this, &visuals](EGLDisplay egl, EGLConfig config) -> const XVisualInfo* {
      EGLint id = 0;
      eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &id);
      auto it = std::find_if(visuals.begin(), visuals.end(),
                             [&](const XVisualInfo& v) { return v.visualid == static_cast<VisualID>(id); });
      return it == visuals.end() ? nullptr : &*it;
    };
    wish.window_surfaces = true;
    wish.rank = [&](EGLDisplay egl, EGLConfig config) {
      const XVisualInfo* v = visual_of(egl, config);
      if (v == nullptr) return -1;
      return 2 * visual_rank(display_, *v) + (channel_bits(egl, config) == 8 ? 1 : 0);
    };
    if (!context_.open(EGL_PLATFORM_X11_KHR, display_, wish, why)) return false;
    visual_ = *visual_of(context_.display(), context_.config());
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
    // No background: the server paints nothing when the window maps, so
    // until the frame's first put it shows what the screen held there (the
    // desktop just captured) rather than a flash of black.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, 1, static_cast<std::uint32_t>(OVERLAY_EVENTS), colormap};
    xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, static_cast<std::uint8_t>(visual_.depth), window, static_cast<xcb_window_t>(root),
        static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y), static_cast<std::uint16_t>(d.width),
        static_cast<std::uint16_t>(d.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        static_cast<xcb_visualid_t>(visual_.visualid),
        XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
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
      made->set_surface(std::make_unique<X11ShmSurface>(context_, display_, window, visual_));
    } else {
      const bool direct = channel_bits(context_.display(), context_.config()) == 8;
      auto surface = std::make_unique<X11OverlaySurface>(context_, display_, window, direct);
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
