/*
 * Takes pictures of an X screen, through shared memory where the server offers it and through
 * plain GetImage otherwise. connect() picks the screen, and that screen's pixel format decides
 * whether its pictures can be converted at all. open_grabber() looks for MIT-SHM once and hands
 * out a grabber whose segment is sized for one display, while fallback_grab() needs no setup and
 * receives the pixels over the connection. Both ways pass the server's rows to frame_from_rows()
 * and return rows of four bytes a pixel.
 */
#include "x11/xcb_capture_backend.hpp"

#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "x11/xcb_displays.hpp"
#include "x11/xcb_extensions.hpp"

namespace borvix::capture::x11 {

namespace {

constexpr std::uint8_t kBadValue = 2;
constexpr std::uint8_t kBadMatch = 8;

// Grabs one display's rectangle into a System V segment mapped by both this process and the X
// server. attach() must have succeeded before grab() is called. The connection is borrowed from
// the backend, which has to outlive the grabber because the destructor still sends on it.
class ShmGrabber final : public ScreenGrabber {
 public:
  ShmGrabber(xcb_connection_t* conn, xcb_window_t root, PixelFormat format, DisplayInfo display)
      : conn_(conn), root_(root), format_(format), display_(display) {}
  ~ShmGrabber() override {
    // Only what attach() reached is undone, so a grabber whose attach() failed halfway can be
    // destroyed as well. Without the flush the detach could sit in the output buffer while the
    // server keeps the segment mapped.
    if (attached_) xcb_shm_detach(conn_, seg_);
    if (addr_) shmdt(addr_);
    xcb_flush(conn_);
  }

  Result<void, ShmError> attach() {
    // Rows are counted at the server's line length, padding included: 1080 lines of 7680 bytes
    // take 8294400 bytes.
    size_ = format_.bytes_per_line(display_.width) * display_.height;
    if (size_ == 0) return make_unexpected(ShmError{ShmErrorKind::Segment, "the display has no pixels"});
    const int id = shmget(IPC_PRIVATE, size_, IPC_CREAT | 0600);
    if (id < 0)
      return make_unexpected(ShmError{ShmErrorKind::Segment, fmt::format("shmget: {}", std::strerror(errno))});
    // This side only reads the pixels. The server writes them, which is why its attach below
    // passes 0 for read-only.
    void* addr = shmat(id, nullptr, SHM_RDONLY);
    if (addr == reinterpret_cast<void*>(-1)) {
      // errno is saved before shmctl can overwrite it. Nobody has the segment mapped at this
      // point, so it has to be removed here or it would outlive the process.
      const int err = errno;
      shmctl(id, IPC_RMID, nullptr);
      return make_unexpected(ShmError{ShmErrorKind::Segment, fmt::format("shmat: {}", std::strerror(err))});
    }
    addr_ = static_cast<std::uint8_t*>(addr);
    seg_ = xcb_generate_id(conn_);
    // The check waits until the server has attached the segment or refused it. Marking it for
    // removal any earlier could make the server's attach fail on systems that refuse a marked
    // segment.
    xcb_generic_error_t* error = xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg_, id, 0));
    // Marked for removal now: the segment goes away with its last user, also after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      const int code = error->error_code;
      std::free(error);
      // addr_ is already set and attached_ is not, so the destructor unmaps the segment without
      // asking the server to detach it.
      return make_unexpected(ShmError{ShmErrorKind::X11, fmt::format("ShmAttach failed (X error {})", code)});
    }
    attached_ = true;
    return {};
  }

  // What grab() hands back, converted from the screen's own layout.
  std::string format_name() const override { return "Bgra8"; }

  Result<GrabbedImage, ShmError> grab(std::chrono::milliseconds) override {
    xcb_generic_error_t* error = nullptr;
    // The reply comes after the server has written the pixels, so the segment can be read as soon
    // as it arrives. The reply itself holds no pixels.
    auto* reply = xcb_shm_get_image_reply(
        conn_,
        xcb_shm_get_image(conn_, root_, static_cast<std::int16_t>(display_.x), static_cast<std::int16_t>(display_.y),
                          static_cast<std::uint16_t>(display_.width), static_cast<std::uint16_t>(display_.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        &error);
    if (!reply) {
      // A broken connection yields no error object, so it is tested before the error code is
      // looked at.
      if (xcb_connection_has_error(conn_))
        return make_unexpected(ShmError{ShmErrorKind::X11, "the X connection was lost"});
      const std::uint8_t code = error ? error->error_code : 0;
      std::free(error);
      // The monitor's rectangle no longer fits the screen: a mode change; rebuild.
      if (code == kBadMatch || code == kBadValue) return make_unexpected(ShmError{ShmErrorKind::AccessLost, {}});
      return make_unexpected(ShmError{ShmErrorKind::X11, fmt::format("ShmGetImage failed (X error {})", code)});
    }
    std::free(reply);
    GrabbedImage image;
    image.width = display_.width;
    image.height = display_.height;
    // The returned rows are packed whatever the server's padding: 1366 pixels take 5464 bytes.
    image.stride = 4ull * display_.width;
    // A fresh buffer each time: one kept touched between captures would hold
    // a whole frame of memory while the program idles.
    image.pixels = frame_from_rows(format_, addr_, format_.bytes_per_line(display_.width), image.width, image.height);
    return image;
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_;
  PixelFormat format_;
  DisplayInfo display_;
  std::uint8_t* addr_ = nullptr;
  std::uint64_t size_ = 0;
  xcb_shm_seg_t seg_ = 0;
  bool attached_ = false;
};

}  // namespace

Result<std::unique_ptr<XcbCaptureBackend>, CaptureError> XcbCaptureBackend::connect(const char* display_name) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display_name, &screen_number);
  if (!conn || xcb_connection_has_error(conn)) {
    // xcb_connect returns an object even when it fails, and that too has to be released.
    if (conn) xcb_disconnect(conn);
    return make_unexpected(CaptureError::with_text(CaptureErrorKind::X11, "cannot connect to the X server"));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // The number comes from the display name, so ":0.1" asks for screen 1. The walk ends with rem at
  // 0 when the server has fewer screens than that.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return make_unexpected(CaptureError::with_text(CaptureErrorKind::X11, "the X server has no such screen"));
  }
  return std::unique_ptr<XcbCaptureBackend>(new XcbCaptureBackend(conn, it.data));
}

