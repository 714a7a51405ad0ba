/*
 * Finds the desktop's light or dark preference and keeps it current. The first query runs look_up,
 * which asks the settings portal over D-Bus and then the GNOME setting, and keeps the chosen
 * source, value and handles in one static State. Later queries answer from that State. Once
 * watch_desktop_color_scheme has subscribed to the chosen source, its signals go through
 * changed(), which stores a new value and runs the callback. State has no lock, so queries,
 * signals and reset must stay on one thread.
 */
#include "app/desktop/color_scheme.hpp"

#include <gio/gio.h>

#include <cstring>
#include <optional>

namespace borvix::app {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kSchemeKey = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr int kPortalTimeoutMs = 1000;

// bus and settings are owned references, released in reset_desktop_color_scheme. A signal id of 0
// means not subscribed.
struct State {
  bool looked_up = false;
  ColorSchemeSource source = ColorSchemeSource::None;
  shell::ThemeKind value = shell::ThemeKind::Unknown;
  GDBusConnection* bus = nullptr;
  GSettings* settings = nullptr;
  guint portal_signal = 0;
  gulong settings_signal = 0;
  std::function<void(shell::ThemeKind)> on_change;
};

State& state() {
  static State s;
  return s;
}

// The portal's values: 1 prefers dark, 2 prefers light, 0 (no preference) or
// anything else is unknown.
shell::ThemeKind from_portal_value(GVariant* value) {
  // Read wraps the value in one more variant than ReadOne does.
  GVariant* v = g_variant_ref(value);
  // Each turn takes a reference to the inner value before dropping the outer one, so v holds one
  // reference throughout. A Read answer arrives here as a variant around uint32 1: one turn
  // unwraps it and the result is Dark. A ReadOne answer is already the uint32, and the loop does
  // not run.
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  shell::ThemeKind kind = shell::ThemeKind::Unknown;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(v)) {
      case 1: kind = shell::ThemeKind::Dark; break;
      case 2: kind = shell::ThemeKind::Light; break;
      default: break;
    }
  }
  g_variant_unref(v);
  return kind;
}

// Any other nick, such as "default", and a null one count as no preference.
shell::ThemeKind from_gnome_value(const char* nick) {
  if (nick && std::strcmp(nick, "prefer-dark") == 0) return shell::ThemeKind::Dark;
  if (nick && std::strcmp(nick, "prefer-light") == 0) return shell::ThemeKind::Light;
  return shell::ThemeKind::Unknown;
}

// nullopt means the portal gave no answer, which sends look_up on to GNOME. A reply without a
// preference is an answer: it comes back as Unknown and the portal stays the source.
std::optional<shell::ThemeKind> read_portal(GDBusConnection* bus) {
  // ReadOne (version 2) first, then the older Read.
  for (const char* method : {"ReadOne", "Read"}) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kPortalSettings, method,
                                                  g_variant_new("(ss)", kAppearance, kSchemeKey),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs,
                                                  nullptr, &error);
    if (!reply) {
      const bool unknown_method = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
      g_clear_error(&error);
      // Only a missing method is worth a second call. Other errors, such as a timeout after 1000
      // ms, end the attempt, so the wait is not repeated under the older name.
      if (unknown_method) continue;
      return std::nullopt;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const auto kind = from_portal_value(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return kind;
  }
  return std::nullopt;
}

// g_settings_new ends the program when the schema is not installed, and so does reading a key the
// schema lacks. Both are therefore checked first, and nullptr means GNOME's setting cannot be
// used.
GSettings* open_gnome_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterface, TRUE);
  if (!schema) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, kSchemeKey);
  g_settings_schema_unref(schema);
  return has_key ? g_settings_new(kGnomeInterface) : nullptr;
}

shell::ThemeKind read_gnome(GSettings* settings) {
  gchar* nick = g_settings_get_string(settings, kSchemeKey);
  const auto kind = from_gnome_value(nick);
  g_free(nick);
  return kind;
}

void changed(shell::ThemeKind kind) {
  auto& s = state();
  if (kind == s.value) return;  // one report per change of the value
  // Stored before the callback runs, so a callback that asks desktop_color_scheme() gets the new
  // value.
  s.value = kind;
  if (s.on_change) s.on_change(kind);
}

void look_up() {
  auto& s = state();
  if (s.looked_up) return;
  // Set before the attempts, so a desktop with neither source is not asked again on each query; it
  // stays at None and Unknown until a reset.
  s.looked_up = true;
  s.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (s.bus) {
    if (auto kind = read_portal(s.bus)) {
      s.source = ColorSchemeSource::Portal;
      s.value = *kind;
      return;
    }
  }
  // Reached without a session bus or after a portal that did not answer.
  if ((s.settings = open_gnome_settings())) {
    s.source = ColorSchemeSource::GSettings;
    s.value = read_gnome(s.settings);
  }
}

void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                      gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // g_variant_get needs a value that matches its format, so other signatures are dropped first. ns
  // and key point into params and must not be freed; value is a reference of its own.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (std::strcmp(ns, kAppearance) == 0 && std::strcmp(key, kSchemeKey) == 0) changed(from_portal_value(value));
  g_variant_unref(value);
}

void on_gnome_changed(GSettings* settings, const gchar*, gpointer) { changed(read_gnome(settings)); }

}  // namespace

shell::ThemeKind desktop_color_scheme() {
  look_up();
  return state().value;
}

ColorSchemeSource desktop_color_scheme_source() {
  look_up();
  return state().source;
}

void watch_desktop_color_scheme(std::function<void(shell::ThemeKind)> on_change) {
  // The lookup has to come first: it picks the source and opens the bus or settings object
  // subscribed to below.
  look_up();
  auto& s = state();
  // Replaced on each call, while the id checks below keep a second call from subscribing again.
  s.on_change = std::move(on_change);
  // Only the source in use is followed, so a portal that mirrors the GNOME
  // setting does not report one change twice.
  if (s.source == ColorSchemeSource::Portal && !s.portal_signal) {
    // Passing kAppearance as the first-argument filter keeps changes in other namespaces from
    // being delivered.
    s.portal_signal = g_dbus_connection_signal_subscribe(s.bus, kPortalName, kPortalSettings, "SettingChanged",
                                                         kPortalPath, kAppearance, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         on_portal_signal, nullptr, nullptr);
  } else if (s.source == ColorSchemeSource::GSettings && !s.settings_signal) {
    s.settings_signal = g_signal_connect(s.settings, "changed::color-scheme", G_CALLBACK(on_gnome_changed), nullptr);
    // GSettings sends change signals only for keys that were read since.
    (void)read_gnome(s.settings);
  }
}

void reset_desktop_color_scheme() {
  auto& s = state();
  // Both disconnects need their objects, so they come before the references are released.
  if (s.portal_signal) g_dbus_connection_signal_unsubscribe(s.bus, s.portal_signal);
  if (s.settings_signal) g_signal_handler_disconnect(s.settings, s.settings_signal);
  if (s.settings) g_object_unref(s.settings);
  if (s.bus) g_object_unref(s.bus);
  // Also clears looked_up, so the next query searches for a source afresh.
  s = State{};
}

}  // namespace borvix::app
