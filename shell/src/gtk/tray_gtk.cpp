/*
 * Puts the app's icon in the system tray through one of two hosts and passes clicks and menu
 * choices to the callbacks in the config. The menu is built first because the indicator has to be
 * handed one, then the host is picked once by looking for an XEmbed tray. With a status icon this
 * code reports button events and opens the menu itself; an indicator shows the menu on its own,
 * and no icon events are reported for it. The setters act on whichever host was made.
 */
#include "tray_gtk.hpp"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>

#include "borvix/common/log.hpp"
#include "gcallback.hpp"
#include "gtk_app.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is still how XEmbed trays are reached.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace borvix::shell::gtk {

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  char name[64];
  // The selection is named after the screen, _NET_SYSTEM_TRAY_S0 for screen 0; with no owner, no
  // such tray is running.
  std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(x));
  Atom selection = XInternAtom(x, name, False);
  return XGetSelectionOwner(x, selection) != None;
}

namespace {

GdkPixbuf* pixbuf_of(const IconImage& icon) {
  // The pixels must be exactly four bytes each with no row padding, so a 16 by 16 icon needs 1024
  // bytes; any other length gives null and the tray falls back to having no picture of its own.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
    return nullptr;
  GdkPixbuf* view = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon.rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                             static_cast<int>(icon.width), static_cast<int>(icon.height),
                                             static_cast<int>(icon.width * 4), nullptr, nullptr);
  // The view only borrows the icon's bytes; the copy owns its pixels, and the caller must unref
  // it.
  GdkPixbuf* copy = gdk_pixbuf_copy(view);
  g_object_unref(view);
  return copy;
}

}  // namespace

TextResult<std::unique_ptr<Tray>> Tray::create(GtkApp& app, TrayConfig config) {
  std::unique_ptr<Tray> tray(new Tray(app, std::move(config)));
  tray->build_menu();
  GdkPixbuf* pixbuf = tray->config_.icon ? pixbuf_of(*tray->config_.icon) : nullptr;

  if (xembed_tray_present()) {
    GtkStatusIcon* icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
    tray->status_icon_ = G_OBJECT(icon);
    gtk_status_icon_set_tooltip_text(icon, tray->config_.tooltip.c_str());
    gtk_status_icon_set_title(icon, tray->config_.id.c_str());
    auto on_button = +[](GtkStatusIcon*, GdkEventButton* ev, gpointer self) -> gboolean {
      TrayIconEvent e;
      // GDK sends a double click's second press as a plain press first, so the callback sees Click
      // down, Click up, Click down, DoubleClick, Click up.
      e.kind = ev->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::DoubleClick : TrayIconEvent::Kind::Click;
      e.button = ev->button == 1 ? MouseButton::Left : ev->button == 3 ? MouseButton::Right : MouseButton::Middle;
      e.state = ev->type == GDK_BUTTON_RELEASE ? MouseButtonState::Up : MouseButtonState::Down;
      // The third press has already arrived as a plain one, so the extra triple event is dropped.
      if (ev->type == GDK_3BUTTON_PRESS) return FALSE;
      static_cast<Tray*>(self)->icon_event(e);
      // Returning FALSE lets GTK carry on with its own handling, which is what emits popup-menu
      // for a right click.
      return FALSE;
    };
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), tray.get());
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), tray.get());
    g_signal_connect(icon, "popup-menu", to_callback(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                       static_cast<Tray*>(self)->popup_menu();
                     }),
                     tray.get());
    gtk_status_icon_set_visible(icon, TRUE);
  } else {
    // The indicator takes its image from a file; keep it in a private runtime folder.
    // It is named by its absolute path: the indicator's icon-theme-path fallback
    // reads past the end of GTK's search-path array when no tray host answers.
    std::string icon_name;
    if (pixbuf) {
      gchar* dir = g_build_filename(g_get_user_runtime_dir(), (app.parts().identifier + "-tray").c_str(), nullptr);
      if (g_mkdir_with_parents(dir, 0700) == 0) {
        // The process id keeps two running copies of the app from overwriting each other's
        // picture; the destructor builds the same name again to delete it.
        std::string file = std::string(dir) + "/" + tray->config_.id + "-" + std::to_string(getpid()) + ".png";
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
          // Set only once the picture is written, so the destructor has nothing to delete after a
          // failure, and the empty icon_name then selects the stock icon.
          tray->icon_dir_ = dir;
          icon_name = file;
        }
      }
      g_free(dir);
    }
    std::string indicator_id = app.parts().identifier + "." + tray->config_.id;
    AppIndicator* indicator =
        app_indicator_new(indicator_id.c_str(), icon_name.empty() ? "application-x-executable" : icon_name.c_str(),
                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, tray->config_.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(tray->menu_));
    // A new indicator starts out passive, which hosts keep hidden, so it is made active once its
    // title and menu are in place.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray->indicator_ = indicator;
  }
  if (pixbuf) g_object_unref(pixbuf);
  return tray;
}

Tray::~Tray() {
  if (status_icon_) {
    gtk_status_icon_set_visible(GTK_STATUS_ICON(status_icon_), FALSE);
    g_object_unref(status_icon_);
  }
  if (indicator_) g_object_unref(indicator_);
  if (menu_) gtk_widget_destroy(menu_);
  if (!icon_dir_.empty()) {
    std::string file = icon_dir_ + "/" + config_.id + "-" + std::to_string(getpid()) + ".png";
    unlink(file.c_str());
  }
}

void Tray::build_menu() {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& item : config_.menu) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    // The widget carries its own copy of the id, freed along with it, so one handler can serve
    // every item.
    g_object_set_data_full(G_OBJECT(widget), "borvix-item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", to_callback(+[](GtkMenuItem* w, gpointer self) {
                       auto* tray = static_cast<Tray*>(self);
                       std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "borvix-item-id"));
                       if (tray->config_.on_menu_event) tray->config_.on_menu_event(tray->app_, id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    gtk_widget_show(widget);
    // Where two items share an id, the later one takes the entry and is the one the setters
    // change.
    items_[item.id] = widget;
  }
}

void Tray::popup_menu() {
  if (config_.menu.empty()) return;
  // With no event given, GTK uses the one being handled, so this is meant to be called from inside
  // a signal handler.
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

void Tray::icon_event(const TrayIconEvent& event) {
  if (config_.on_icon_event) config_.on_icon_event(app_, event);
  // Waiting for the release means a single left click, which reports down and then up, opens the
  // menu once, after the callback has seen the event.
  if (config_.menu_on_left_click && event.kind == TrayIconEvent::Kind::Click && event.button == MouseButton::Left &&
      event.state == MouseButtonState::Up)
    popup_menu();
}

bool Tray::set_tooltip(const std::string& text) {
  config_.tooltip = text;
  if (status_icon_) gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(status_icon_), text.c_str());
  // An indicator has no tooltip, so its title carries the text.
  if (indicator_) app_indicator_set_title(APP_INDICATOR(indicator_), text.c_str());
  return true;
}

bool Tray::set_item_text(const std::string& item_id, const std::string& text) {
  // An id that is not in the menu changes nothing and returns false.
  auto it = items_.find(item_id);
  if (it == items_.end()) return false;
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  return true;
}

bool Tray::set_item_enabled(const std::string& item_id, bool enabled) {
  auto it = items_.find(item_id);
  if (it == items_.end()) return false;
  gtk_widget_set_sensitive(it->second, enabled);
  return true;
}

}  // namespace borvix::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
