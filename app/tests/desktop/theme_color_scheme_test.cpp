// The desktop's colour-scheme setting, read and followed for real: a private
// D-Bus session with a stand-in desktop portal, and GSettings' memory backend
// for the GNOME setting.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/color_scheme.hpp"

namespace borvix::app {
namespace {

using shell::ThemeKind;

// Runs the default main context until `done` holds or five seconds pass.
bool spin_until(const std::function<bool()>& done) {
  // The steady clock keeps the limit right even if the system time is changed during the test.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration must not block, or the deadline would go unchecked while no event arrives. The
    // short sleep happens only when nothing was dispatched, so a burst of events is drained at
    // full speed.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A private session bus for the test process.
class PrivateBus {
 public:
  // Starts the daemon, waits for the address it prints and exports that address to this process. A
  // failed spawn leaves a message in failure_ and pid_ at zero, which SetUp turns into a test
  // failure.
  PrivateBus() {
    // With --nofork the daemon keeps the process id that the spawn call returns, so the destructor
    // signals the right process. The address goes to descriptor 1, which is the pipe read below.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr};
    gint out = -1;
    GError* error = nullptr;
    // The daemon ends with the test process, even one that crashes.
    auto end_with_parent = +[](gpointer) { ::prctl(PR_SET_PDEATHSIG, SIGTERM); };
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the daemon a direct child of this process, which the waitpid
    // in the destructor relies on.
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), end_with_parent, nullptr, &pid_, nullptr,
                                  &out, nullptr, &error)) {
      failure_ = error->message;
      g_error_free(error);
      return;
    }
    // Bytes are read one at a time up to the newline, which blocks until the daemon is listening.
    // If the daemon ends early, the line stays empty and SetUp reports it.
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    address_ = line;
    // GLib reads this variable when it connects to the session bus, so it has to be set before the
    // code under test makes its connection.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), TRUE);
  }
  ~PrivateBus() {
    // The guard matters: after a failed spawn pid_ is 0, and kill with 0 would signal the whole
    // process group, the test included.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
  }
  const std::string& address() const { return address_; }
  const std::string& failure() const { return failure_; }

 private:
  GPid pid_ = 0;
  std::string address_;
  std::string failure_;
};

// GDBus checks incoming calls against this description, so on_call receives only these two methods
// and always with two string arguments.
constexpr const char* kSettingsXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// A stand-in desktop portal on its own connection and thread, answering the
// appearance colour scheme and announcing changes as the real one does.
class FakePortal {
 public:
  // Returns only after run has set ready_, which happens after connection_ and loop_ are written.
  // The test thread can therefore use both pointers without a lock.
  FakePortal(const std::string& address, guint32 scheme, bool has_read_one) : scheme_(scheme), has_read_one_(has_read_one) {
    // The thread starts in the constructor body, when all members, including those declared after
    // thread_, are already initialised.
    thread_ = std::thread([this, address] { run(address); });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Quitting the loop from another thread is allowed by GLib. The join must come before the
  // members go away, since run still uses them while it cleans up. A portal that never connected
  // has no loop, and its thread ends by itself.
  ~FakePortal() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ok() const { return connection_ != nullptr; }

  // The new value is stored before the signal goes out, so a client that reads again on receiving
  // the signal gets the announced value and not the previous one.
  void announce(const char* ns, const char* key, guint32 value) {
    scheme_ = value;
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged",
                                  g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
    // Flushing waits until the signal has been written to the bus, so a test may start waiting for
    // its effect right after this call.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

 private:
  // Runs on the portal's own thread, because the object is registered while that thread's context
  // is the default one. This is why scheme_ is atomic.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // The "&s" format borrows the strings from params, so they need no freeing and are valid only
    // while params lives.
    g_variant_get(params, "(&s&s)", &ns, &key);
    const bool read_one = g_str_equal(method, "ReadOne");
    // Plays a portal that knows only Read: the client gets the standard unknown-method error and
    // has to fall back.
    if (read_one && !self->has_read_one_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no ReadOne");
      return;
    }
    if (!g_str_equal(ns, "org.freedesktop.appearance") || !g_str_equal(key, "color-scheme")) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                 "Requested setting not found");
      return;
    }
    GVariant* value = g_variant_new_uint32(self->scheme_.load());
    // Read answers the value wrapped in one more variant.
    if (!read_one) value = g_variant_new_variant(value);
    // With scheme 2, ReadOne answers a variant holding 2, while Read answers a variant holding a
    // variant holding 2. The new values are floating references taken over by their containers and
    // the reply, so nothing is released here.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  }

