/*
 * Points the process's environment at a fresh folder while a TempHome lives, and offers helpers to
 * put setting files there and read files back. The environment belongs to the whole process, so a
 * TempHome must exist before the tested code looks up its folders, and a second one takes the
 * variables over from the first.
 */
#pragma once
// A private HOME and XDG folders for one test, so settings, the archive and
// the device file live in a temporary folder that is removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace borvix::app::testing {

class TempHome {
 public:
  TempHome() {
    std::random_device rd;
    // Two random numbers in the name keep test processes that run at the same time apart.
    root_ = std::filesystem::temp_directory_path() / ("borvix-ask-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
    set("HOME", root_);
    set("XDG_CONFIG_HOME", root_ / "config");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_STATE_HOME", root_ / "state");
    ::unsetenv("BORVIX_TOKEN");
    ::unsetenv("USERPROFILE");
  }
  ~TempHome() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which matters inside a destructor.
    std::filesystem::remove_all(root_, ec);
  }
  // A copy would remove the folder while the other object still uses it.
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config" / "com.tellarbow.borvix"; }
  std::filesystem::path archive() const { return root_ / "data" / "com.tellarbow.borvix" / "archive"; }

  void write_setting(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(config());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the method returns.
    std::ofstream(config() / name, std::ios::binary) << content;
  }

 private:
  static void set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }
  std::filesystem::path root_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace borvix::app::testing
