#include "x11/overlay_window_shm.hpp"

#include <X11/Xlib-xcb.h>
#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "render/gpu_resources.hpp"
#include "x11/xcb_extensions.hpp"

namespace borvix::capture::render {

bool x11_shm_available(Display* display) {
  xcb_connection_t* c = XGetXCBConnection(display);
  if (!x11::has_extension(c, &xcb_shm_id)) return false;
  // A server across a network offers the extension but cannot attach our
  // memory: try one small segment before relying on it.
  const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* addr = shmat(id, nullptr, 0);
  shmctl(id, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return false;
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  XFlush(display);
  xcb_generic_error_t* e = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 1));
  const bool ok = e == nullptr;
  std::free(e);
  if (ok) std::free(xcb_request_check(c, xcb_shm_detach_checked(c, seg)));
  shmdt(addr);
  return ok;
}

X11ShmSurface::X11ShmSurface(const EglContext& egl, Display* display, Window window, const XVisualInfo& visual)
    : egl_(egl),
      display_(display),
      window_(window),
      depth_(visual.depth),
      visual_(visual.visual),
      format_(x11::pixel_format_of(XGetXCBConnection(display), static_cast<std::uint8_t>(visual.depth),
                                   static_cast<std::uint32_t>(visual.red_mask),
                                   static_cast<std::uint32_t>(visual.green_mask),
                                   static_cast<std::uint32_t>(visual.blue_mask))) {
  gc_ = XCreateGC(display_, window_, 0, nullptr);
}

X11ShmSurface::~X11ShmSurface() {
  release();
  if (gc_ != nullptr) XFreeGC(display_, gc_);
}

void X11ShmSurface::release() {
  if (image_ != nullptr) {
    xcb_connection_t* c = XGetXCBConnection(display_);
    xcb_discard_reply(c, xcb_shm_detach_checked(c, static_cast<xcb_shm_seg_t>(shm_.shmseg)).sequence);
    XSync(display_, False);
    image_->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image_);
    image_ = nullptr;
    shmdt(shm_.shmaddr);
    shm_ = {};
  }
  egl_.make_current(EGL_NO_SURFACE);
  target_ = {};
}

SurfaceCapabilities X11ShmSurface::capabilities() {
  SurfaceCapabilities caps;
  // What is drawn into is the 8-bit B,G,R,A framebuffer; the window gets it
  // in its own format, for any visual whose pixels can be written channel by
  // channel.
  if (format_.is_convertible()) caps.formats.push_back(SurfaceFormat::Bgra8Unorm);
  caps.present_modes.push_back(PresentMode::Immediate);
  return caps;
}

bool X11ShmSurface::configure(const SurfaceConfiguration& config, std::string& why) {
  if (config.width == 0 || config.height == 0) {
    why = "a surface needs a size";
    return false;
  }
  release();
  image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_, config.width,
                           config.height);
  if (image_ == nullptr) {
    why = "no shared-memory image";
    return false;
  }
  // The image's own layout is what the server reads back.
  format_.bits_per_pixel = static_cast<std::uint8_t>(image_->bits_per_pixel);
  format_.lsb_first = image_->byte_order == LSBFirst;
  writer_.reset();
  if (!format_.is_bgra8()) writer_ = std::make_unique<x11::PixelWriter>(format_);
  const std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * config.height;
  shm_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    why = fmt::format("shmget: {}", std::strerror(errno));
    XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  // Marked for removal at once, so the segment goes with the last detach even
  // if this process dies.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
    why = fmt::format("shmat: {}", std::strerror(errno));
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    shm_ = {};
    return false;
  }
  shm_.readOnly = True;
  // Attached with a checked request: a refusal is an answer here, not a
  // process-wide Xlib error.
  xcb_connection_t* c = XGetXCBConnection(display_);
  shm_.shmseg = xcb_generate_id(c);
  if (xcb_generic_error_t* e =
          xcb_request_check(c, xcb_shm_attach_checked(c, static_cast<xcb_shm_seg_t>(shm_.shmseg),
                                                      static_cast<std::uint32_t>(shm_.shmid), 1))) {
    why = fmt::format("the X server would not attach the shared image (X error {})", static_cast<int>(e->error_code));
    std::free(e);
    shmdt(shm_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    shm_ = {};
    return false;
  }

  egl_.make_current(EGL_NO_SURFACE);
  if (!remake_color_target(target_, config.width, config.height, why)) {
    release();
    return false;
  }
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display_, window_, &attrs) &&
      (static_cast<std::uint32_t>(attrs.width) != config.width ||
       static_cast<std::uint32_t>(attrs.height) != config.height)) {
    XResizeWindow(display_, window_, config.width, config.height);
  }
  XSync(display_, False);
  config_ = config;
  generation_ = next_surface_generation();
  return true;
}

