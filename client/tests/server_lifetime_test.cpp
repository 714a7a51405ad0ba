// borvix-server's own promises: it ends with its parent, and a script file
// given at start answers like the control endpoint.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "borvix/client/service_client.hpp"
#include "printers.hpp"
#include "server_process.hpp"

using namespace borvix::client;
using namespace borvix::client::testing;
using namespace std::chrono_literals;

namespace {
// Gone, or a zombie nobody has reaped yet.
bool process_ended(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}
}  // namespace

TEST(StandInServer, EndsWithItsParent) {
  // A shell starts the server in the background, reports its id and exits.
  const std::string exe = BORVIX_BINARY_DIR "/server/borvix-server";
  const std::string command = "'" + exe + "' --port 0 --token t >/dev/null 2>&1 & echo $!; sleep 0.3";
  FILE* shell = popen(command.c_str(), "r");
  ASSERT_NE(shell, nullptr);
  int pid = 0;
  ASSERT_EQ(std::fscanf(shell, "%d", &pid), 1);
  EXPECT_FALSE(process_ended(pid));
  pclose(shell);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(process_ended(pid));
}

TEST(StandInServer, ScriptFileAnswersFirst) {
  const auto path = std::filesystem::temp_directory_path() / ("borvix-script-" + std::to_string(getpid()) + ".json");
  std::ofstream(path) << R"({"responses":[{"path":"/v1/me","status":503,"body":"","times":1}]})";
  ServerProcess server({"--script", path.string()});
  std::filesystem::remove(path);
  ASSERT_GT(server.port(), 0);
  auto c = *build_service_client(ClientConfig{server.base(), kTestToken, "1.0.25", "linux", 2s, 5s});
  auto first = fetch_account_status(c);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().api_error().code, ApiErrorCode::ProviderUnavailable);
  EXPECT_TRUE(fetch_account_status(c));  // the scripted answer was used up
}
