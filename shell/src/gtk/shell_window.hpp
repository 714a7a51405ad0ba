#pragma once
// One window of the app: a GtkWindow holding a WebKitWebView showing a page
// of the app scheme.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "borvix/shell/app_handle.hpp"
#include "borvix/shell/invoke.hpp"
#include "borvix/shell/pending_geometry.hpp"
#include "borvix/shell/window_config.hpp"

namespace borvix::shell::gtk {

class GtkApp;

class ShellWindow final : public Window {
 public:
  // `related`: an existing view whose web process this one shares.
  ShellWindow(GtkApp& app, const WindowConfig& config, WebKitWebView* related);
  ~ShellWindow() override;

  const std::string& label() const override { return label_; }
  bool show() override;
  bool hide() override;
  bool hide_for_capture(std::function<void(bool hidden)> done) override;
  bool minimize() override;
  bool unminimize() override;
  bool set_focus() override;
  bool center() override;
  bool set_position(PhysicalPosition p) override;
  bool set_size(LogicalSize s) override;
  bool set_physical_size(PhysicalSize s) override;
  bool set_always_on_top(bool on) override;
  bool set_skip_taskbar(bool skip) override;
  bool set_zoom(double factor) override;

  bool is_visible() const override;
  bool is_minimized() const override;
  double scale_factor() const override;
  std::optional<PhysicalPosition> outer_position() const override;
  std::optional<PhysicalSize> outer_size() const override;
  std::optional<PhysicalSize> inner_size() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  ThemeKind theme() const override;
  void on_event(std::function<void(const WindowEvent&)> handler) override;

  // Shell side.
  GtkApp& app() const { return app_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  bool is_maximized() const;
  bool is_focused() const { return focused_; }
  bool always_on_top() const { return always_on_top_; }
  const std::string& title() const { return title_; }
  bool decorated() const;
  bool resizable() const;
  void start_dragging();
  void toggle_maximize();
  // A page of ours is shown (the view's URI is on the app scheme).
  bool shows_app_page() const;
  // Calls the page's event dispatcher with the event name and JSON payload as arguments.
  void deliver_event(const std::string& event, const std::string& payload_json);
  // Hands the page the answer to its call `call`, which its reply said was owed.
  void settle_call(const std::string& call, const InvokeAnswer& answer);
  void fire(const WindowEvent& event);
  void destroy();

 private:
  void connect_signals();
  // Geometry (shell_window_geometry.cpp).
  void watch_configure_answers();
  void unwatch_configure_answers();
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  unsigned long next_request_serial() const;
  void sent_if_mapped();
  // Before the window is mapped: GTK sends what is pending with the map.
  void send_pending_with_map();
  // Before the window is shown: ends a hide for a capture and sends what is pending.
  void prepare_to_map();
  PhysicalSize decoration() const;
  // Taking the window off the screen for a capture (shell_window_capture_hide.cpp).
  void unmap_for_capture();
  void stop_watching_frame();
  void capture_hide_answered(bool hidden);
  void restore_opacity();
  // The window's unmap, and the frame's opacity, while a hide for a capture waits.
  static GdkFilterReturn on_capture_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GtkApp& app_;
  std::string label_;
  std::string title_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::function<void(const WindowEvent&)> handler_;
  bool minimized_ = false;
  bool maximized_ = false;
  bool focused_ = false;
  bool always_on_top_ = false;
  bool committed_ = false;
  std::vector<std::pair<std::string, std::string>> early_events_;
  PendingGeometry pending_;
  struct CaptureHide {
    std::vector<std::function<void(bool)>> waiters;  // answered when the X server has unmapped the window
    unsigned long window = 0;                        // the window whose unmap is awaited, while waiters wait
    unsigned long frame = 0;                         // the window manager's frame whose opacity is awaited
    guint fallback = 0;                              // unmaps anyway when the frame's opacity never changes
    bool transparent = false;                        // the window's opacity is 0 until it is next shown
  } capture_hide_;
  PhysicalPosition last_position_{INT32_MIN, INT32_MIN};
  PhysicalSize last_size_{};
  struct LastPress {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  } last_press_;
};

}  // namespace borvix::shell::gtk
