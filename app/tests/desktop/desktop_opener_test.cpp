// Addresses go to the desktop's own handler through GIO, and the handler (the
// user's browser or mail program) starts without the settings meant for our
// web processes alone.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/desktop/desktop_opener.hpp"
#include "borvix/shell/process_environment.hpp"
#include "polling.hpp"

namespace borvix::app {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DesktopOpener, TheHandlerStartsWithoutTheWebProcessesSettings) {
  const fs::path root = fs::temp_directory_path() / ("borvix-opener-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data" / "applications");
  fs::create_directories(root / "config");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv("XAUTHORITY");
  shell::prepare_process_environment();
  ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
  ASSERT_NE(std::getenv("XAUTHORITY"), nullptr);

  // A handler for an address scheme of the test's own, writing down what it got.
  const fs::path report = root / "report";
  std::ofstream(root / "data" / "applications" / "bvx-opener-test.desktop")
      << "[Desktop Entry]\nType=Application\nName=Opener test\nMimeType=x-scheme-handler/bvxopenertest;\n"
      << "Exec=sh -c 'echo \"$1 ${GLIBC_TUNABLES-unset} ${XAUTHORITY-unset}\" > " << report.string() << ".part && mv "
      << report.string() << ".part " << report.string() << "' sh %u\n";
  std::ofstream(root / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/bvxopenertest=bvx-opener-test.desktop\n";

  auto opened = open_uri_with_desktop("bvxopenertest://page");
  ASSERT_TRUE(opened) << opened.error();
  // The handler runs on its own; its report appears whole, by a rename.
  ASSERT_TRUE(borvix::testing::eventually([&] { return fs::exists(report); }));
  EXPECT_EQ(read_whole(report), "bvxopenertest://page unset unset\n");
  fs::remove_all(root);
}

}  // namespace
}  // namespace borvix::app
