/*
 * Lists the displays of an X screen and finds the one nearest to a point. enumerate_xcb_displays()
 * asks RandR for the monitors and, where the extension or that request is missing, treats the
 * whole root window as one display. Ids are derived from display names on both ways, and the scale
 * is read for the screen as a whole, so all its monitors share it. A successful list has at least
 * one display, since an empty one becomes NoDisplays.
 */
#include "x11/xcb_displays.hpp"

#include <xcb/randr.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "x11/xcb_desktop_scale.hpp"
#include "x11/xcb_extensions.hpp"
#include "x11/xcb_reply.hpp"

namespace borvix::capture::x11 {

namespace {

std::string atom_name(xcb_connection_t* conn, xcb_atom_t atom) {
  auto reply = own(xcb_get_atom_name_reply(conn, xcb_get_atom_name(conn, atom), nullptr));
  if (!reply) return {};
  // The name in the reply has no terminating zero, so its length has to be passed.
  return std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

constexpr std::uint8_t kBadRequest = 1;

// A server without RandR 1.5 monitors has one display: the root window. It
// takes the name Xvfb gives its one monitor, so its id is the same either way.
Result<std::vector<CaptureDisplay>, CaptureError> root_display(xcb_connection_t* conn, xcb_window_t root) {
  xcb_generic_error_t* error = nullptr;
  auto geometry = own(xcb_get_geometry_reply(conn, xcb_get_geometry(conn, root), &error));
  if (!geometry) {
    // A lost connection gives neither a reply nor an error object, and is reported as code 0.
    const int code = error ? error->error_code : 0;
    std::free(error);
    return make_unexpected(CaptureError::with_text(
        CaptureErrorKind::MonitorEnum, "GetGeometry of the root window failed (X error " + std::to_string(code) + ")"));
  }
  if (geometry->width == 0 || geometry->height == 0) {
    return make_unexpected(CaptureError::simple(CaptureErrorKind::NoDisplays));
  }
  CaptureDisplay d;
  d.display_name = "screen";
  d.info.width = geometry->width;
  d.info.height = geometry->height;
  d.info.scale = xcb_desktop_scale(conn, root);
  d.info.id = display_id_for_name(d.display_name);
  d.info.primary = true;
  return std::vector<CaptureDisplay>{std::move(d)};
}
}  // namespace

Result<std::vector<CaptureDisplay>, CaptureError> enumerate_xcb_displays(xcb_connection_t* conn, xcb_window_t root) {
  if (!has_extension(conn, &xcb_randr_id)) return root_display(conn, root);
  xcb_generic_error_t* error = nullptr;
  // The 1 asks for active monitors only.
  auto reply = own(xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), &error));
  if (!reply) {
    const int code = error ? error->error_code : 0;
    std::free(error);
    // RandR older than 1.5 has no monitor list.
    if (code == kBadRequest) return root_display(conn, root);
    return make_unexpected(CaptureError::with_text(CaptureErrorKind::MonitorEnum,
                                                   "RRGetMonitors failed (X error " + std::to_string(code) + ")"));
  }
  const double scale = xcb_desktop_scale(conn, root);
  std::vector<CaptureDisplay> out;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    CaptureDisplay d;
    d.display_name = atom_name(conn, m->name);
    d.monitor = m->name;
    d.info.x = m->x;
    d.info.y = m->y;
    d.info.width = m->width;
    d.info.height = m->height;
    d.info.scale = scale;
    d.info.id = display_id_for_name(d.display_name);
    // RandR gives the rectangle in screen coordinates with any rotation already applied, so width
    // and height are used as they come.
    d.info.orientation = 0;
    d.info.primary = m->primary != 0;
    out.push_back(std::move(d));
  }
  if (out.empty()) return make_unexpected(CaptureError::simple(CaptureErrorKind::NoDisplays));
  sort_displays(out);
  return out;
}

std::optional<std::uint32_t> display_nearest(const std::vector<CaptureDisplay>& displays, std::int32_t x,
                                             std::int32_t y) {
  // Stays empty when there are no displays, so the caller gets nullopt.
  std::optional<std::uint32_t> best;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const auto& d : displays) {
    // Widened to 64 bits so that adding the size to a position near the 32-bit limit cannot
    // overflow.
    const std::int64_t left = d.info.x, top = d.info.y;
    const std::int64_t right = left + d.info.width, bottom = top + d.info.height;
    // The right edge is exclusive, hence the + 1. For a display from 0 to 1920, x = 1919 gives 0,
    // x = 1920 gives 1 and x = -5 gives 5. A point inside has distance 0 on both axes.
    const std::int64_t dx = x < left ? left - x : (x >= right ? x - right + 1 : 0);
    const std::int64_t dy = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
    const std::int64_t distance = dx * dx + dy * dy;
    // Squared distances order the same way as real ones, so no root is taken. On a tie the display
    // earlier in the list is kept.
    if (distance < best_distance) {
      best_distance = distance;
      best = d.info.id;
    }
  }
  return best;
}

}  // namespace borvix::capture::x11
