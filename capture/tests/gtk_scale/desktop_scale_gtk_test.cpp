// The overlay's display scale is what GTK itself makes of the same display:
// a GTK process started with each set of settings reports its window scale
// times its text resolution over 96, and the display records must say the same.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "polling.hpp"
#include "ready_process.hpp"
#include "x11/xcb_displays.hpp"
// Xlib last: its macros (None, Bool) clash with names in the headers above.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>

extern char** environ;

namespace borvix::capture {
namespace {

using namespace std::chrono_literals;
using borvix::testing::eventually;
using borvix::testing::sh;

// An XSETTINGS manager publishing `config` (xsettingsd's format) while it lives.
class XSettingsManager {
 public:
  XSettingsManager(Display* dpy, const std::string& config) : dpy_(dpy) {
    std::ofstream(path_) << config;
    const std::string p = path_.string();
    char* argv[] = {const_cast<char*>("xsettingsd"), const_cast<char*>("-c"), const_cast<char*>(p.c_str()), nullptr};
    if (posix_spawnp(&pid_, "xsettingsd", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Up once it owns the selection and has published its settings there.
    up_ = pid_ > 0 && eventually([&] { return published(); }, 10s, 20ms);
  }
  ~XSettingsManager() {
    borvix::testing::end_process(pid_, SIGTERM);
    eventually([&] { return owner() == 0; }, 10s, 20ms);
    std::filesystem::remove(path_);
  }
  bool up() const { return up_; }

 private:
  Window owner() { return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_XSETTINGS_S0", False)); }
  bool published() {
    const Window w = owner();
    if (w == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom settings = XInternAtom(dpy_, "_XSETTINGS_SETTINGS", False);
    const bool ok = XGetWindowProperty(dpy_, w, settings, 0, 1 << 16, False, settings, &type, &format, &items, &after,
                                       &data) == Success &&
                    type == settings && items > 0;
    if (data) XFree(data);
    return ok;
  }

  Display* dpy_;
  std::filesystem::path path_ = std::filesystem::temp_directory_path() / ("bvx-xsettings-" + std::to_string(getpid()));
  pid_t pid_ = -1;
  bool up_ = false;
};

// What a GTK process started now makes of the display.
std::optional<double> gtk_scale() {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    double scale = -1;
    if (gtk_init_check(nullptr, nullptr)) {
      GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
      const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
      scale = gdk_monitor_get_scale_factor(monitor) * (resolution > 0 ? resolution : 96.0) / 96.0;
    }
    const ssize_t written = write(fds[1], &scale, sizeof scale);
    _exit(written == sizeof scale ? 0 : 1);
  }
  close(fds[1]);
  double scale = -1;
  const ssize_t got = child > 0 ? read(fds[0], &scale, sizeof scale) : -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (got != sizeof scale || scale <= 0) return std::nullopt;
  return scale;
}

struct Desktop {
  const char* name;
  const char* gdk_scale;      // nullptr: unset
  const char* gdk_dpi_scale;  // nullptr: unset
  const char* xft_dpi;        // the Xft.dpi resource; nullptr: none
  const char* xsettings;      // the XSETTINGS manager's settings; nullptr: no manager
};

void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

void set_or_unset(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

class DesktopScaleGtk : public ::testing::TestWithParam<Desktop> {};

TEST_P(DesktopScaleGtk, TheDisplayRecordsScaleIsGtks) {
  const Desktop& d = GetParam();
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  set_or_unset("GDK_SCALE", d.gdk_scale);
  set_or_unset("GDK_DPI_SCALE", d.gdk_dpi_scale);
  sh(d.xft_dpi ? std::string("echo 'Xft.dpi: ") + d.xft_dpi + "' | xrdb -merge" : "xrdb -remove");
  std::optional<XSettingsManager> manager;
  if (d.xsettings) {
    manager.emplace(dpy, d.xsettings);
    ASSERT_TRUE(manager->up()) << "xsettingsd did not start";
  }

  const auto gtk = gtk_scale();
  auto displays = x11::enumerate_xcb_displays(XGetXCBConnection(dpy), DefaultRootWindow(dpy));
  manager.reset();
  sh("xrdb -remove");
  XCloseDisplay(dpy);

  ASSERT_TRUE(gtk) << "GTK did not start";
  ASSERT_TRUE(displays) << message(displays.error());
  ASSERT_FALSE(displays->empty());
  // GTK keeps a resolution in 1024ths of a dot per inch.
  for (const auto& display : *displays) EXPECT_NEAR(display.info.scale, *gtk, 1e-3) << display.display_name;
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DesktopScaleGtk,
    ::testing::Values(Desktop{"Plain", nullptr, nullptr, nullptr, nullptr},
                      Desktop{"GdkScale2", "2", nullptr, nullptr, nullptr},
                      Desktop{"GdkScale3Fraction", "3.5", nullptr, nullptr, nullptr},
                      Desktop{"XftDpi144", nullptr, nullptr, "144", nullptr},
                      Desktop{"GdkScale2WithXftDpi144", "2", nullptr, "144", nullptr},
                      Desktop{"HiDpiRecipe", "2", "0.5", "192", nullptr},
                      Desktop{"GdkDpiScaleAlone", nullptr, "1.25", nullptr, nullptr},
                      Desktop{"DesktopWindowScale", nullptr, nullptr, "144", "Gdk/WindowScalingFactor 2\n"},
                      Desktop{"DesktopScaledAndUnscaledDpi", nullptr, nullptr, nullptr,
                              "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n"},
                      Desktop{"GdkScaleOverTheDesktop", "1", nullptr, nullptr,
                              "Gdk/WindowScalingFactor 2\nGdk/UnscaledDPI 98304\nXft/DPI 196608\n"},
                      Desktop{"DesktopDpiOverXftDpi", nullptr, nullptr, "120", "Xft/DPI 147456\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace borvix::capture
