#pragma once
// FakeShell: an AppHandle with windows that only remember what was asked of
// them, so the application's rules are tested without a display.
//
// Everything asked of the shell goes into one journal, in order ("panel.show",
// "emit * borvix://capturing", "emit panel borvix://notice", "exit 0"), so a
// test can check the order of window requests and events across windows.
// As in the real shell, closures posted and events emitted from the main
// thread (the thread that made the shell) run or arrive at once; from other
// threads they share one queue, in posting order, until `run_pending()`. The
// journal and `emitted()` show events as the pages receive them.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "borvix/shell/app_handle.hpp"

namespace borvix::shell {

class FakeShell;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeShell& shell, std::string label);

  const std::string& label() const override { return label_; }
  bool show() override;
  bool hide() override;
  // Hidden at once; the X server's unmap is reported through the shell's queue,
  // as a real event arrives later. A show before then answers "not hidden" at once.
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

  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  double scale_factor() const override { return scale; }
  // Like the real shell: what was asked and is not on screen yet, else where the window is.
  std::optional<PhysicalPosition> outer_position() const override { return asked_position ? asked_position : position; }
  std::optional<PhysicalSize> outer_size() const override { return asked_size ? asked_size : size; }
  std::optional<PhysicalSize> inner_size() const override { return asked_size ? asked_size : size; }
  std::optional<MonitorInfo> current_monitor() const override { return monitor; }
  ThemeKind theme() const override { return theme_kind; }
  void on_event(std::function<void(const WindowEvent&)> handler) override;

  // Delivers an event to the installed handler, as the shell does on the main thread.
  void fire(const WindowEvent& event);
  bool has_handler() const { return static_cast<bool>(handler_); }

  // State a test sets up or reads back.
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  double zoom = 1.0;
  double scale = 1.0;
  // Where the window is on screen. As GTK does, a hidden window's moves and
  // resizes wait in `asked_*` and reach the screen when it is shown.
  std::optional<PhysicalPosition> position;
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> asked_position;
  std::optional<PhysicalSize> asked_size;
  std::optional<LogicalSize> logical_size;
  std::optional<MonitorInfo> monitor;
  ThemeKind theme_kind = ThemeKind::Light;
  // When set, every change request is refused (answers false, changes nothing).
  bool refuse_requests = false;

 private:
  bool request(const std::string& what);
  void move_to(PhysicalPosition p);
  void resize_to(PhysicalSize s);
  void answer_capture_hide(bool hidden);
  FakeShell& shell_;
  std::string label_;
  unsigned shows_ = 0;
  std::vector<std::function<void(bool)>> capture_waiters_;  // hides for a capture awaiting the unmap
  std::function<void(const WindowEvent&)> handler_;
};

// A tray icon that keeps its configuration and notes text changes.
class FakeTray final : public TrayIcon {
 public:
  FakeTray(FakeShell& shell, TrayConfig config) : shell_(shell), config(std::move(config)) {}
  const std::string& id() const override { return config.id; }
  bool set_tooltip(const std::string& text) override;
  bool set_item_text(const std::string& item_id, const std::string& text) override;
  bool set_item_enabled(const std::string& item_id, bool enabled) override;
  // Delivers a menu choice or an icon event to the handlers, as the shell does.
  void choose(const std::string& item_id);
  void icon_event(const TrayIconEvent& event);

 private:
  FakeShell& shell_;

 public:
  TrayConfig config;  // tooltip and item texts as they stand now
};

class FakeShell final : public AppHandle {
 public:
  FakeShell();
  ~FakeShell() override;

  FakeWindow& add_window(std::string label);
  FakeWindow* window(std::string_view label);

  Window* get_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> primary_monitor() const override { return primary; }

  bool emit(std::string_view event, const nlohmann::json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  bool run_on_main_thread(std::function<void()> f) override;
  bool is_main_thread() const override;
  void request_exit(int code) override;
  TextResult<TrayIcon*> add_tray(TrayConfig config) override;
  TrayIcon* tray_by_id(std::string_view id) override;
  std::optional<IconImage> default_window_icon() const override { return icon; }
  FakeTray* tray(std::string_view id);
  // When set, add_tray fails with this text.
  std::optional<std::string> refuse_tray;
  std::optional<IconImage> icon;

  struct Emitted {
    std::optional<std::string> target;  // nullopt: every window
    std::string event;
    nlohmann::json payload;
  };
  std::vector<Emitted> emitted() const;
  std::vector<Emitted> emitted_named(std::string_view event) const;
  std::vector<std::string> journal() const;
  void clear_journal();
  std::vector<int> exit_requests() const;

  // Runs the queued closures in posting order on the calling thread; returns how many ran.
  std::size_t run_pending();
  std::size_t pending() const;
  // Closures and events from every thread queue instead of the main thread's running at once.
  void set_queue_all_posts(bool on);
  // The event loop has ended: posts and emits fail from now on, queued closures are dropped.
  void end_loop();

  std::vector<MonitorInfo> monitor_list;
  std::optional<MonitorInfo> primary;

  void note(std::string line);
  // Queues `f` as an event of the window system: it runs with the posted closures.
  void queue_window_event(std::function<void()> f);

 private:
  bool deliver(std::optional<std::string> target, std::string_view event, const nlohmann::json& payload);

  mutable std::mutex mutex_;
  std::thread::id main_thread_;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<Emitted> emitted_;
  std::vector<std::string> journal_;
  std::deque<std::function<void()>> queue_;
  std::vector<int> exits_;
  std::vector<std::unique_ptr<FakeTray>> trays_;
  bool queue_all_ = false;
  bool ended_ = false;
};

}  // namespace borvix::shell
