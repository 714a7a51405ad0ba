#pragma once
// Shared by the desktop-integration tests: private XDG folders (CoreTest), the
// real hooks and commands of start at login, the capture shortcut and bug
// reports, and a URI opener that records what it was handed.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/core/command_table.hpp"
#include "app/core/core_commands.hpp"
#include "app/core/open_with_shell.hpp"
#include "app/desktop_integration/desktop_integration_commands.hpp"
#include "command_call.hpp"
#include "core_test_support.hpp"

namespace borvix::app::testing {

class DesktopIntegrationTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    CoreHooks hooks = recording_hooks();
    install_desktop_integration_hooks(hooks);
    set_core_hooks(hooks);
    register_core_commands(table);
    register_desktop_integration_commands(table);
    set_uri_opener([this](const std::string& uri) -> TextResult<void> {
      opened.push_back(uri);
      if (refuse_open) return fail("no handler for this kind of link");
      return {};
    });
  }
  void TearDown() override {
    set_uri_opener({});
    CoreTest::TearDown();
  }

  shell::InvokeAnswer call(std::string command, nlohmann::json args = nlohmann::json::object()) {
    return call_command(table, shell, std::move(command), std::move(args), "settings");
  }

  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path autostart_file() const {
    return root_ / "config" / "autostart" / "com.tellarbow.borvix.desktop";
  }
  std::filesystem::path shortcut_file() const {
    return root_ / "data" / "applications" / "com.tellarbow.borvix.capture.desktop";
  }

  CommandTable table{[](std::function<void()> t) {
    t();
    return true;
  }};
  std::vector<std::string> opened;
  bool refuse_open = false;
};

// Undoes percent-encoding, for checking what a mail program would read.
inline std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace borvix::app::testing