AcquireStatus X11ShmSurface::acquire() {
  if (image_ == nullptr || !target_.framebuffer) return AcquireStatus::Lost;
  if (!egl_.make_current(EGL_NO_SURFACE)) return AcquireStatus::Lost;
  return AcquireStatus::Acquired;
}

bool X11ShmSurface::read_back(const PixelBox& box, std::string& why) {
  const std::int32_t h = static_cast<std::int32_t>(config_.height);
  const std::size_t bytes = static_cast<std::size_t>(format_.bits_per_pixel / 8);
  const std::size_t stride = static_cast<std::size_t>(image_->bytes_per_line);
  std::uint8_t* first = reinterpret_cast<std::uint8_t*>(image_->data) + static_cast<std::size_t>(box.y) * stride +
                        static_cast<std::size_t>(box.x) * bytes;
  const std::size_t row = static_cast<std::size_t>(box.width) * 4;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.framebuffer.get());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (writer_) {
    // Any other layout goes through a buffer of a few rows at a time, so a
    // frame-sized one is not kept while the overlay idles. GL's rows run
    // bottom to top.
    const std::int32_t chunk = static_cast<std::int32_t>(std::max<std::size_t>(1, (std::size_t{1} << 20) / row));
    read_.resize(row * static_cast<std::size_t>(std::min(chunk, box.height)));
    for (std::int32_t top = 0; top < box.height; top += chunk) {
      const std::int32_t n = std::min(chunk, box.height - top);
      glReadPixels(box.x, h - box.y - top - n, box.width, n, GL_RGBA, GL_UNSIGNED_BYTE, read_.data());
      for (std::int32_t i = 0; i < n; ++i) {
        writer_->row(read_.data() + static_cast<std::size_t>(n - 1 - i) * row,
                     first + static_cast<std::size_t>(top + i) * stride, static_cast<std::uint32_t>(box.width));
      }
    }
  } else {
    // The programs wrote B,G,R into the first three channels, which is what
    // a B,G,R,X visual holds in memory: read straight into the shared image,
    // then the rows turned over in place.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
    glReadPixels(box.x, h - box.y - box.height, box.width, box.height, GL_RGBA, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    row_swap_.resize(row);
    for (std::int32_t top = 0, bottom = box.height - 1; top < bottom; ++top, --bottom) {
      std::uint8_t* a = first + static_cast<std::size_t>(top) * stride;
      std::uint8_t* b = first + static_cast<std::size_t>(bottom) * stride;
      std::memcpy(row_swap_.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, row_swap_.data(), row);
    }
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) {
    why = "reading the frame back failed";
    return false;
  }
  return true;
}

bool X11ShmSurface::present(std::string& why) {
  const std::uint32_t w = config_.width, h = config_.height;
  // The shared image keeps the last frame too, so only the damaged rows and
  // columns are read back into it; the whole image is still put, so a window
  // just mapped or exposed shows all of it.
  PixelBox box{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  if (damage_) box = *damage_;
  if (box.width > 0 && box.height > 0 && !read_back(box, why)) return false;
  // Checked, and waited for: the image is rewritten by the next present, so
  // the server must have copied it out first.
  xcb_connection_t* c = XGetXCBConnection(display_);
  XFlush(display_);
  xcb_void_cookie_t put = xcb_shm_put_image_checked(
      c, static_cast<xcb_drawable_t>(window_), static_cast<xcb_gcontext_t>(XGContextFromGC(gc_)),
      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, static_cast<std::uint16_t>(w),
      static_cast<std::uint16_t>(h), 0, 0, static_cast<std::uint8_t>(depth_), XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
      static_cast<xcb_shm_seg_t>(shm_.shmseg), 0);
  if (xcb_generic_error_t* e = xcb_request_check(c, put)) {
    why = fmt::format("XShmPutImage was refused (X error {})", static_cast<int>(e->error_code));
    std::free(e);
    return false;
  }
  return true;
}

}  // namespace borvix::capture::render