  void run(const std::string& address) {
    // GDBus delivers method calls to the context that was the thread default at registration. With
    // a context of its own, the portal can answer even while the test thread is blocked in a
    // synchronous read.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // Opens a separate connection instead of the process-wide shared one, so the portal is a
    // distinct peer on the bus with its own unique name.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      // The name is requested after the object is registered, so a client that finds the name also
      // finds the object behind it.
      GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
      loop_ = g_main_loop_new(context, FALSE);
    }
    // Set even when the connection failed; otherwise the constructor would wait forever instead of
    // letting ok() report the failure.
    ready_ = true;
    if (loop_) g_main_loop_run(loop_);
    if (loop_) g_main_loop_unref(loop_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::atomic<guint32> scheme_;
  bool has_read_one_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  GDBusConnection* connection_ = nullptr;
  GMainLoop* loop_ = nullptr;
};

class ColorSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib chooses its default settings backend once per process, so this must come before the
    // first GSettings object. The memory backend also keeps the user's real settings untouched.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    ASSERT_TRUE(bus_.failure().empty()) << bus_.failure();
    ASSERT_FALSE(bus_.address().empty());
    reset_desktop_color_scheme();
  }
  void TearDown() override { reset_desktop_color_scheme(); }

  std::vector<ThemeKind> watch() {
    reports_.clear();
    // The callback captures the fixture, so it must not be called once the fixture is gone.
    watch_desktop_color_scheme([this](ThemeKind k) { reports_.push_back(k); });
    return reports_;
  }
  // Lets pending signals arrive, then answers what was reported.
  std::vector<ThemeKind> settle() {
    // Fifty turns of at least 2 ms give about 100 ms. The full time is always spent, because
    // callers use this to show that no further report arrives.
    for (int i = 0; i < 50; ++i) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return reports_;
  }

  PrivateBus bus_;
  std::vector<ThemeKind> reports_;
};

TEST_F(ColorSchemeTest, PortalIsReadAndFollowedOncePerChange) {
  // The portal's numbers map as the checks below show: 1 is dark, 2 is light and 0 is unknown.
  FakePortal portal(bus_.address(), 1, true);
  ASSERT_TRUE(portal.ok());
  EXPECT_EQ(desktop_color_scheme_source(), ColorSchemeSource::Portal);
  EXPECT_EQ(desktop_color_scheme(), ThemeKind::Dark);

  watch();
  // Signals are taken only from the portal's owner, which the bus connection
  // learns on its next main-loop turns, as it does long before a real switch.
  settle();
  portal.announce("org.freedesktop.appearance", "color-scheme", 2);
  ASSERT_TRUE(spin_until([&] { return !reports_.empty(); }));
  EXPECT_EQ(reports_, std::vector<ThemeKind>{ThemeKind::Light});
  EXPECT_EQ(desktop_color_scheme(), ThemeKind::Light);

  portal.announce("org.freedesktop.appearance", "color-scheme", 2);      // the same value again
  portal.announce("org.freedesktop.appearance", "accent-color", 1);      // another key
  portal.announce("org.gnome.desktop.interface", "color-scheme", 1);     // another namespace
  // None of the three announcements may add a report: the first repeats the current value, and the
  // others differ in key or namespace.
  EXPECT_EQ(settle(), std::vector<ThemeKind>{ThemeKind::Light});

  portal.announce("org.freedesktop.appearance", "color-scheme", 0);  // no preference
  ASSERT_TRUE(spin_until([&] { return reports_.size() == 2; }));
  EXPECT_EQ(reports_.back(), ThemeKind::Unknown);
}

TEST_F(ColorSchemeTest, OlderPortalAnswersThroughRead) {
  // With ReadOne refused, light can only have come from Read, with its extra variant layer
  // removed.
  FakePortal portal(bus_.address(), 2, false);
  ASSERT_TRUE(portal.ok());
  EXPECT_EQ(desktop_color_scheme_source(), ColorSchemeSource::Portal);
  EXPECT_EQ(desktop_color_scheme(), ThemeKind::Light);
}

TEST_F(ColorSchemeTest, WithoutAPortalTheGnomeSettingIsFollowed) {
  // The lookup comes first because g_settings_new aborts the whole process when the schema is
  // missing, whereas a skip ends only this test.
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(g_settings_schema_source_get_default(), "org.gnome.desktop.interface", TRUE);
  if (!schema) GTEST_SKIP() << "the GNOME interface schema is not installed";
  g_settings_schema_unref(schema);
  GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
  // Objects in one process share the memory backend, so the code under test sees what is written
  // through this one.
  g_settings_set_string(gnome, "color-scheme", "prefer-dark");

  EXPECT_EQ(desktop_color_scheme_source(), ColorSchemeSource::GSettings);
  EXPECT_EQ(desktop_color_scheme(), ThemeKind::Dark);
  watch();
  g_settings_set_string(gnome, "color-scheme", "prefer-light");
  ASSERT_TRUE(spin_until([&] { return !reports_.empty(); }));
  // Writing the same value again must not be reported twice, as with the portal.
  g_settings_set_string(gnome, "color-scheme", "prefer-light");
  EXPECT_EQ(settle(), std::vector<ThemeKind>{ThemeKind::Light});
  g_settings_set_string(gnome, "color-scheme", "default");
  ASSERT_TRUE(spin_until([&] { return reports_.size() == 2; }));
  EXPECT_EQ(reports_.back(), ThemeKind::Unknown);
  g_object_unref(gnome);
}

}  // namespace
}  // namespace borvix::app
