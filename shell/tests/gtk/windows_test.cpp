/*
 * Drives real windows on an X display and compares what the shell reports with what the window
 * manager and the X server hold. Since such changes take effect later, most tests run a timer
 * callback as a small state machine: it asks for something, returns to the main loop, and goes on
 * to the next step once the result can be seen. Its state lives in the test, which outlasts the
 * run, and a timer still running afterwards is removed by its id. xdotool plays the user, while
 * xprop and xwininfo look at the windows as other clients do.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include "harness.hpp"

namespace borvix::shell::test {
namespace {

// The order counts: the test expects window_labels() to give welcome, settings and panel as they
// are listed here.
std::vector<WindowConfig> app_windows(const std::string& panel_title) {
  auto welcome = window("welcome", "index.html", "Welcome test");
  welcome.center = true;
  welcome.resizable = false;
  welcome.transparent = true;
  welcome.decorations = false;
  auto settings = window("settings", "index.html", "Settings test");
  settings.center = true;
  settings.decorations = false;
  auto panel = window("panel", "index.html", panel_title);
  panel.focus = false;
  panel.always_on_top = true;
  panel.skip_taskbar = true;
  panel.decorations = false;
  panel.transparent = true;
  return {welcome, settings, panel};
}

TEST(ShellWindows, ExistHiddenBeforeSetupAndThePanelFloatsWithoutTaskbarEntry) {
  Harness h;
  // The identifier makes the title unique, so the search by name finds this test's window and no
  // other.
  std::string panel_title = "Panel " + h.identifier;
  std::vector<std::pair<std::string, bool>> at_setup;
  std::string panel_state;
  std::string focus_owner;
  auto b = h.builder();
  b.windows(app_windows(panel_title));
  b.setup([&](AppHandle& app) -> TextResult<void> {
    // Recorded before the panel is shown, so all three are expected to be hidden.
    for (const auto& label : app.window_labels()) at_setup.emplace_back(label, app.get_window(label)->is_visible());
    app.get_window("panel")->show();
    // Once the window manager has mapped the panel, read its state as other clients see it.
    g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
          // The tuple is on the heap because setup returns before the first tick; the tick that
          // finds the window frees it. What it points to belongs to the test and stays valid
          // through the run.
          auto* ctx = static_cast<std::tuple<AppHandle*, std::string*, std::string*>*>(p);
          auto [app, title, state] = *ctx;
          std::string id = command_output("xdotool search --onlyvisible --name \"" + *title + "\"");
          // The search prints nothing until the window is mapped, then one id a line, of which the
          // first is used.
          if (id.empty()) return G_SOURCE_CONTINUE;
          *state = command_output("xprop -id " + id.substr(0, id.find('\n')) + " _NET_WM_STATE");
          app->request_exit(0);
          delete ctx;
          return G_SOURCE_REMOVE;
        },
        new std::tuple<AppHandle*, std::string*, std::string*>(&app, &panel_title, &panel_state));
    return {};
  });
  EXPECT_EQ(h.run(b), 0);
  ASSERT_FALSE(h.timed_out);
  std::vector<std::pair<std::string, bool>> expected = {{"welcome", false}, {"settings", false}, {"panel", false}};
  EXPECT_EQ(at_setup, expected);
  EXPECT_NE(panel_state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << panel_state;
  EXPECT_NE(panel_state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << panel_state;
}

}  // namespace
}  // namespace borvix::shell::test

namespace borvix::shell::test {
namespace {

// Alt+F4 makes openbox send WM_DELETE_WINDOW to the focused window: a real close request.
struct CloseDriver {
  AppHandle* app = nullptr;
  int step = 0;
  bool keep_visible_after = false;
  std::vector<std::string> labels_after;
  guint timer = 0;
};

// Steps 0 and 1 deal with "keep", steps 2 and 3 with "gone": the even step shows and focuses the
// window, the odd one waits for the focus and presses the keys. From step 4 on it waits for "gone"
// to disappear.
gboolean drive_close(gpointer p) {
  auto* d = static_cast<CloseDriver*>(p);
  const std::string label = d->step < 2 ? "keep" : "gone";
  if (d->step == 0 || d->step == 2) {
    Window* w = d->app->get_window(label);
    w->show();
    w->set_focus();
    ++d->step;
    return G_SOURCE_CONTINUE;
  }
  if (d->step == 1 || d->step == 3) {
    std::string active = command_output("xdotool getactivewindow getwindowname");
    // The title has to begin with the expected word. The focus can take several ticks to move, and
    // keys pressed too early would close the wrong window.
    if (active.find(label == "keep" ? "Keep" : "Gone") != 0) return G_SOURCE_CONTINUE;
    command_output("xdotool key alt+F4");
    ++d->step;
    return G_SOURCE_CONTINUE;
  }
  // The second window is taken as closed once its label no longer finds it. The state of the first
  // is read after that, when both close requests have had their effect.
  if (d->app->get_window("gone") != nullptr) return G_SOURCE_CONTINUE;
  d->keep_visible_after = d->app->get_window("keep")->is_visible();
  d->labels_after = d->app->window_labels();
  d->app->request_exit(0);
  // Returning G_SOURCE_REMOVE ends the source, and the 0 keeps the test from removing it a second
  // time.
  d->timer = 0;
  return G_SOURCE_REMOVE;
}

TEST(ShellWindows, ACloseRequestCanBePreventedElseOnlyThatWindowGoes) {
  Harness h;
  int keep_close_requests = 0;
  bool gone_destroyed = false;
  CloseDriver driver;
  auto b = h.builder();
  b.windows(
      {window("keep", "index.html", "Keep " + h.identifier), window("gone", "index.html", "Gone " + h.identifier)});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    driver.app = &app;
    app.get_window("keep")->on_event([&](const WindowEvent& e) {
      if (e.kind != WindowEvent::Kind::CloseRequested) return;
      // Counted so that the test can tell one refused request from none. The handler of "gone"
      // leaves the flag alone, so that window is destroyed.
      ++keep_close_requests;
      *e.prevent_close = true;
    });
    app.get_window("gone")->on_event(
        [&](const WindowEvent& e) { gone_destroyed |= e.kind == WindowEvent::Kind::Destroyed; });
    driver.timer = g_timeout_add(100, drive_close, &driver);
    return {};
  });
  EXPECT_EQ(h.run(b), 0);
  if (driver.timer) g_source_remove(driver.timer);
  ASSERT_FALSE(h.timed_out) << "step " << driver.step;
  EXPECT_EQ(keep_close_requests, 1);
  EXPECT_TRUE(driver.keep_visible_after);
  EXPECT_TRUE(gone_destroyed);
  EXPECT_EQ(driver.labels_after, std::vector<std::string>{"keep"});
}

}  // namespace
}  // namespace borvix::shell::test

namespace borvix::shell::test {
namespace {

// One timer field serves two sources in turn: press_title clears it when it has pressed, and the
// page's report of the press then starts step_pointer. The start position is set before the press
// and the end position after the release, so an end position means the whole drag took place.
struct DragDriver {
  AppHandle* app = nullptr;
  std::string title;
  bool pressed = false;
  guint timer = 0;
  int steps = 0;
  bool released = false;
  std::optional<PhysicalPosition> before;
  std::optional<PhysicalPosition> after;
};

gboolean press_title(gpointer p) {
  auto* d = static_cast<DragDriver*>(p);
  std::string id = command_output("xdotool search --onlyvisible --name \"" + d->title + "\"");
  if (id.empty()) return G_SOURCE_CONTINUE;
  // Read before the button goes down, since later distances are measured from here.
  d->before = d->app->get_window("panel")->outer_position();
  // The page's title strip (the drag region) sits at the top of the page.
  command_output("xdotool mousemove --window " + id.substr(0, id.find('\n')) + " 40 14 mousedown 1");
  d->timer = 0;
  return G_SOURCE_REMOVE;
}

// The pointer moves in small steps while the button is held; once the window
// has followed far enough the button goes up, and the window manager reports
// the final place (openbox sends it when the move ends).
gboolean step_pointer(gpointer p) {
  auto* d = static_cast<DragDriver*>(p);
  // Gives up after 100 ticks of 50 ms, about five seconds, well before the watchdog. The run then
  // still ends with 0, and the missing end position fails the test.
  if (d->after || ++d->steps > 100) {
    // The pressed button is state of the X server, so it is let go here even when the drag failed;
    // otherwise it would stay down for whatever runs next.
    if (!d->released) command_output("xdotool mouseup 1");
    d->timer = 0;
    d->app->request_exit(0);
    return G_SOURCE_REMOVE;
  }
  // With the button up the pointer must rest while the final position is awaited.
  if (d->released) return G_SOURCE_CONTINUE;
  auto now = d->app->get_window("panel")->outer_position();
  // Six pointer steps of 10 make up the 60 pixels, if the window follows each one fully.
  if (now && now->x - d->before->x >= 60) {
    command_output("xdotool mouseup 1");
    d->released = true;
    return G_SOURCE_CONTINUE;
  }
  command_output("xdotool mousemove_relative --sync 10 6");
  return G_SOURCE_CONTINUE;
}

TEST(ShellWindows, APressOnTheTitleStripDragsTheFramelessWindow) {
  Harness h;
  DragDriver driver;
  driver.title = "Drag " + h.identifier;
  auto b = h.builder();
  b.windows({frameless_panel("index.html", driver.title)});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    driver.app = &app;
    app.get_window("panel")->on_event([&](const WindowEvent& e) {
      // Positions reported during the drag are passed over; one that arrives after the release and
      // lies far enough to the right counts as the end.
      if (e.kind != WindowEvent::Kind::Moved || !driver.released) return;
      if (e.position.x - driver.before->x >= 60) driver.after = e.position;
    });
    return {};
  });
  h.on_report = [&](AppHandle& app, const Report& r) {
    if (r.command == "page_ready") {
      // Shown once the page has reported itself ready, so the press meets a page that can answer
      // it.
      app.get_window("panel")->show();
      app.get_window("panel")->set_focus();
      driver.timer = g_timeout_add(100, press_title, &driver);
    } else if (r.command == "drag_pressed" && !driver.pressed) {
      // Only the first press starts the pointer steps. A second timer would overwrite the id of
      // the first and move the pointer twice as fast.
      driver.pressed = true;
      driver.timer = g_timeout_add(50, step_pointer, &driver);
    }
  };
  EXPECT_EQ(h.run(b, std::chrono::seconds(20)), 0);
  if (driver.timer) g_source_remove(driver.timer);
  ASSERT_TRUE(driver.before && driver.after) << driver.steps << " pointer steps";
  // The press landed on text inside the region, not on the marked element itself.
  ASSERT_NE(h.find("drag_pressed"), nullptr);
  EXPECT_EQ(h.find("drag_pressed")->args["tag"], "SPAN");
  // The window follows the pointer: right and down, in the pointer's proportion.
  int dx = driver.after->x - driver.before->x;
  int dy = driver.after->y - driver.before->y;
  EXPECT_GE(dx, 60);
  // Each step goes 10 right and 6 down, so dx = 60 should give dy = 36, and 28 to 44 is accepted.
  EXPECT_NEAR(dy, dx * 6 / 10, 8);
}

}  // namespace
}  // namespace borvix::shell::test

namespace borvix::shell::test {
namespace {

TEST(ShellWindows, ADesktopThemeChangeReachesEveryWindowOnce) {
  Harness h;
  std::map<std::string, std::vector<ThemeKind>> seen;
  auto b = h.builder();
  b.windows({window("welcome", "index.html"), window("settings", "index.html"), window("panel", "index.html")});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    // Each handler copies its label, because the loop's reference does not last until the events
    // come.
    for (const auto& label : app.window_labels())
      app.get_window(label)->on_event([&seen, label](const WindowEvent& e) {
        if (e.kind == WindowEvent::Kind::ThemeChanged) seen[label].push_back(e.theme);
      });
    // GObject notifies of a property change before g_object_set returns, so the theme can be read
    // on the next line and both changes are made before the exit is asked for.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_EQ(app.get_window("panel")->theme(), ThemeKind::Dark);
    // Gives the second expected event and leaves the process-wide setting off for later tests.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
    app.request_exit(0);
    return {};
  });
  EXPECT_EQ(h.run(b), 0);
  // The exact lists show that a window gets one event for each change, with none repeated or left
  // out.
  std::vector<ThemeKind> expected = {ThemeKind::Dark, ThemeKind::Light};
  for (const char* label : {"welcome", "settings", "panel"}) EXPECT_EQ(seen[label], expected) << label;
}

struct PlaceDriver {
  AppHandle* app = nullptr;
  int step = 0;
  guint timer = 0;
  std::optional<PhysicalPosition> placed;
  std::optional<PhysicalSize> sized;
  bool minimized = false;
  bool restored = false;
};

// Moves through show and place, minimise, and restore, one step at a time. A step whose result is
// not there yet returns without changing anything and is tried again 50 ms later, so a change that
// does not come ends in the watchdog.
gboolean drive_place(gpointer p) {
  auto* d = static_cast<PlaceDriver*>(p);
  Window* w = d->app->get_window("panel");
  switch (d->step) {
    case 0:
      w->show();
      w->set_position({100, 120});
      w->set_size({300, 200});
      d->step = 1;
      return G_SOURCE_CONTINUE;
    case 1:
      if (w->outer_position() != PhysicalPosition{100, 120} || w->inner_size() != PhysicalSize{300, 200})
        return G_SOURCE_CONTINUE;
      // The values are stored for the checks after the run, when the window can no longer be
      // asked.
      d->placed = w->outer_position();
      d->sized = w->inner_size();
      w->minimize();
      d->step = 2;
      return G_SOURCE_CONTINUE;
    case 2:
      // The window manager does the minimising in its own time. Restoring before it is reported
      // would leave nothing to restore from.
      if (!w->is_minimized()) return G_SOURCE_CONTINUE;
      d->minimized = true;
      w->unminimize();
      d->step = 3;
      return G_SOURCE_CONTINUE;
    default:
      if (w->is_minimized()) return G_SOURCE_CONTINUE;
      // Being no longer minimised is not enough: the window must also be visible again.
      d->restored = w->is_visible();
      d->timer = 0;
      d->app->request_exit(0);
      return G_SOURCE_REMOVE;
  }
}

TEST(ShellWindows, PlacesSizesMinimisesAndRestores) {
  Harness h;
  PlaceDriver driver;
  auto b = h.builder();
  b.windows({frameless_panel("index.html")});
  b.setup([&](AppHandle& app) -> TextResult<void> {
    driver.app = &app;
    driver.timer = g_timeout_add(50, drive_place, &driver);
    return {};
  });
  EXPECT_EQ(h.run(b, std::chrono::seconds(15)), 0);
  if (driver.timer) g_source_remove(driver.timer);
  EXPECT_EQ(driver.placed, (PhysicalPosition{100, 120}));
  EXPECT_EQ(driver.sized, (PhysicalSize{300, 200}));
  EXPECT_TRUE(driver.minimized);
  EXPECT_TRUE(driver.restored);
}

}  // namespace
}  // namespace borvix::shell::test

namespace borvix::shell::test {
namespace {

// Where the X server has the window: its place on the root and its size.
std::optional<PhysicalRect> x_geometry(const std::string& title) {
  // The shell is there for the redirection, which GLib's spawn does not do itself. The title
  // stands in single quotes and so must not contain one.
  std::string out = command_output("sh -c \"xwininfo -name '" + title + "' 2>/dev/null\"");
  int x = 0, y = 0, w = 0, h = 0;
  // Finds the key and reads the number after it; sscanf skips the blanks between, so "Width: 300"
  // gives 300.
  auto read = [&](const char* key, int& v) {
    auto at = out.find(key);
    return at != std::string::npos && std::sscanf(out.c_str() + at + std::strlen(key), "%d", &v) == 1;
  };
  // A window that is not found prints none of the keys, so the result is empty and callers go on
  // waiting.
  if (!read("Absolute upper-left X:", x) || !read("Absolute upper-left Y:", y) || !read("Width:", w) ||
      !read("Height:", h))
    return std::nullopt;
  return PhysicalRect{{x, y}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
}

// Runs the one window `config` (labelled "panel"), calling `tick` every 50 ms
// until it returns false, as it does once it has ended the run; the run's exit code.
int run_ticking(Harness& h, const WindowConfig& config, std::function<bool(AppHandle&, Window&)> tick,
                std::chrono::seconds watchdog) {
  // Lives on this function's stack, which is enough because h.run() returns after the loop has
  // ended and the timer is removed before the function does.
  struct Ticker {
    AppHandle* app = nullptr;
    std::function<bool(AppHandle&, Window&)> tick;
    guint timer = 0;
  } ticker{nullptr, std::move(tick)};
  auto b = h.builder();
  b.windows({config});
  b.setup([&ticker](AppHandle& app) -> TextResult<void> {
    ticker.app = &app;
    ticker.timer = g_timeout_add(
        50,
        +[](gpointer p) -> gboolean {
          auto* t = static_cast<Ticker*>(p);
          // The window is dereferenced without a check, so "panel" must exist for as long as the
          // timer ticks.
          if (t->tick(*t->app, *t->app->get_window("panel"))) return G_SOURCE_CONTINUE;
          t->timer = 0;
          return G_SOURCE_REMOVE;
        },
        &ticker);
    return {};
  });
  const int code = h.run(b, watchdog);
  // Still set when the watchdog or something other than the tick ended the run.
  if (ticker.timer) g_source_remove(ticker.timer);
  return code;
}

// The same with a frameless panel titled `title`.
int run_ticking(Harness& h, const std::string& title, std::function<bool(AppHandle&, Window&)> tick,
                std::chrono::seconds watchdog) {
  return run_ticking(h, frameless_panel("index.html", title), std::move(tick), watchdog);
}

// Ends the run; the last tick.
bool finish(AppHandle& app) {
  app.request_exit(0);
  return false;
}

// The hidden_ and centred_ fields hold what the shell reported right after a request, while
// shown_at and resized_at hold what the X server had later. The test compares the first group with
// the sizes and places asked for.
struct AskedDriver {
  std::string title;
  int step = 0;
  PhysicalRect area;  // the monitor's work area
  // Read back right after asking, before the window system could answer.
  std::optional<PhysicalPosition> hidden_position, centred_hidden, centred_shown;
  std::optional<PhysicalSize> hidden_outer, hidden_inner;
  std::optional<PhysicalRect> shown_at, resized_at;
};

// An empty geometry equals no rectangle, so a window that cannot be found counts as not there yet.
bool on_screen_as(const AskedDriver& d, PhysicalRect want) { return x_geometry(d.title) == want; }

// On a work area of 1920x1080 at the origin, a 300x200 window goes to (810, 440). The sizes are
// unsigned, so they are cast before subtracting: a window 1200 high gives -60 and not a huge
// number.
PhysicalPosition centred(const PhysicalRect& area, PhysicalSize s) {
  return {area.position.x + (static_cast<std::int32_t>(area.size.width) - static_cast<std::int32_t>(s.width)) / 2,
          area.position.y + (static_cast<std::int32_t>(area.size.height) - static_cast<std::int32_t>(s.height)) / 2};
}

// Returns true to be called again and false, through finish(), after the last step. Each step
// first waits until the X server has the rectangle asked for in the step before, then makes its
// requests and reads the answers back at once.
bool drive_asked(AskedDriver& d, AppHandle& app, Window& w) {
  switch (d.step) {
    case 0:
      d.area = app.monitors().at(0).work_area;
      w.show();
      w.set_position({100, 120});
      w.set_size({300, 700});
      d.step = 1;
      return true;
    case 1:  // tall, as after a long answer; then hidden and asked for less
      // The tall size must be real on the server first, or the later steps could not tell the new
      // size from a stale one.
      if (!on_screen_as(d, {{100, 120}, {300, 700}})) return true;
      w.hide();
      w.set_size({300, 200});
      w.set_position({500, 600});
      d.hidden_position = w.outer_position();
      d.hidden_outer = w.outer_size();
      d.hidden_inner = w.inner_size();
      // Has to use the 300x200 just asked for and not the 300x700 last on screen. With a work area
      // 1080 high starting at 0 that gives y = 440, where the old height would give 190.
      w.center();
      d.centred_hidden = w.outer_position();
      w.show();
      d.step = 2;
      return true;
    case 2:  // shown where it was centred; then resized and centred while shown
      if (!on_screen_as(d, {centred(d.area, {300, 200}), {300, 200}})) return true;
      d.shown_at = x_geometry(d.title);
      w.set_size({600, 400});
      // Called before the server can have applied the resize. On a 1920x1080 area the new size
      // gives (660, 340), the old one (810, 440).
      w.center();
      d.centred_shown = w.outer_position();
      d.step = 3;
      return true;
    default:
      if (!on_screen_as(d, {centred(d.area, {600, 400}), {600, 400}})) return true;
      d.resized_at = x_geometry(d.title);
      return finish(app);
  }
}

TEST(ShellWindows, ReportWhatWasAskedUntilItIsOnScreenSoCentringUsesTheNewSize) {
  Harness h;
  AskedDriver driver;
  driver.title = "Asked " + h.identifier;
  EXPECT_EQ(run_ticking(
                h, driver.title, [&](AppHandle& app, Window& w) { return drive_asked(driver, app, w); },
                std::chrono::seconds(20)),
            0);
  // finish() leaves the step at 3, so a lower number tells at which stage the window got stuck.
  EXPECT_EQ(driver.step, 3) << "the window did not reach the place asked for";
  EXPECT_EQ(driver.hidden_position, (PhysicalPosition{500, 600}));
  EXPECT_EQ(driver.hidden_outer, (PhysicalSize{300, 200}));
  EXPECT_EQ(driver.hidden_inner, (PhysicalSize{300, 200}));
  // The expected place is worked out from the work area read during the run, so the check does not
  // depend on the display's size.
  EXPECT_EQ(driver.centred_hidden, centred(driver.area, {300, 200}));
  EXPECT_EQ(driver.centred_shown, centred(driver.area, {600, 400}));
  EXPECT_TRUE(driver.shown_at && driver.resized_at);
}

// A window the user cannot resize takes the size it is asked for, smaller or
// larger than the size it was made with, and sits where it was centred.
TEST(ShellWindows, AFixedSizeWindowTakesTheSizeAskedEvenBelowItsFirstSize) {
  Harness h;
  WindowConfig config = frameless_panel("index.html", "Fixed " + h.identifier);
  config.resizable = false;
  // Lies between the two sizes asked for later, 300x200 and 600x450, in both width and height, so
  // the window has to shrink and then grow.
  config.size = {500, 400};
  PhysicalRect area;
  int step = 0;
  std::optional<PhysicalRect> smaller, larger;
  auto tick = [&](AppHandle& app, Window& w) {
    const auto at = x_geometry(config.title);
    switch (step) {
      case 0:
        area = app.monitors().at(0).work_area;
        // Sized and centred before it is first shown, so the window has to appear at the new size
        // and not at the one it was made with.
        w.set_size({300, 200});
        w.center();
        w.show();
        step = 1;
        return true;
      case 1:
        // Size and place are compared together: on a 1920x1080 work area at the origin this waits
        // for (810, 440), and the next step for (660, 315).
        if (at != PhysicalRect{centred(area, {300, 200}), {300, 200}}) return true;
        smaller = at;
        w.set_size({600, 450});
        w.center();
        step = 2;
        return true;
      default:
        if (at != PhysicalRect{centred(area, {600, 450}), {600, 450}}) return true;
        larger = at;
        return finish(app);
    }
  };
  EXPECT_EQ(run_ticking(h, config, tick, std::chrono::seconds(15)), 0);
  EXPECT_TRUE(smaller) << "never on screen at 300x200, centred; step " << step;
  EXPECT_TRUE(larger) << "never on screen at 600x450, centred";
}

TEST(ShellWindows, AMoveTheWindowManagerAltersIsReportedWhereItWasPut) {
  Harness h;
  const std::string title = "Altered " + h.identifier;
  int step = 0;
  std::optional<PhysicalRect> put_at;
  std::optional<PhysicalPosition> reported;
  auto tick = [&](AppHandle& app, Window& w) {
    switch (step) {
      case 0:
        w.show();
        w.set_position({100, 120});
        w.set_size({300, 200});
        step = 1;
        return true;
      case 1:
        // Far off the screen, where the window manager keeps a part of it in view;
        // the size asked with the move is the one the window has.
        if (x_geometry(title) != PhysicalRect{{100, 120}, {300, 200}}) return true;
        w.set_position({-5000, -5000});
        w.set_size({300, 200});
        step = 2;
        return true;
      default:
        put_at = x_geometry(title);
        reported = w.outer_position();
        // Goes on when the server has moved the window away from its old place and the shell
        // reports that same place. Right after the request the two can differ, as the shell may
        // still report what was asked.
        if (!put_at || put_at->position == PhysicalPosition{100, 120} || reported != put_at->position) return true;
        return finish(app);
    }
  };
  EXPECT_EQ(run_ticking(h, title, tick, std::chrono::seconds(15)), 0);
  ASSERT_TRUE(put_at);
  // Had the window manager obeyed to the letter, the equality below would prove nothing about
  // altered moves.
  EXPECT_NE(put_at->position, (PhysicalPosition{-5000, -5000})) << "the window manager put it where asked";
  EXPECT_EQ(reported, put_at->position);
}

TEST(ShellWindows, AtTwiceTheScaleAMoveIsReportedWhereTheWindowCanBe) {
  ::setenv("GDK_SCALE", "2", 1);
  // GDK takes its scale from the environment when it opens the display, so the variable is set
  // before the app is built. If the display was already open at another scale, the later check of
  // the scale stops the test.
  Harness h;
  const std::string title = "Scaled " + h.identifier;
  double scale = 0;
  std::optional<PhysicalPosition> reported;  // read back right after asking
  auto tick = [&](AppHandle& app, Window& w) {
    // An empty value marks the first tick, which makes the request; the ticks after it just wait
    // for the server.
    if (!reported) {
      w.show();
      scale = w.scale_factor();
      // Odd: at twice the scale the window can only be at even device pixels.
      w.set_position({101, 121});
      // 101 and 121 device pixels are 50.5 and 60.5 units at scale 2. The test expects them
      // rounded up to 51 and 61, which is (102, 122), and expects that to be reported at once and
      // not just after the move.
      reported = w.outer_position();
      return true;
    }
    const auto put_at = x_geometry(title);
    // The same rounded place must also be where the server puts the window, so the early report
    // and the outcome agree.
    if (!put_at || put_at->position != PhysicalPosition{102, 122}) return true;
    return finish(app);
  };
  EXPECT_EQ(run_ticking(h, title, tick, std::chrono::seconds(15)), 0) << "the window did not reach the place asked for";
  ASSERT_EQ(scale, 2.0) << "the display was set up at another scale";
  EXPECT_EQ(reported, (PhysicalPosition{102, 122}));
}

}  // namespace
}  // namespace borvix::shell::test
