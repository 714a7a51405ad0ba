#include "borvix/shell/fake_shell.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace borvix::shell {

FakeWindow::FakeWindow(FakeShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

bool FakeWindow::request(const std::string& what) {
  shell_.note(label_ + "." + what + (refuse_requests ? " refused" : ""));
  return !refuse_requests;
}

bool FakeWindow::show() {
  if (!request("show")) return false;
  // Shown again before the unmap is reported: not off the screen.
  answer_capture_hide(false);
  ++shows_;
  visible = true;
  if (asked_position) position = std::exchange(asked_position, std::nullopt);
  if (asked_size) size = std::exchange(asked_size, std::nullopt);
  return true;
}
bool FakeWindow::hide() {
  if (!request("hide")) return false;
  visible = false;
  focused = false;
  return true;
}
bool FakeWindow::hide_for_capture(std::function<void(bool hidden)> done) {
  if (!request("hide_for_capture")) return false;
  // Already on its way off the screen: answered with the same unmap.
  if (!capture_waiters_.empty()) {
    capture_waiters_.push_back(std::move(done));
    return true;
  }
  if (!visible) {
    done(true);
    return true;
  }
  visible = false;
  focused = false;
  capture_waiters_.push_back(std::move(done));
  // An unmap that comes after the window was shown again is not this one's.
  shell_.queue_window_event([this, shows = shows_] {
    if (shows == shows_) answer_capture_hide(true);
  });
  return true;
}
void FakeWindow::answer_capture_hide(bool hidden) {
  auto waiters = std::exchange(capture_waiters_, {});
  for (auto& done : waiters) done(hidden);
}
bool FakeWindow::minimize() {
  if (!request("minimize")) return false;
  minimized = true;
  return true;
}
bool FakeWindow::unminimize() {
  if (!request("unminimize")) return false;
  minimized = false;
  return true;
}
bool FakeWindow::set_focus() {
  if (!request("focus")) return false;
  focused = true;
  return true;
}
void FakeWindow::move_to(PhysicalPosition p) {
  if (visible)
    position = p;
  else
    asked_position = p;
}

void FakeWindow::resize_to(PhysicalSize s) {
  if (visible)
    size = s;
  else
    asked_size = s;
}

bool FakeWindow::center() {
  if (!request("center")) return false;
  auto on = current_monitor();
  auto outer = outer_size();
  if (!on || !outer) return true;
  const auto& area = on->work_area;
  move_to(
      {area.position.x + (static_cast<std::int32_t>(area.size.width) - static_cast<std::int32_t>(outer->width)) / 2,
       area.position.y + (static_cast<std::int32_t>(area.size.height) - static_cast<std::int32_t>(outer->height)) / 2});
  return true;
}
bool FakeWindow::set_position(PhysicalPosition p) {
  if (!request(fmt::format("set_position({},{})", p.x, p.y))) return false;
  move_to(p);
  return true;
}
bool FakeWindow::set_size(LogicalSize s) {
  if (!request(fmt::format("set_size({},{})", s.width, s.height))) return false;
  logical_size = s;
  resize_to({static_cast<std::uint32_t>(std::lround(s.width * scale)),
             static_cast<std::uint32_t>(std::lround(s.height * scale))});
  return true;
}
bool FakeWindow::set_physical_size(PhysicalSize s) {
  if (!request(fmt::format("set_physical_size({},{})", s.width, s.height))) return false;
  resize_to(s);
  return true;
}
bool FakeWindow::set_always_on_top(bool on) {
  if (!request(fmt::format("set_always_on_top({})", on))) return false;
  always_on_top = on;
  return true;
}
bool FakeWindow::set_skip_taskbar(bool skip) {
  if (!request(fmt::format("set_skip_taskbar({})", skip))) return false;
  skip_taskbar = skip;
  return true;
}
bool FakeWindow::set_zoom(double factor) {
  if (!request(fmt::format("set_zoom({})", factor))) return false;
  zoom = factor;
  return true;
}

void FakeWindow::on_event(std::function<void(const WindowEvent&)> handler) { handler_ = std::move(handler); }

void FakeWindow::fire(const WindowEvent& event) {
  if (handler_) handler_(event);
}

bool FakeTray::set_tooltip(const std::string& text) {
  shell_.note("tray." + config.id + ".tooltip " + text);
  config.tooltip = text;
  return true;
}

bool FakeTray::set_item_text(const std::string& item_id, const std::string& text) {
  for (auto& item : config.menu) {
    if (item.id != item_id) continue;
    shell_.note("tray." + config.id + "." + item_id + ".text " + text);
    item.text = text;
    return true;
  }
  return false;
}

bool FakeTray::set_item_enabled(const std::string& item_id, bool enabled) {
  for (auto& item : config.menu) {
    if (item.id != item_id) continue;
    item.enabled = enabled;
    return true;
  }
  return false;
}

void FakeTray::choose(const std::string& item_id) {
  if (config.on_menu_event) config.on_menu_event(shell_, item_id);
}

void FakeTray::icon_event(const TrayIconEvent& event) {
  if (config.on_icon_event) config.on_icon_event(shell_, event);
}

FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {}
FakeShell::~FakeShell() = default;

FakeWindow& FakeShell::add_window(std::string label) {
  std::lock_guard lock(mutex_);
  auto w = std::make_unique<FakeWindow>(*this, label);
  auto& ref = *w;
  windows_[std::move(label)] = std::move(w);
  return ref;
}

FakeWindow* FakeShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* FakeShell::get_window(std::string_view label) { return window(label); }

std::vector<std::string> FakeShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

std::vector<MonitorInfo> FakeShell::monitors() const { return monitor_list; }

bool FakeShell::emit(std::string_view event, const nlohmann::json& payload) {
  return deliver(std::nullopt, event, payload);
}

bool FakeShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  return deliver(std::string(label), event, payload);
}

