/*
 * Builds one GTK window around a WebKit view, keeps that view on the app's pages, and turns GTK
 * signals into WindowEvents for a single handler. Events for the page are held until its first
 * load commits, then passed to its script as arguments. The window and view pointers become null
 * when GTK destroys the window, so methods test them first and report failure or do nothing. State
 * such as minimized, maximized and focused follows what GTK reports, not what was requested.
 */
#include "shell_window.hpp"

#include <gdk/gdkx.h>

#include <cmath>
#include <cstring>

#include "bridge.hpp"
#include "bridge_script.hpp"
#include "gcallback.hpp"
#include "gtk_app.hpp"
#include "monitor_info.hpp"

namespace borvix::shell::gtk {

namespace {

bool on_app_scheme(const char* uri) {
  // The added slash makes the origin match as a whole: a URI whose host merely begins with the
  // same letters fails the test. A null URI also counts as foreign.
  static const std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Links, drops of files or URLs and scripts never take a view off the app's pages.
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!on_app_scheme(uri)) {
        webkit_policy_decision_ignore(decision);
        // TRUE tells WebKit that the decision has been made here; the FALSE returned for app pages
        // leaves it to WebKit's default handling.
        return TRUE;
      }
      return FALSE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Returning no view makes WebKit give up on the new window a page asked for.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

// Sets everything up before the load starts on the last line, so the bridge script, policy handler
// and load watcher are in place for the first page. The window itself stays unshown until show()
// or set_focus() is called.
ShellWindow::ShellWindow(GtkApp& app, const WindowConfig& config, WebKitWebView* related)
    : app_(app), label_(config.label), title_(config.title), always_on_top_(config.always_on_top) {
  // This reference belongs to the ShellWindow and is released in its destructor; the view holds
  // its own.
  content_ = webkit_user_content_manager_new();
  std::string script = bridge_script(app.invoke_key());
  // Injecting at document start puts the bridge in place before the page's own scripts run.
  // Subframes don't get it.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "borvix", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::borvix", G_CALLBACK(on_script_message), this);

  // Related views share the first view's web process.
  if (related)
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_, nullptr));
  else
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager",
                                         content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The pages write copies (the panel's "Copy chat") once a command has
  // answered, when the click's user gesture has lapsed; only our own pages load here.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(config.size.width)),
                              static_cast<int>(std::lround(config.size.height)));
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  gtk_window_set_keep_above(window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, config.skip_taskbar);
  gtk_window_set_focus_on_map(window_, config.focus);
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The mask names the minimum size alone, so GTK ignores the zeroed remaining fields of the
  // geometry.
  if (config.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(config.min_size->width));
    geometry.min_height = static_cast<int>(std::lround(config.min_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  // The pixbuf below reads four bytes per pixel with no row padding, so a 32 by 32 icon must hold
  // exactly 4096 bytes. A buffer of any other length would be misread, and the window then goes
  // without this icon.
  if (auto icon = app.default_window_icon(); icon && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(const_cast<guchar*>(icon->rgba.data()), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                 static_cast<int>(icon->width * 4), nullptr, nullptr);
    // The first pixbuf only borrows the icon's bytes. The window keeps its icon beyond this block,
    // so it gets a copy that owns its pixels.
    GdkPixbuf* copy = gdk_pixbuf_copy(pixbuf);
    gtk_window_set_icon(window_, copy);
    g_object_unref(copy);
    g_object_unref(pixbuf);
  }
  if (config.transparent) {
    // Needs a compositing manager; without one the clear areas show black.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    // The visual has to be chosen before the window is realized, as its GdkWindow is created with
    // it. Transparency also needs GTK to skip the window background and WebKit to clear its own,
    // which the next lines arrange.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  connect_signals();

  // Leading slashes are stripped because one is added back: "/panel.html" and "panel.html" both
  // load the same URI, and an empty page loads the origin's root.
  std::string page = config.page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  std::string uri = std::string(kAppOrigin) + "/" + page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

// The handler is cleared first so that it hears no Destroyed event from an object being torn down.
// Destroying the window runs the "destroy" callback while the members still exist, which also
// answers pending capture hides with false.
ShellWindow::~ShellWindow() {
  handler_ = nullptr;
  stop_watching_frame();
  destroy();
  if (content_) g_object_unref(content_);
}

// Can be called again without harm, since the "destroy" callback sets window_ to null.
void ShellWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Each callback receives this object as a plain pointer, so the window must not outlive it; the
// destructor sees to that by destroying the window.
void ShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", to_callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<ShellWindow*>(self);
                     WindowEvent e{WindowEvent::Kind::CloseRequested};
                     w->fire(e);
                     // The handler gets a const event but can set the flag behind prevent_close.
                     // TRUE stops GTK from going on to destroy the window.
                     return *e.prevent_close ? TRUE : FALSE;
                   }),
                   this);
  // The GdkWindow exists only between realize and unrealize, so the watch on it is set up and
  // taken down with these two signals.
  g_signal_connect(window_, "realize", to_callback(+[](GtkWidget*, gpointer self) {
                     static_cast<ShellWindow*>(self)->watch_configure_answers();
                   }),
                   this);
  g_signal_connect(window_, "unrealize", to_callback(+[](GtkWidget*, gpointer self) {
                     static_cast<ShellWindow*>(self)->unwatch_configure_answers();
                   }),
                   this);
  g_signal_connect(window_, "destroy", to_callback(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<ShellWindow*>(self);
                     // Waiters are answered while window_ is still set, then both pointers are
                     // cleared, so a handler of Destroyed already finds the window dead and its
                     // methods returning false.
                     w->capture_hide_answered(false);
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                     w->fire(WindowEvent{WindowEvent::Kind::Destroyed});
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   to_callback(+[](GtkWidget*, GdkEventConfigure* ev, gpointer self) -> gboolean {
                     auto* w = static_cast<ShellWindow*>(self);
                     double scale = w->scale_factor();
                     // GTK reports sizes in application pixels: 800 by 600 at scale 2 is reported
                     // as 1600 by 1200.
                     PhysicalSize size{static_cast<std::uint32_t>(std::lround(ev->width * scale)),
                                       static_cast<std::uint32_t>(std::lround(ev->height * scale))};
                     // A configure-event doesn't say what changed, so position and size are each
                     // compared with the last ones reported. The starting position of INT32_MIN
                     // lets a first position of 0, 0 count as a move. The new value is stored
                     // before firing, so a handler that causes another configure-event doesn't get
                     // the same move twice.
                     if (auto pos = w->outer_position(); pos && *pos != w->last_position_) {
                       w->last_position_ = *pos;
                       WindowEvent e{WindowEvent::Kind::Moved};
                       e.position = *pos;
                       w->fire(e);
                     }
                     if (size != w->last_size_) {
                       w->last_size_ = size;
                       WindowEvent e{WindowEvent::Kind::Resized};
                       e.size = size;
                       w->fire(e);
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event",
                   to_callback(+[](GtkWidget*, GdkEventWindowState* ev, gpointer self) -> gboolean {
                     auto* w = static_cast<ShellWindow*>(self);
                     bool was_minimized = w->minimized_;
                     w->minimized_ = ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
                     w->maximized_ = ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                     // Restoring from the taskbar reports a resize, as the window's size is back.
                     if (was_minimized && !w->minimized_) {
                       WindowEvent e{WindowEvent::Kind::Resized};
                       e.size = w->inner_size().value_or(PhysicalSize{});
                       w->fire(e);
                     }
                     return FALSE;
                   }),
                   this);
  // One callback serves both focus signals, as the event's own field tells gaining from losing.
  auto focus = +[](GtkWidget*, GdkEventFocus* ev, gpointer self) -> gboolean {
    auto* w = static_cast<ShellWindow*>(self);
    w->focused_ = ev->in;
    WindowEvent e{WindowEvent::Kind::Focused};
    e.focused = ev->in;
    w->fire(e);
    return FALSE;
  };
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(focus), this);
  // The same application size covers a different number of physical pixels at a new scale, so the
  // event carries both. last_size_ stays as it was, so a later configure-event can still report
  // the size as Resized.
  g_signal_connect(window_, "notify::scale-factor", to_callback(+[](GObject*, GParamSpec*, gpointer self) {
                     auto* w = static_cast<ShellWindow*>(self);
                     WindowEvent e{WindowEvent::Kind::ScaleFactorChanged};
                     e.scale_factor = w->scale_factor();
                     e.size = w->inner_size().value_or(PhysicalSize{});
                     w->fire(e);
                   }),
                   this);
  g_signal_connect(view_, "button-press-event",
                   to_callback(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     auto* w = static_cast<ShellWindow*>(self);
                     // Kept for start_dragging(), which runs later, when the press event itself is
                     // gone. Returning FALSE lets the view handle the click as usual.
                     w->last_press_ = LastPress{ev->button, ev->x_root, ev->y_root, ev->time};
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "load-changed", to_callback(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     auto* w = static_cast<ShellWindow*>(self);
                     if (ev != WEBKIT_LOAD_COMMITTED) return;
                     // Set before the replay, as deliver_event() would otherwise queue each event
                     // again. It is never reset, so events during later loads go straight to the
                     // view.
                     w->committed_ = true;
                     auto early = std::move(w->early_events_);
                     w->early_events_.clear();
                     for (auto& [event, payload] : early) w->deliver_event(event, payload);
                   }),
                   this);
}

void ShellWindow::fire(const WindowEvent& event) {
  if (handler_) handler_(event);
}

void ShellWindow::on_event(std::function<void(const WindowEvent&)> handler) { handler_ = std::move(handler); }

// Must run before the window is shown. Ending a capture hide here also cancels its fallback timer,
// which could otherwise hide the window again just after it appeared.
void ShellWindow::prepare_to_map() {
  if (!window_) return;
  // Shown again before the unmap came: the hide for a capture is over, and the window opaque again.
  if (!capture_hide_.waiters.empty()) capture_hide_answered(false);
  restore_opacity();
  send_pending_with_map();
}

bool ShellWindow::show() {
  if (!window_) return false;
  prepare_to_map();
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool ShellWindow::hide() {
  if (!window_) return false;
  gtk_widget_hide(GTK_WIDGET(window_));
  return true;
}

bool ShellWindow::minimize() {
  if (!window_) return false;
  // This is a request to the window manager; minimized_ changes once a window-state-event reports
  // the result.
  gtk_window_iconify(window_);
  return true;
}

bool ShellWindow::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

bool ShellWindow::set_focus() {
  if (!window_) return false;
  // An X server timestamp keeps the window manager from treating this as focus stealing.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // An unrealized window has no GdkWindow and one on another backend has no X server to ask, so
  // both fall back to GDK_CURRENT_TIME.
  guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
  prepare_to_map();  // presenting a hidden window shows it
  gtk_window_present_with_time(window_, time);
  return true;
}

bool ShellWindow::set_always_on_top(bool on) {
  if (!window_) return false;
  gtk_window_set_keep_above(window_, on);
  always_on_top_ = on;
  return true;
}

bool ShellWindow::set_skip_taskbar(bool skip) {
  if (!window_) return false;
  gtk_window_set_skip_taskbar_hint(window_, skip);
  gtk_window_set_skip_pager_hint(window_, skip);
  return true;
}

bool ShellWindow::set_zoom(double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!view_ || !(factor > 0)) return false;
  webkit_web_view_set_zoom_level(view_, factor);
  return true;
}

bool ShellWindow::is_visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
// The flags keep their last value after destruction, hence the check of window_ here and in
// is_maximized().
bool ShellWindow::is_minimized() const { return window_ && minimized_; }
bool ShellWindow::is_maximized() const { return window_ && maximized_; }
bool ShellWindow::decorated() const { return window_ && gtk_window_get_decorated(window_); }
bool ShellWindow::resizable() const { return window_ && gtk_window_get_resizable(window_); }

// A destroyed window reports 1.0, so callers can still multiply or divide by the result.
double ShellWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0; }

ThemeKind ShellWindow::theme() const { return desktop_theme(); }

bool ShellWindow::shows_app_page() const { return view_ && on_app_scheme(webkit_web_view_get_uri(view_)); }

// Name and payload travel as named arguments instead of being pasted into script text, so quotes
// or line breaks in them need no escaping. No callback is given, so the script's result is not
// looked at.
void ShellWindow::deliver_event(const std::string& event, const std::string& payload_json) {
  if (!view_) return;
  if (!committed_) {
    early_events_.emplace_back(event, payload_json);
    return;
  }
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kDispatchFunction, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

// A successful answer is sent as JSON text with ok 1, a failed one as its bare error text with ok
// 0, so the page must check ok before parsing. Invalid UTF-8 inside the JSON is replaced, because
// dump() would throw on it by default.
void ShellWindow::settle_call(const std::string& call, const InvokeAnswer& answer) {
  if (!view_) return;
  // A call of a page that has since gone finds no caller in the next one: the
  // bridge names calls afresh on every load.
  std::string payload = answer ? answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : answer.error();
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "call", g_variant_new_string(call.c_str()));
  // WebKit hands numbers and texts to the page, not GVariant booleans.
  g_variant_builder_add(&args, "{sv}", "ok", g_variant_new_int32(answer.has_value() ? 1 : 0));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kSettleFunction, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

void ShellWindow::start_dragging() {
  if (!window_) return;
  // The page asks after its own press event; hand the window manager that
  // press (its button, place and time) so it accepts the move.
  guint button = last_press_.button ? last_press_.button : 1;
  // GTK takes whole root coordinates, so fractions are cut off: 640.7 becomes 640.
  int x = static_cast<int>(last_press_.x_root);
  int y = static_cast<int>(last_press_.y_root);
  guint32 time = last_press_.time ? last_press_.time : GDK_CURRENT_TIME;
  // With no press recorded yet, the drag starts as button 1 from wherever the pointer is now.
  if (!last_press_.button) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  gtk_window_begin_move_drag(window_, static_cast<gint>(button), x, y, time);
}

void ShellWindow::toggle_maximize() {
  if (!window_) return;
  // Decided by the last state reported to the window, which lags behind a request until the window
  // manager has carried it out.
  if (maximized_)
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

}  // namespace borvix::shell::gtk
