#pragma once
// Shared pieces of the update tests: a temporary folder, signing with the
// development key pair through the minisign tool, publishing a release into a
// folder that borvix-server serves under /updates/, and that server itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/update/update_hooks.hpp"
#include "borvix/build_settings.hpp"
#include "borvix/client/service_client.hpp"
#include "service_process.hpp"

extern char** environ;

namespace borvix::app::testing {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("borvix-update-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_whole(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Runs a program with its input from /dev/null; its exit status.
inline int run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline fs::path dev_secret_key() { return fs::path(BORVIX_SOURCE_DIR) / "server/fixtures/dev-update-key.sec"; }

// Signs `file` into "<file>.minisig" and answers the signature's text.
inline std::string minisign_file(const fs::path& file, const std::string& trusted_comment,
                                 const fs::path& secret_key = dev_secret_key(), bool legacy = false) {
  std::vector<std::string> args = {"minisign", "-S",          "-s", secret_key.string(),
                                   "-m",       file.string(), "-t", trusted_comment};
  if (legacy) args.push_back("-l");
  EXPECT_EQ(run_program(args), 0) << "minisign could not sign " << file;
  return read_whole(file.string() + ".minisig");
}

// A key pair of our own, unknown to the build.
inline fs::path other_secret_key(const fs::path& folder) {
  auto pub = folder / "other.pub", sec = folder / "other.sec";
  if (!fs::exists(sec)) {
    EXPECT_EQ(run_program({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}), 0);
  }
  return sec;
}

// Writes a package and a signed manifest for it into `dir`.
struct PublishedRelease {
  std::string version = "1.0.26";
  std::optional<std::string> notes = "Faster answers.";
  std::optional<std::string> pub_date = "2026-12-01T10:00:00Z";
  std::string package = "#!/bin/sh\necho new version\n";
  std::string package_name = "borvix-1.0.26";
};

inline void publish_release(const fs::path& dir, const std::string& base_url, const PublishedRelease& r) {
  write_whole(dir / r.package_name, r.package);
  const std::string signature = minisign_file(dir / r.package_name, "file:" + r.package_name);
  nlohmann::json manifest = {
      {"version", r.version}, {"url", base_url + "/updates/" + r.package_name}, {"signature", signature}};
  manifest["notes"] = r.notes ? nlohmann::json(*r.notes) : nlohmann::json();
  manifest["pub_date"] = r.pub_date ? nlohmann::json(*r.pub_date) : nlohmann::json();
  write_whole(dir / "latest.json", manifest.dump(2));
  minisign_file(dir / "latest.json", "file:latest.json");
}

// borvix-server on a free loopback port, serving `updates_dir` under /updates/.
class UpdateServer {
 public:
  explicit UpdateServer(const fs::path& updates_dir)
      : process_({"--token", "update-test-token", "--updates", updates_dir.string()}) {
    if (process_.port() <= 0) ADD_FAILURE() << "borvix-server printed no port";
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // The service vanishes at once.
  void stop() { process_.kill_now(); }
  std::string base() const { return process_.base(); }
  std::string endpoint() const { return base() + "/updates/latest.json"; }

  // Scripts the answer of one path (see the server's control routes).
  void respond(const nlohmann::json& script) const {
    client::ClientConfig config;
    config.base = base();
    config.token = "update-test-token";
    auto service = client::build_service_client(config);
    ASSERT_TRUE(service);
    client::HttpRequest request;
    request.method = "POST";
    auto url = client::endpoint_url(*service, "/_control/respond");
    ASSERT_TRUE(url);
    request.url = *url;
    request.body = script.dump();
    request.content_type = "application/json";
    auto res = client::perform(*service, request);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 204) << res->body;
  }

 private:
  borvix::testing::ServerProcess process_;
};

// Points the updater at `endpoint` with the build's public key, running 1.0.25,
// as a development build (plain HTTP to loopback) unless told otherwise;
// installs replace `installed` and restarts are counted instead of done.
struct UpdateHooksScope {
  explicit UpdateHooksScope(std::string endpoint, std::optional<fs::path> installed = std::nullopt,
                            std::string public_key = build::update_public_key,
                            LoopbackHttp loopback = LoopbackHttp::Allowed) {
    UpdateHooks hooks;
    hooks.settings = [endpoint, public_key, loopback](shell::AppHandle&) {
      UpdaterSettings s;
      s.endpoint = endpoint;
      s.public_key = public_key;
      s.current_version = "1.0.25";
      s.loopback_http = loopback;
      s.manifest_limits.total_timeout = std::chrono::seconds(5);
      return s;
    };
    hooks.installed_executable = [installed] { return installed; };
    hooks.restart = [this](shell::AppHandle&, const fs::path& executable) -> TextResult<void> {
      restarted_with = executable;
      return {};
    };
    set_update_hooks(std::move(hooks));
  }
  ~UpdateHooksScope() { set_update_hooks(default_update_hooks()); }
  UpdateHooksScope(const UpdateHooksScope&) = delete;
  UpdateHooksScope& operator=(const UpdateHooksScope&) = delete;

  std::optional<fs::path> restarted_with;
};

}  // namespace borvix::app::testing