bool FakeShell::deliver(std::optional<std::string> target, std::string_view event, const nlohmann::json& payload) {
  Emitted e{std::move(target), std::string(event), payload};
  auto record = [this](Emitted e) {
    std::lock_guard lock(mutex_);
    journal_.push_back(fmt::format("emit {} {}", e.target ? *e.target : std::string("*"), e.event));
    emitted_.push_back(std::move(e));
  };
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // Like the real loop: events from other threads wait in the queue with the closures.
    if (queue_all_ || std::this_thread::get_id() != main_thread_) {
      queue_.push_back([record, e = std::move(e)]() mutable { record(std::move(e)); });
      return true;
    }
  }
  record(std::move(e));
  return true;
}

bool FakeShell::run_on_main_thread(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (queue_all_ || std::this_thread::get_id() != main_thread_) {
      queue_.push_back(std::move(f));
      return true;
    }
  }
  f();
  return true;
}

bool FakeShell::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exits_.push_back(code);
  journal_.push_back(fmt::format("exit {}", code));
}

TextResult<TrayIcon*> FakeShell::add_tray(TrayConfig config) {
  if (refuse_tray) return fail(*refuse_tray);
  std::lock_guard lock(mutex_);
  for (const auto& t : trays_)
    if (t->id() == config.id) return fail("a tray icon with the id \"" + config.id + "\" exists already");
  journal_.push_back("tray.add " + config.id);
  trays_.push_back(std::make_unique<FakeTray>(*this, std::move(config)));
  return trays_.back().get();
}

TrayIcon* FakeShell::tray_by_id(std::string_view id) { return tray(id); }

FakeTray* FakeShell::tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  for (const auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

std::vector<FakeShell::Emitted> FakeShell::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<FakeShell::Emitted> FakeShell::emitted_named(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Emitted> out;
  for (const auto& e : emitted_)
    if (e.event == event) out.push_back(e);
  return out;
}

std::vector<std::string> FakeShell::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void FakeShell::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
  emitted_.clear();
}

std::vector<int> FakeShell::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exits_;
}

std::size_t FakeShell::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    f();
    ++ran;
  }
  return ran;
}

std::size_t FakeShell::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FakeShell::set_queue_all_posts(bool on) {
  std::lock_guard lock(mutex_);
  queue_all_ = on;
}

void FakeShell::end_loop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
}

void FakeShell::queue_window_event(std::function<void()> f) {
  std::lock_guard lock(mutex_);
  if (!ended_) queue_.push_back(std::move(f));
}

void FakeShell::note(std::string line) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(line));
}

}  // namespace borvix::shell
