#include "gtk_app.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <sys/random.h>

#include <set>

#include "borvix/common/log.hpp"
#include "display_loss.hpp"
#include "gcallback.hpp"
#include "monitor_info.hpp"
#include "shell_window.hpp"
#include "tray_gtk.hpp"
#include "web_context.hpp"

namespace borvix::shell::gtk {

namespace {
std::string random_key() {
  unsigned char bytes[32];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without a key the bridge would refuse every call; GLib's generator is the fallback.
    for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 15]);
  }
  return key;
}
}  // namespace

GtkApp::GtkApp(std::shared_ptr<ShellBuilder::Parts> parts, std::vector<std::string> argv)
    : parts_(std::move(parts)),
      argv_(std::move(argv)),
      main_thread_(std::this_thread::get_id()),
      invoke_key_(random_key()) {
  if (parts_->updater) manage(std::make_shared<UpdaterConfig>(*parts_->updater));
  if (parts_->deep_link_schemes) {
    auto links = std::make_shared<DeepLinks>(*parts_->deep_link_schemes);
    links->take_arguments(argv_);
    manage(links);
  }
}

GtkApp::~GtkApp() {
  for (guint source : signal_sources_) g_source_remove(source);
  forget_display_loss(this);
  queue_->close();
  held_launches_.clear();
  instance_.reset();
  trays_.clear();
  windows_.clear();
  if (context_) g_object_unref(context_);
}

void GtkApp::init_gtk() { context_ = make_web_context(parts_->identifier, &parts_->assets); }

namespace {
thread_local bool t_sending_exit = false;
}

void GtkApp::send_exit(int code) {
  // The exit work itself lost the display: the process ends without it finishing.
  if (t_sending_exit) return;
  t_sending_exit = true;
  std::call_once(exit_once_, [&] {
    if (on_event_) on_event_(*this, RunEvent{RunEvent::Kind::Exit, code});
  });
  t_sending_exit = false;
}

// What a desktop session sends at logout, a terminal's Ctrl+C and a closed
// terminal end the app as "Quit" does, exit work included. GLib's handler
// only notes the signal; the exit request runs in the loop.
void GtkApp::watch_termination_signals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<GtkApp*>(self)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

int GtkApp::run(RunEventCallback on_event) {
  on_event_ = std::move(on_event);
  main_thread_ = std::this_thread::get_id();
  running_ = true;
  watch_termination_signals();
  watch_display_loss(this);
  queue_->post([this] { start(); });
  g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-theme-name",
                           to_callback(+[](GtkApp* app) { app->theme_changed(); }), this);
  g_signal_connect_swapped(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                           to_callback(+[](GtkApp* app) { app->theme_changed(); }), this);
  gtk_main();
  running_ = false;
  // Later launches from here on are not taken: those waiting on the main
  // thread are let go, the listener stops, and they wait for the claim, which
  // is kept until the very end, so none is handed to an instance that ends.
  queue_->close();
  held_launches_.clear();
  if (instance_) instance_->stop_accepting();
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  if (!setup_failed_) send_exit(exit_code_);
  trays_.clear();
  windows_.clear();
  // Let WebKit finish tearing the views down before the context goes.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  instance_.reset();  // a later launch may claim the identifier from here on
  return exit_code_;
}

bool GtkApp::create_windows() {
  std::set<std::string> labels;
  for (const auto& config : parts_->windows) {
    if (!labels.insert(config.label).second) return false;
    WebKitWebView* related = windows_.empty() ? nullptr : windows_.front()->view();
    windows_.push_back(std::make_unique<ShellWindow>(*this, config, related));
  }
  return true;
}

void GtkApp::start() {
  if (on_event_) on_event_(*this, RunEvent{RunEvent::Kind::Ready, 0});
  TextResult<void> setup;
  if (!create_windows()) {
    setup = fail(std::string(message(ShellError::DuplicateWindow)));
  } else if (parts_->setup) {
    setup = parts_->setup(*this);
  }
  if (!setup) {
    logf("Failed to setup app: {}", setup.error());
    setup_failed_ = true;
    exit_code_ = 1;
    gtk_main_quit();
    return;
  }
  setup_done_ = true;
  auto held = std::move(held_launches_);
  held_launches_.clear();
  for (const auto& ticket : held) take_launch(ticket);
}