// The screen points into the setup data that the connection owns, so it is valid only until the
// disconnect.
XcbCaptureBackend::XcbCaptureBackend(xcb_connection_t* conn, xcb_screen_t* screen)
    : conn_(conn), screen_(screen), format_(screen_pixel_format(conn, screen)) {}

XcbCaptureBackend::~XcbCaptureBackend() { xcb_disconnect(conn_); }

Result<std::vector<CaptureDisplay>, CaptureError> XcbCaptureBackend::enumerate_displays() {
  return enumerate_xcb_displays(conn_, screen_->root);
}

Result<std::unique_ptr<ScreenGrabber>, ShmError> XcbCaptureBackend::open_grabber(const CaptureDisplay& display) {
  // The answer is kept for the life of the backend. An extension that is listed but fails its
  // version query counts as unavailable.
  if (!shm_checked_) {
    // Without MIT-SHM every capture takes the GetImage road.
    if (has_extension(conn_, &xcb_shm_id)) {
      auto* reply = xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr);
      shm_available_ = reply != nullptr;
      std::free(reply);
    }
    shm_checked_ = true;
  }
  if (!shm_available_ || !format_.is_convertible()) return make_unexpected(ShmError{ShmErrorKind::Unavailable, {}});
  auto grabber = std::make_unique<ShmGrabber>(conn_, screen_->root, format_, display.info);
  // On failure the grabber goes out of scope here, and its destructor gives back whatever attach()
  // had obtained.
  if (auto ok = grabber->attach(); !ok) return make_unexpected(std::move(ok.error()));
  return std::unique_ptr<ScreenGrabber>(std::move(grabber));
}

Result<GrabbedImage, CaptureError> XcbCaptureBackend::fallback_grab(const DisplayInfo& display, std::uint64_t) {
  // A screen of colour-map indices would come back as a black picture.
  if (!format_.is_convertible()) {
    return make_unexpected(CaptureError::with_text(
        CaptureErrorKind::XGetImage,
        fmt::format("display {}: pictures of a screen with {} cannot be read", display.id, format_.name())));
  }
  xcb_generic_error_t* error = nullptr;
  auto* reply = xcb_get_image_reply(
      conn_,
      xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, static_cast<std::int16_t>(display.x),
                    static_cast<std::int16_t>(display.y), static_cast<std::uint16_t>(display.width),
                    static_cast<std::uint16_t>(display.height), ~0u),
      &error);
  if (!reply) {
    const int code = error ? error->error_code : 0;
    std::free(error);
    return make_unexpected(CaptureError::with_text(
        CaptureErrorKind::XGetImage, fmt::format("display {}: GetImage failed (X error {})", display.id, code)));
  }
  const std::uint64_t src_stride = format_.bytes_per_line(display.width);
  const std::uint64_t length = static_cast<std::uint64_t>(xcb_get_image_data_length(reply));
  // frame_from_rows() is not told how long the data is, so a reply shorter than the full rows has
  // to be refused before it is read.
  if (length < src_stride * display.height) {
    std::free(reply);
    return make_unexpected(CaptureError::with_text(
        CaptureErrorKind::XGetImage, fmt::format("display {}: the image came back with {} bytes", display.id, length)));
  }
  GrabbedImage image;
  image.width = display.width;
  image.height = display.height;
  image.stride = 4ull * display.width;
  // The data lies inside the reply, so the reply may only be freed after the conversion.
  image.pixels = frame_from_rows(format_, xcb_get_image_data(reply), src_stride, image.width, image.height);
  std::free(reply);
  return image;
}

}  // namespace borvix::capture::x11
