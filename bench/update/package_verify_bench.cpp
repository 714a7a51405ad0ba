// How long the updater's signature check of a downloaded package takes
// (the hash over every byte dominates), against a signature the minisign tool
// makes with the development key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/update/minisign.hpp"
#include "borvix/build_settings.hpp"

// Times verify_minisign over a generated package held in memory. The package is written to a
// temporary folder, signed there by the external minisign program and read back as signature text,
// all before the timed loop starts. Key and signature are parsed once, so the iterations cover the
// verification alone.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Returns the package bytes and hands the signature text back through the reference. If minisign
// cannot be started, no signature file is made and the text stays empty.
std::string signed_package(std::size_t size, std::string& signature) {
  const fs::path dir = fs::temp_directory_path() / "borvix-update-bench";
  fs::create_directories(dir);
  const fs::path file = dir / "package";
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // minisign reads it.
  std::ofstream(file, std::ios::binary) << data;
  const std::string key = std::string(borvix::build::source_dir) + "/server/fixtures/dev-update-key.sec";
  std::string f = file.string();
  const char* argv[] = {"minisign", "-S", "-s", key.c_str(), "-m", f.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty standard input means a prompt from the tool meets end of file instead of blocking the
  // benchmark.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "minisign", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(f + ".minisig");
  std::stringstream s;
  s << in.rdbuf();
  signature = s.str();
  fs::remove_all(dir);
  return data;
}

void BM_VerifyPackage(benchmark::State& state) {
  std::string signature_text;
  const std::string data = signed_package(static_cast<std::size_t>(state.range(0)), signature_text);
  auto key = borvix::app::read_minisign_key(borvix::build::update_public_key);
  auto signature = borvix::app::read_minisign_signature(signature_text);
  if (!key || !signature) {
    state.SkipWithError("could not sign the package");
    return;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (auto _ : state) {
    auto ok = borvix::app::verify_minisign(*key, *signature, std::span(bytes, data.size()));
    if (!ok) state.SkipWithError("the signature did not hold");
    benchmark::DoNotOptimize(ok);
  }
  // Gives throughput beside the time: 10 iterations of the 1 MiB package count as 10,485,760
  // bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VerifyPackage)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
