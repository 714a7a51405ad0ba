/*
 * Runs the program, its service, a picture viewer and a tray as child processes, then works them
 * from outside with X command line tools and curl. Input goes in through xdotool. Results come
 * back as screen pixels, X window properties, files, and JSON that a further launch of the program
 * writes on request. Waiting is done by polling with a limit, so a step that never happens ends in
 * false, null or nullopt. The known window has to be up before the program starts, because the
 * ground pixel read at that moment is what later tells whether the overlay or the panel covers the
 * screen.
 */
#include "app_session.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace borvix::e2e {

namespace fs = std::filesystem;

namespace {
constexpr const char* kService = "http://127.0.0.1:" BORVIX_DEV_SERVICE_PORT;

// A file that cannot be opened gives an empty string, which the JSON readers below then reject and
// log() simply appends.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The exit status, or nullopt while the process runs on past `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> code;
  eventually(
      [&] {
        // WNOHANG keeps each look from blocking, so the limit holds. A successful look also reaps
        // the child, so its pid must not be waited for or signalled again.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid) return false;
        // A program that returned 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      limit, 10ms);
  return code;
}

// Where a window is on screen, from the X server; none for a window that is gone.
std::optional<Geometry> window_geometry(const std::string& id) {
  if (id.empty()) return std::nullopt;
  return testing::parse_window_geometry(sh("xdotool getwindowgeometry " + id + " 2>/dev/null"));
}

// Clicks the centre of a rectangle a page reported in its own CSS pixels.
void click_page_rect(const Geometry& window, double inner_width, const nlohmann::json& r) {
  // Page pixels become screen pixels through the width ratio: a window 1280 wide whose page
  // reports 640 gives 2, so a rectangle at x 100, 50 wide, is clicked 125 * 2 = 250 pixels from
  // the window's left edge. The same ratio serves the height.
  const double scale = double(window.width) / inner_width;
  const int x = window.x + int((r["x"].get<double>() + r["width"].get<double>() / 2) * scale);
  const int y = window.y + int((r["y"].get<double>() + r["height"].get<double>() / 2) * scale);
  sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void end_process(pid_t& pid) {
  // The guard matters: kill() with 0 or -1 would signal a whole group or all reachable processes
  // instead of one child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Five seconds for an orderly end, then a kill that cannot be ignored; the blocking wait after
  // it reaps the child.
  if (!wait_exit(pid, 5s)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // The caller's own field is reset, so a second call does nothing and the same field can take a
  // new process.
  pid = -1;
}
}  // namespace

AppSession::AppSession() {
  // A fresh install whose user finished the welcome: past the welcome, on the
  // default hotkey (an onboarded install with no marker keeps the old one).
  home_.mark_onboarded(true);
  for (auto& e : home_.environment()) {
    // Sanitizer builds: see tests/ubsan.supp (scripts/test names it already).
    if (e.starts_with("UBSAN_OPTIONS=") && e.find("suppressions=") == std::string::npos)
      e += ":suppressions=" BORVIX_SOURCE_DIR "/tests/ubsan.supp";
  }
  // Screenshots go to the build folder, apart from the session's private home.
  artifacts_ = fs::path(BORVIX_BINARY_DIR) / "artifacts" / "e2e";
  fs::create_directories(artifacts_);
}

AppSession::~AppSession() {
  // This body runs before home_ is destroyed, so the programs are stopped while their folders are
  // still held.
  end_process(app_);
  end_process(service_);
  end_process(viewer_);
  end_process(tray_);
}

pid_t AppSession::spawn(const std::string& program, const std::vector<std::string>& args, const std::string& out_log) {
  return home_.spawn(program, args, out_log);
}

bool AppSession::start_service() {
  service_ = spawn(BORVIX_SERVER_PATH, {"--port", BORVIX_DEV_SERVICE_PORT, "--control"}, "service.log");
  if (service_ <= 0) return false;
  // A started process is not yet listening, so readiness means a 200 from /health. On a timeout
  // service_ stays set and the destructor still ends it.
  return eventually([&] {
    return sh(std::string("curl -s -o /dev/null -w '%{http_code}' ") + kService + "/health") == "200";
  }, 10s);
}

void AppSession::stop_service() { end_process(service_); }

bool AppSession::script_response(const std::string& path, int status, const std::string& body, int times) {
  const nlohmann::json script = {{"path", path}, {"status", status}, {"body", body}, {"times", times}};
  const fs::path file = root_ / "script.json";
  // The unnamed stream closes at the end of this statement, so the file is complete before curl
  // reads it. Going through a file also keeps quotes in the body away from the shell.
  std::ofstream(file) << script.dump();
  return sh("curl -s -o /dev/null -w '%{http_code}' -X POST --data-binary @" + file.string() + " " + kService +
            "/_control/respond") == "204";
}

bool AppSession::reset_scripts() {
  return sh(std::string("curl -s -o /dev/null -w '%{http_code}' -X POST -d '' ") + kService + "/_control/reset") ==
         "204";
}

bool AppSession::start_app() {
  // A tray host, as a desktop has: the tray icon is an XEmbed icon in it
  // (without one the tray falls back to an indicator library that reads past
  // an array of its own when nobody hosts it).
  tray_ = spawn("/usr/bin/trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"},
                "trayer.log");
  eventually([] { return !sh("xdotool search --classname trayer 2>/dev/null").empty(); }, 5s);
  app_ = spawn(BORVIX_APP_WITH_HOOKS_PATH, {}, "app.log");
  if (app_ <= 0) return false;
  // A program that dies early ends the wait at once instead of using up the 20 s; the second
  // app_running() then turns that into false.
  return eventually([&] { return fs::exists(root_ / "runtime" / "com.tellarbow.borvix.sock") || !app_running(); },
                    20s) &&
         app_running();
}

std::optional<Geometry> AppSession::start_with_known_window() {
  // The order counts: show_known_window() reads the ground pixel, which must happen before the
  // program can draw anything.
  if (!start_service()) return std::nullopt;
  auto known = show_known_window();
  if (!known || !start_app()) return std::nullopt;
  return known;
}

bool AppSession::app_running() {
  if (app_ <= 0) return false;
  int status = 0;
  // This look reaps an ended program and drops its status, so an app_exit() after it returns
  // nullopt. Call app_exit() first when the code matters.
  if (::waitpid(app_, &status, WNOHANG) == app_) {
    app_ = -1;
    return false;
  }
  return true;
}

void AppSession::forget_onboarding() {
  std::error_code ec;
  // With the error code, a marker that is already absent does not throw.
  fs::remove(root_ / "config" / "com.tellarbow.borvix" / "onboarded", ec);
}

std::optional<int> AppSession::app_exit(std::chrono::milliseconds limit) {
  if (app_ <= 0) return std::nullopt;
  auto code = wait_exit(app_, limit);
  // After a timeout the pid is kept, so the caller can wait again and the destructor can still end
  // the program.
  if (code) app_ = -1;
  return code;
}

std::optional<int> AppSession::end_app_with(int signal, std::chrono::milliseconds limit) {
  if (app_ <= 0) return std::nullopt;
  ::kill(app_, signal);
  return app_exit(limit);
}

std::optional<Geometry> AppSession::show_known_window() {
  const fs::path picture = root_ / "known.png";
  // The draw command takes both corners as part of the rectangle, hence the - 1: the text box at
  // 50,50 sized 400 x 200 becomes 50 50 449 249.
  const auto rect = [](const Geometry& g) {
    return "'rectangle " + std::to_string(g.x) + " " + std::to_string(g.y) + " " + std::to_string(g.x + g.width - 1) +
           " " + std::to_string(g.y + g.height - 1) + "'";
  };
  // The ground colour #f3efe6 is the srgb(243,239,230) looked for below; change both together.
  sh("convert -size 800x500 xc:'#f3efe6' -fill '#2a4d69' -draw " + rect(text_box()) +
     " -fill '#ffffff' -pointsize 40 -annotate +80+140 'x^2 + 1 = 0' -annotate +80+200 'solve for x'"
     " -fill '#000000' -draw " + rect(black_block()) + " " + picture.string());
  viewer_ = spawn("/usr/bin/display", {"-title", "bvx-known", "-geometry", "+200+150", picture.string()}, "viewer.log");
  std::optional<Geometry> where;
  eventually([&] {
    // xwininfo, not xdotool: the latter counts the frame's title bar twice.
    std::string out = sh("xwininfo -name bvx-known 2>/dev/null");
    Geometry g;
    auto x = out.find("Absolute upper-left X:");
    auto y = out.find("Absolute upper-left Y:");
    auto w = out.find("Width:");
    auto h = out.find("Height:");
    if (x == std::string::npos || y == std::string::npos || w == std::string::npos || h == std::string::npos)
      return false;
    if (std::sscanf(out.c_str() + x, "Absolute upper-left X: %d", &g.x) != 1 ||
        std::sscanf(out.c_str() + y, "Absolute upper-left Y: %d", &g.y) != 1 ||
        std::sscanf(out.c_str() + w, "Width: %d", &g.width) != 1 ||
        std::sscanf(out.c_str() + h, "Height: %d", &g.height) != 1)
      return false;
    // Only the picture's full size is accepted. It makes one picture pixel one screen pixel, so
    // text_box() and black_block() can be added to this position as they are.
    if (g.width != 800 || g.height != 500) return false;
    where = g;
    return true;
  }, 10s);
  // Let the viewer paint before the screen is read.
  eventually([&] { return where && root_pixel(where->x + 10, where->y + 10) == "srgb(243,239,230)"; }, 5s);
  // The reference for open_overlay(), overlay_gone() and panel_painted(). The point lies near the
  // screen's corner, away from where the viewer is asked to open.
  ground_ = root_pixel(5, 5);
  return where;
}

std::string AppSession::root_pixel(int x, int y) {
  // The crop leaves a single pixel, so p{0,0} is the one at x,y on the screen.
  return sh("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
            " -format '%[pixel:p{0,0}]' info:- 2>/dev/null");
}

void AppSession::set_environment(const std::string& name, const std::string& value) {
  // Affects only programs spawned afterwards, so call it before the start it is meant for.
  home_.environment().push_back(name + "=" + value);
}

void AppSession::use_hotkey(const std::string& spec, const std::string& keys) {
  // The two strings must name the same keys, since the program reads one and xdotool presses the
  // other.
  set_environment("BORVIX_HOTKEY", spec);
  hotkey_keys_ = keys;
}

bool AppSession::open_overlay() {
  // At most 20 presses with 1.5 s each, about 30 s. Without show_known_window() ground_ is empty,
  // so any colour read would count as the overlay.
  for (int attempt = 0; attempt < 20; ++attempt) {
    sh("xdotool key " + hotkey_keys_);
    if (eventually([&] { return root_pixel(5, 5) != ground_; }, 1500ms, 20ms)) return true;
  }
  return false;
}

bool AppSession::overlay_gone() {
  return eventually([&] { return root_pixel(5, 5) == ground_; }, 10s);
}

void AppSession::drag(const Geometry& r) {
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  // The stop halfway gives the program a motion with the button held before the final corner, as a
  // real drag does.
  sh("xdotool mousemove " + at(r.x, r.y) + " mousedown 1 mousemove " + at(r.x + r.width / 2, r.y + r.height / 2) +
     " mousemove " + at(r.x + r.width, r.y + r.height) + " mouseup 1");
}

void AppSession::type(const std::string& text) {
  const fs::path file = root_ / "typed.txt";
  // Read from a file, the text may hold quotes or dollar signs without the shell touching them.
  std::ofstream(file) << text;
  sh("xdotool type --file " + file.string());
}

void AppSession::drag_and_send(const Geometry& r, const std::string& question) {
  drag(r);
  if (!question.empty()) type(question);
  sh("xdotool key Return");
}

std::optional<std::vector<std::string>> AppSession::asked_questions() {
  // Parsing without exceptions yields a discarded value for bad text, which is no array and so
  // becomes nullopt. An empty vector therefore means the service answered and had no questions.
  auto j = nlohmann::json::parse(sh(std::string("curl -s ") + kService + "/_control/questions"), nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& q : j) {
    if (!q.is_string()) return std::nullopt;
    out.push_back(q.get<std::string>());
  }
  return out;
}

nlohmann::json AppSession::panel() { return probe("--test-panel="); }

nlohmann::json AppSession::probe(const std::string& flag) {
  // A new number for each probe keeps an earlier answer from being read as the current one.
  const fs::path out = root_ / ("probe-" + std::to_string(probes_++) + ".json");
  pid_t pid = spawn(BORVIX_APP_WITH_HOOKS_PATH, {flag + out.string()}, "probe.log");
  if (pid <= 0 || wait_exit(pid, 10s) != std::optional<int>(0)) {
    last_probe_ = "the probe launch did not end with 0";
    return nullptr;
  }
  // The launch ending with 0 does not prove the file is there, so it is waited for separately.
  if (!eventually([&] { return fs::exists(out); }, 5s, 10ms)) {
    last_probe_ = "the probe wrote nothing";
    return nullptr;
  }
  last_probe_ = read_file(out);
  auto j = nlohmann::json::parse(last_probe_, nullptr, false);
  // A page that reports probe_error counts as unread, while its text stays in last_probe_ for
  // log().
  return j.is_discarded() || j.contains("probe_error") ? nlohmann::json(nullptr) : j;
}

bool AppSession::settled(const nlohmann::json& state, std::size_t turns) {
  // Too few turns is never settled, even with an error showing. Null from a failed probe stops
  // here too, before any field is read.
  if (!state.is_object() || state["turns"].size() < turns) return false;
  const bool failed = !state["error"].get<std::string>().empty();
  // Answer text alone is not enough, as a partial answer has some too; the question field must
  // also be enabled again. With an error, a partial or empty answer will do.
  const bool answered = !state["turns"].empty() && !state["question_disabled"].get<bool>() &&
                        !state["turns"].back()["answer"].get<std::string>().empty();
  return !state["waiting"].get<bool>() && (answered || failed);
}

nlohmann::json AppSession::settled_panel(std::size_t turns, std::chrono::milliseconds limit) {
  nlohmann::json last;
  // The assignment inside the check is what leaves the last state in hand when the limit passes.
  eventually([&] { return settled(last = panel(), turns); }, limit, 100ms);
  return last;
}

std::optional<Geometry> AppSession::visible_panel() {
  // The program's visible windows; the tray icon's small one is not the panel.
  std::string ids = sh("xdotool search --onlyvisible --classname com.tellarbow.borvix 2>/dev/null");
  std::istringstream lines(ids);
  std::string id;
  while (std::getline(lines, id)) {
    // The overlay shares the program's class, but it is override-redirect; the panel is managed.
    if (sh("xwininfo -id " + id + " 2>/dev/null").find("Override Redirect State: yes") != std::string::npos) continue;
    auto g = window_geometry(id);
    // The size floor drops the tray icon, whose tray is only 24 high. The first window that passes
    // is returned.
    if (g && g->width >= 200 && g->height >= 100) return g;
  }
  return std::nullopt;
}

bool AppSession::panel_painted(const Geometry& panel) {
  // Looks 20 pixels in from the right edge at half height: a panel at x 900, 400 wide, is checked
  // at x 1280. That spot must have bare desktop behind it for the comparison to mean anything.
  return eventually([&] { return root_pixel(panel.x + panel.width - 20, panel.y + panel.height / 2) != ground_; }, 10s);
}

bool AppSession::click_panel_element(const std::string& name) {
  auto state = panel();
  auto g = visible_panel();
  // A name the probe did not report reads as null here, so an unknown element gives false rather
  // than a click.
  if (!state.is_object() || !g || !state["rects"][name].is_object()) return false;
  click_page_rect(*g, state["inner_width"].get<double>(), state["rects"][name]);
  return true;
}

nlohmann::json AppSession::main_window() { return probe("--test-settings="); }

std::string AppSession::main_window_id() {
  // The anchored pattern matches the exact title only. The trailing newline is stripped next
  // because the id is placed inside further commands.
  std::string id = sh("xdotool search --onlyvisible --name '^Borvix$' 2>/dev/null | head -1");
  while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
  return id;
}

bool AppSession::main_window_visible() { return !main_window_id().empty(); }

bool AppSession::show_main_window() {
  return launch_again_at_once(1) && eventually([&] { return main_window_visible(); }, 10s);
}

bool AppSession::launch_again_at_once(int count) {
  std::vector<pid_t> launches;
  // All are spawned before any is waited for, so that they overlap.
  for (int i = 0; i < count; ++i) launches.push_back(spawn(BORVIX_APP_WITH_HOOKS_PATH, {}, "second.log"));
  // In the loop the running result comes last in the condition, so after one failure the remaining
  // launches are still waited for and reaped.
  bool all_handed_over = true;
  for (pid_t pid : launches)
    all_handed_over = pid > 0 && wait_exit(pid, 10s) == std::optional<int>(0) && all_handed_over;
  return all_handed_over;
}

std::optional<Geometry> AppSession::main_window_geometry() { return window_geometry(main_window_id()); }

bool AppSession::main_window_maximized() {
  const std::string id = main_window_id();
  return !id.empty() && sh("xprop -id " + id + " _NET_WM_STATE 2>/dev/null").find("MAXIMIZED") != std::string::npos;
}

bool AppSession::press_until_main_window_gone(const std::string& keys) {
  return eventually(
      [&] {
        const std::string id = main_window_id();
        // Checked before pressing, so a window already off screen is a success without any key
        // sent. A press returns false and the next round confirms its effect.
        if (id.empty()) return true;
        sh("xdotool windowactivate --sync " + id + " key " + keys + " 2>/dev/null");
        return false;
      },
      10s, 150ms);
}

bool AppSession::hide_main_window() { return press_until_main_window_gone("Escape"); }

bool AppSession::click_main_window_section(const std::string& section) {
  auto state = main_window();
  // The probe's state is passed along because the rectangle only makes sense with the page width
  // from the same reading.
  return state.is_object() && click_main_window_rect(state, state["tabs"][section]);
}

bool AppSession::click_main_window_element(const std::string& name) {
  auto state = main_window();
  return state.is_object() && click_main_window_rect(state, state["rects"][name]);
}

bool AppSession::click_main_window_rect(const nlohmann::json& state, const nlohmann::json& rect) {
  auto g = window_geometry(main_window_id());
  if (!g || !rect.is_object()) return false;
  click_page_rect(*g, state["inner_width"].get<double>(), rect);
  return true;
}

// Openbox's own binding for its close button's action.
bool AppSession::close_main_window() { return press_until_main_window_gone("alt+F4"); }

std::string AppSession::clipboard_text() { return sh("xclip -selection clipboard -o 2>/dev/null"); }

std::vector<nlohmann::json> AppSession::archived_threads() {
  std::vector<nlohmann::json> out;
  const fs::path dir = root_ / "data" / "com.tellarbow.borvix" / "archive";
  std::error_code ec;
  // With the error code, an archive folder that does not exist yet gives an empty list instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_directory()) continue;
    // A thread folder whose thread.json is missing or only half written fails to parse and is left
    // out.
    auto j = nlohmann::json::parse(read_file(entry.path() / "thread.json"), nullptr, false);
    if (j.is_object()) out.push_back(std::move(j));
  }
  return out;
}

void AppSession::screenshot(const std::string& name) {
  sh("import -window root " + (artifacts_ / name).string() + " 2>/dev/null");
}

std::string AppSession::log() const {
  // Logs not written yet add nothing. The viewer's, the tray's and the later launches' logs are
  // not included.
  return "probe: " + last_probe_ + "\n" + read_file(root_ / "app.log") + read_file(root_ / "probe.log") +
         read_file(root_ / "service.log");
}

}  // namespace borvix::e2e
