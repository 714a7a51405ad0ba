// A small app for launch tests: prints "ready" once set up, and for each later
// launch the arguments it was handed (one JSON line), then exits.
//   shell_second_launch_helper <identifier> [arguments...]
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>

#include "borvix/shell/builder.hpp"

namespace borvix::embedded {
std::span<const shell::EmbeddedAsset> shell_test_pages();
}

int main(int argc, char** argv) {
  using namespace borvix::shell;
  if (argc < 2) return 2;
  ShellBuilder b(argv[1]);
  b.assets(AssetTable::from_embedded(borvix::embedded::shell_test_pages()));
  WindowConfig panel;
  panel.label = "panel";
  panel.page = "index.html";
  b.windows({panel});
  b.plugin_single_instance([](AppHandle& app, const LaunchRequest& request) {
    std::printf(
        "%s\n",
        nlohmann::json{{"argv", request.argv}, {"cwd", request.cwd}, {"main", app.is_main_thread()}}.dump().c_str());
    std::fflush(stdout);
    app.request_exit(0);
  });
  b.setup([](AppHandle&) -> borvix::TextResult<void> {
    std::printf("ready\n");
    std::fflush(stdout);
    return {};
  });
  auto app = b.build(argc, argv);
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", std::string(message(app.error())).c_str());
    return 1;
  }
  return (*app)->run(nullptr);
}
