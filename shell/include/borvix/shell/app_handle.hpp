#pragma once
// What the application asks of its web-view shell. The GTK + WebKit shell
// (shell/src/gtk) and FakeShell (shell/fake) both implement it, so the core's
// rules are tested without a display.
//
// Threading: `Window` methods and `get_window` are for the main thread only.
// `emit`, `emit_to` and `run_on_main_thread` may be called from any thread and
// never block; events reach pages in posting order. On the main thread an emit
// is delivered at once, as a closure posted there runs at once, so what a
// closure emits keeps the closure's place among the posts of other threads.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "borvix/common/result.hpp"
#include "borvix/shell/tray.hpp"

namespace borvix::shell {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalRect work_area;  // the monitor less panels and docks
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

enum class ThemeKind { Light, Dark, Unknown };

// Window events delivered on the main thread.
struct WindowEvent {
  enum class Kind { CloseRequested, Resized, Moved, Focused, ThemeChanged, ScaleFactorChanged, Destroyed };
  Kind kind;
  bool focused = false;               // Focused
  PhysicalSize size;                  // Resized, ScaleFactorChanged (new inner size)
  PhysicalPosition position;          // Moved
  double scale_factor = 1.0;          // ScaleFactorChanged
  ThemeKind theme = ThemeKind::Unknown;  // ThemeChanged
  // CloseRequested: set to true to keep the window open.
  std::shared_ptr<bool> prevent_close = std::make_shared<bool>(false);
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Requests that change a window are fire-and-forget; false means not carried out.
  virtual bool show() = 0;
  virtual bool hide() = 0;
  // Takes the window off the screen before the screen is captured. `done`
  // runs on the main thread: true once the X server has unmapped the window
  // (a compositor is kept from fading it out over the captured screen), false
  // when it is shown again or destroyed first. False (and `done` dropped) when
  // the request cannot be made.
  virtual bool hide_for_capture(std::function<void(bool hidden)> done) = 0;
  virtual bool minimize() = 0;
  virtual bool unminimize() = 0;
  virtual bool set_focus() = 0;
  virtual bool center() = 0;
  virtual bool set_position(PhysicalPosition p) = 0;
  virtual bool set_size(LogicalSize s) = 0;
  virtual bool set_physical_size(PhysicalSize s) = 0;
  virtual bool set_always_on_top(bool on) = 0;
  virtual bool set_skip_taskbar(bool skip) = 0;
  virtual bool set_zoom(double factor) = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<PhysicalPosition> outer_position() const = 0;
  virtual std::optional<PhysicalSize> outer_size() const = 0;
  virtual std::optional<PhysicalSize> inner_size() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual ThemeKind theme() const = 0;

  // Replaces the window's event handler (one per window).
  virtual void on_event(std::function<void(const WindowEvent&)> handler) = 0;
};

// Shell-managed state: one value per type, registered once and looked up from
// any thread; a second registration of the same type is discarded.
class ManagedState {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value))).second;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

class AppHandle : public ManagedState {
 public:
  virtual ~AppHandle() = default;

  // Main thread only. nullptr when no window has that label.
  virtual Window* get_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::vector<MonitorInfo> monitors() const = 0;
  // The primary monitor; none when the display names none.
  virtual std::optional<MonitorInfo> primary_monitor() const { return std::nullopt; }

  // Any thread. False when the event loop has ended.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
  // Runs `f` once on the main thread, in posting order; from the main thread
  // itself it runs at once. False (and `f` dropped) once the loop has ended.
  virtual bool run_on_main_thread(std::function<void()> f) = 0;
  virtual bool is_main_thread() const = 0;

  // Ends the event loop; the exit event follows, then the process ends with `code`.
  virtual void request_exit(int code) = 0;

  // Main thread only. The tray icon lives until the app ends; a missing tray
  // host is not an error. Handlers run on the main thread.
  virtual TextResult<TrayIcon*> add_tray(TrayConfig config) {
    (void)config;
    return fail("this shell has no tray");
  }
  virtual TrayIcon* tray_by_id(std::string_view id) {
    (void)id;
    return nullptr;
  }
  // The icon the windows and the tray use, when the app has one.
  virtual std::optional<IconImage> default_window_icon() const { return std::nullopt; }
};

}  // namespace borvix::shell
