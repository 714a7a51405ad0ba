#pragma once
// The running shell: GTK main loop, windows by label, events to pages, the
// bridge's command dispatch, tray icons and plug-in state.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builder_parts.hpp"
#include "launch_ticket.hpp"
#include "main_queue.hpp"

namespace borvix::shell::gtk {

class ShellWindow;
class Tray;

class GtkApp final : public App, public AppHandle {
 public:
  GtkApp(std::shared_ptr<ShellBuilder::Parts> parts, std::vector<std::string> argv);
  ~GtkApp() override;

  // Set once the single-instance claim is ours.
  void keep_instance(std::unique_ptr<SingleInstance> instance) { instance_ = std::move(instance); }
  const std::shared_ptr<MainQueue>& queue() const { return queue_; }
  // After gtk_init: the web context.
  void init_gtk();

  // App
  AppHandle& handle() override { return *this; }
  int run(RunEventCallback on_event) override;

  // AppHandle
  Window* get_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  std::vector<MonitorInfo> monitors() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  bool emit(std::string_view event, const nlohmann::json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  bool run_on_main_thread(std::function<void()> f) override;
  bool is_main_thread() const override;
  void request_exit(int code) override;
  TextResult<TrayIcon*> add_tray(TrayConfig config) override;
  TrayIcon* tray_by_id(std::string_view id) override;
  std::optional<IconImage> default_window_icon() const override { return parts_->icon; }

  // For the windows' bridges (main thread).
  const std::string& invoke_key() const { return invoke_key_; }
  const ShellBuilder::Parts& parts() const { return *parts_; }
  WebKitWebContext* web_context() const { return context_; }
  void dispatch_app_command(InvokeRequest request);
  // From the single-instance listener: blocks until the main thread has run
  // the request (true) or dropped it (false, the loop has ended).
  bool launch_request(LaunchRequest request);

  // The Exit run event, once whichever road ends the process; a second
  // caller waits for the first to finish. Any thread: a lost display sends it
  // from the thread that found the loss.
  void send_exit(int code);

 private:
  void start();  // loop ready: windows, then setup
  void take_launch(const std::shared_ptr<LaunchTicket>& ticket);  // main thread
  void watch_termination_signals();
  bool post_event(std::optional<std::string> label, std::string_view event, const nlohmann::json& payload);
  void theme_changed();
  bool create_windows();

  std::shared_ptr<ShellBuilder::Parts> parts_;
  std::vector<std::string> argv_;
  std::unique_ptr<SingleInstance> instance_;
  std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
  std::thread::id main_thread_;
  std::string invoke_key_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;
  RunEventCallback on_event_;
  std::atomic<bool> running_{false};
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool setup_failed_ = false;
  // Later launches that came before setup had run, in arrival order (main thread).
  bool setup_done_ = false;
  std::vector<std::shared_ptr<LaunchTicket>> held_launches_;
  std::once_flag exit_once_;
  std::vector<guint> signal_sources_;
};

}  // namespace borvix::shell::gtk