void GtkApp::theme_changed() {
  WindowEvent e{WindowEvent::Kind::ThemeChanged};
  e.theme = desktop_theme();
  for (auto& w : windows_)
    if (w->alive()) w->fire(e);
}

Window* GtkApp::get_window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label && w->alive()) return w.get();
  return nullptr;
}

std::vector<std::string> GtkApp::window_labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_)
    if (w->alive()) out.push_back(w->label());
  return out;
}

std::vector<MonitorInfo> GtkApp::monitors() const {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<MonitorInfo> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor) return std::nullopt;
  return monitor_info(monitor);
}

bool GtkApp::post_event(std::optional<std::string> label, std::string_view event, const nlohmann::json& payload) {
  std::string name(event);
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return false;
  // Serialised here, on the caller's thread; the page gets it as an argument, never as script text.
  std::string json = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto deliver = [this, label = std::move(label), name = std::move(name), json = std::move(json)] {
    for (auto& w : windows_)
      if (w->alive() && (!label || w->label() == *label)) w->deliver_event(name, json);
  };
  // From the main thread the event goes out at once, as a closure posted there
  // runs at once: a closure's events keep the closure's place in the queue, so
  // what it emits reaches the pages before anything posted after it.
  if (is_main_thread()) {
    if (queue_->closed()) return false;
    deliver();
    return true;
  }
  return queue_->post(std::move(deliver));
}

bool GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  return post_event(std::nullopt, event, payload);
}

bool GtkApp::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  return post_event(std::string(label), event, payload);
}

bool GtkApp::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool GtkApp::run_on_main_thread(std::function<void()> f) {
  if (queue_->closed()) return false;
  if (is_main_thread()) {
    f();
    return true;
  }
  return queue_->post(std::move(f));
}

void GtkApp::request_exit(int code) {
  run_on_main_thread([this, code] {
    if (exit_requested_ || !running_) return;
    exit_requested_ = true;
    exit_code_ = code;
    if (on_event_) on_event_(*this, RunEvent{RunEvent::Kind::ExitRequested, code});
    gtk_main_quit();
  });
}

void GtkApp::dispatch_app_command(InvokeRequest request) {
  if (!parts_->invoke_handler) {
    request.resolver.reject("no handler for the command " + request.command);
    return;
  }
  parts_->invoke_handler(*this, std::move(request));
}

bool GtkApp::launch_request(LaunchRequest request) {
  auto answer = std::make_shared<LaunchAnswer>();
  {
    auto ticket = std::make_shared<LaunchTicket>(answer, std::move(request));
    // A closed queue drops the ticket, which answers "not taken".
    queue_->post([this, ticket] { take_launch(ticket); });
  }
  return answer->wait();
}

void GtkApp::take_launch(const std::shared_ptr<LaunchTicket>& ticket) {
  // An instance on its way out leaves the launch to become the next one.
  if (exit_requested_) return;
  // The windows and the app's state exist only once setup has run.
  if (!setup_done_) {
    held_launches_.push_back(ticket);
    return;
  }
  const LaunchRequest& request = ticket->request();
  if (auto links = try_state<DeepLinks>()) links->take_arguments(request.argv);
  if (parts_->single_instance && *parts_->single_instance) (*parts_->single_instance)(*this, request);
  ticket->taken();
}

TextResult<TrayIcon*> GtkApp::add_tray(TrayConfig config) {
  if (!config.id.empty() && tray_by_id(config.id))
    return fail("a tray icon with the id \"" + config.id + "\" exists already");
  if (!config.icon) config.icon = parts_->icon;
  auto tray = Tray::create(*this, std::move(config));
  if (!tray) return fail(tray.error());
  trays_.push_back(std::move(*tray));
  return static_cast<TrayIcon*>(trays_.back().get());
}

TrayIcon* GtkApp::tray_by_id(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

}  // namespace borvix::shell::gtk
