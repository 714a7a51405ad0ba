#pragma once
// One run of the real program under the X session, against our stand-in
// service on loopback: private XDG folders, the service started first (the
// program's launcher then uses it), the screen painted with a known picture,
// and helpers to drive the road the way a user does (hotkey, drag, typing)
// and to read what the panel shows through the test build's page probe.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "polling.hpp"
#include "private_home.hpp"
#include "window_geometry.hpp"

namespace borvix::e2e {

using namespace std::chrono_literals;

using testing::Geometry;

using testing::eventually;
using testing::sh;

class AppSession {
 public:
  AppSession();
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  // The service on its development port, with test control.
  bool start_service();
  void stop_service();
  // Queues a scripted answer for `path`, for the next `times` requests (-1: all).
  bool script_response(const std::string& path, int status, const std::string& body, int times = 1);
  // Drops every scripted answer: the service answers as itself again.
  bool reset_scripts();

  // The program (its test build) with the user already past the welcome.
  bool start_app();
  // The service, the known window and the program, in that order; where the
  // known window's picture sits, or nothing when any of them did not start.
  std::optional<Geometry> start_with_known_window();
  bool app_running();
  // The next start is a first run: the welcome window comes up.
  void forget_onboarding();
  // The program's exit code once it has ended (128 + the signal when a signal
  // ended it), or nullopt while it runs on past `limit`.
  std::optional<int> app_exit(std::chrono::milliseconds limit = 20s);
  // Sends `signal` to the program; then as app_exit.
  std::optional<int> end_app_with(int signal, std::chrono::milliseconds limit = 20s);

  // Puts up a window with a known picture (text on a light ground and a
  // black block) and returns where its picture sits on screen.
  std::optional<Geometry> show_known_window();
  // Where, inside the picture, the text box and the black block are.
  static Geometry text_box() { return {50, 50, 400, 200}; }
  static Geometry black_block() { return {500, 150, 250, 250}; }

  // Adds a variable to the environment of the programs started next.
  void set_environment(const std::string& name, const std::string& value);
  // The next start binds `spec` (as BORVIX_HOTKEY), pressed as xdotool's `keys`.
  void use_hotkey(const std::string& spec, const std::string& keys);
  const std::string& hotkey_keys() const { return hotkey_keys_; }

  // Presses the hotkey until the overlay dims the screen (the grab is taken
  // once the capture thread has settled the hotkey after start).
  bool open_overlay();
  bool overlay_gone();
  // Drags out a region.
  void drag(const Geometry& region);
  // Types text as a user does.
  void type(const std::string& text);
  // Drags out a region, types the question (if any) and presses Enter.
  void drag_and_send(const Geometry& region, const std::string& question);
  // The question of each ask the service received, in order; nullopt when unread.
  std::optional<std::vector<std::string>> asked_questions();

  // What the panel page shows, read through the probe; null when unread.
  nlohmann::json panel();
  // Whether the panel shows at least `turns` turns and the last has ended
  // (its answer complete or an error reported).
  static bool settled(const nlohmann::json& state, std::size_t turns);
  // The panel once settled; the last state read when `limit` passes first.
  nlohmann::json settled_panel(std::size_t turns, std::chrono::milliseconds limit = 30s);
  // The panel's window while it is shown, from the X server (never the overlay).
  std::optional<Geometry> visible_panel();
  // Waits until the panel's window shows on screen (the page has painted over
  // the bare desktop right of the known window).
  bool panel_painted(const Geometry& panel);
  // Clicks the centre of an element of the panel named in the probe's rects.
  bool click_panel_element(const std::string& name);

  // What the main window's page shows, read through the probe; null when unread.
  nlohmann::json main_window();
  // A later launch, which shows the main window; true once it is on screen.
  bool show_main_window();
  // `count` later launches started together; true once each has handed its
  // arguments over and ended with 0.
  bool launch_again_at_once(int count);
  // The main window's place and size while it is shown, from the X server.
  std::optional<Geometry> main_window_geometry();
  // Whether the window manager holds the shown main window maximised.
  bool main_window_maximized();
  // Escape in the main window, which hides it; true once it is off screen.
  bool hide_main_window();
  bool main_window_visible();
  // Clicks one of the main window's section buttons ("account", "usage", ...).
  bool click_main_window_section(const std::string& section);
  // Clicks an element the main window's probe names in its rects ("hotkey-field", ...).
  bool click_main_window_element(const std::string& name);
  // Clicks the centre of `rect`, which the probe's `state` reported, in the main window.
  bool click_main_window_rect(const nlohmann::json& state, const nlohmann::json& rect);
  // The main window's close button (the window manager's close); true once it is off screen.
  bool close_main_window();

  std::string clipboard_text();
  std::vector<nlohmann::json> archived_threads();

  void screenshot(const std::string& name);
  std::string root_pixel(int x, int y);
  std::string log() const;

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& artifacts() const { return artifacts_; }

 private:
  pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& out_log);
  // Runs the test build with `flag` followed by a file and reads back the JSON it wrote there.
  nlohmann::json probe(const std::string& flag);
  // Presses `keys` in the main window until it is off screen.
  bool press_until_main_window_gone(const std::string& keys);
  // The main window's X window id while it is shown, else empty.
  std::string main_window_id();

  testing::PrivateHome home_{"bvx-e2e"};
  const std::filesystem::path& root_ = home_.root();
  std::filesystem::path artifacts_;
  pid_t app_ = -1;
  pid_t service_ = -1;
  pid_t viewer_ = -1;
  pid_t tray_ = -1;
  int probes_ = 0;
  std::string last_probe_;  // what the last probe wrote, for failure messages
  std::string ground_;  // a screen pixel without the overlay
  std::string hotkey_keys_ = "super+shift+q";
};

}  // namespace borvix::e2e
