#pragma once
// Shared by the appearance tests: the core fixture (private XDG folders, a
// FakeShell with the three windows, captured diagnostics) plus the capture
// thread's inbox opened for reading, and helpers for settings files.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/settings/ui_scale.hpp"
#include "app/theme/desktop_scheme.hpp"
#include "borvix/capture/inbox.hpp"
#include "core_test_support.hpp"

namespace borvix::app::testing {

class SettingsInboxWaker : public capture::LoopWaker {
 public:
  bool wake() override { return true; }
};

class SettingsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    auto& inbox = capture::capture_inbox();
    if (!inbox.started()) inbox.publish_waker(std::make_shared<SettingsInboxWaker>());
    (void)inbox.take_all();
    store_desktop_scheme(kSchemeUnknown);
    set_desktop_scheme_source(nullptr);
    store_ui_scale_percent(100);
  }
  void TearDown() override {
    set_desktop_scheme_source(nullptr);
    CoreTest::TearDown();
  }

  void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(config());
    std::ofstream(config() / name, std::ios::binary) << text;
  }
  std::optional<std::string> get(const std::string& name) const {
    std::ifstream in(config() / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Points XDG_CONFIG_HOME below a regular file, so no configuration directory can exist.
  void lose_config_dir() {
    std::ofstream(root_ / "blocker") << "x";
    ::setenv("XDG_CONFIG_HOME", (root_ / "blocker" / "config").c_str(), 1);
  }

  static std::vector<capture::CaptureCommand> sent_to_capture() { return capture::capture_inbox().take_all(); }

  std::vector<nlohmann::json> payloads(std::string_view event) const {
    std::vector<nlohmann::json> out;
    for (const auto& e : shell.emitted_named(event)) out.push_back(e.payload);
    return out;
  }
};

}  // namespace borvix::app::testing
