/*
 * Gathers the settings that decide how large GTK draws on an X screen and passes them to
 * desktop_scale() for the result. The environment, the XSETTINGS manager and the root window's
 * resource string each fill fields of their own, so no source overwrites another and weighing them
 * is left to desktop_scale(). A source that is absent or unreadable leaves its fields unset
 * instead of failing the whole read.
 */
#include "x11/xcb_desktop_scale.hpp"

#include <cstdlib>
#include <string>

#include "x11/xcb_reply.hpp"

namespace borvix::capture::x11 {

namespace {

// A variable set to nothing gives an empty string, which stays distinct from an unset one.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// A property's bytes; nothing when the window lacks it or it has another type or format.
std::optional<std::string> property_bytes(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type) {
  // The length is counted in units of four bytes, so 1 << 20 allows 4 MiB; a longer property is
  // cut there.
  auto reply =
      own(xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 1 << 20), nullptr));
  if (!reply || reply->type != type || reply->format != 8) return std::nullopt;
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_atom_t existing_atom(xcb_connection_t* conn, const std::string& name) {
  // The 1 means only if it exists, so asking does not create the atom. None then shows that no
  // client has named it, and so no manager is using it.
  auto reply = own(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The manager's selection name ends in the screen number: the second root gives 1 and so
// _XSETTINGS_S1. A root that is not found counts as screen 0.
int screen_number(xcb_connection_t* conn, xcb_window_t root) {
  int n = 0;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn)); it.rem; xcb_screen_next(&it), ++n) {
    if (it.data->root == root) return n;
  }
  return 0;
}

// The settings the screen's XSETTINGS manager publishes; none without a manager.
void read_xsettings(xcb_connection_t* conn, xcb_window_t root, DesktopScaleSettings& out) {
  const xcb_atom_t selection = existing_atom(conn, "_XSETTINGS_S" + std::to_string(screen_number(conn, root)));
  const xcb_atom_t settings = existing_atom(conn, "_XSETTINGS_SETTINGS");
  if (selection == XCB_ATOM_NONE || settings == XCB_ATOM_NONE) return;
  auto owner = own(xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return;
  // A manager that has just quit leaves a window that is gone: no property, no settings.
  const auto bytes = property_bytes(conn, owner->owner, settings, settings);
  if (!bytes) return;
  const auto integers = xsettings_integers(*bytes);
  if (!integers) return;
  // A setting that the manager does not publish leaves its field unset.
  const auto take = [&](const char* name, std::optional<std::int32_t>& field) {
    if (auto it = integers->find(name); it != integers->end()) field = it->second;
  };
  take("Gdk/WindowScalingFactor", out.window_scaling_factor);
  take("Gdk/UnscaledDPI", out.unscaled_dpi);
  take("Xft/DPI", out.xft_dpi);
}

}  // namespace

DesktopScaleSettings read_desktop_scale_settings(xcb_connection_t* conn, xcb_window_t root) {
  DesktopScaleSettings s;
  s.gdk_scale = env_value("GDK_SCALE");
  s.gdk_dpi_scale = env_value("GDK_DPI_SCALE");
  read_xsettings(conn, root, s);
  if (auto resources = property_bytes(conn, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING)) {
    s.xft_dpi_resource = xft_dpi_resource(*resources);
  }
  return s;
}

double xcb_desktop_scale(xcb_connection_t* conn, xcb_window_t root) {
  return desktop_scale(read_desktop_scale_settings(conn, root));
}

}  // namespace borvix::capture::x11
