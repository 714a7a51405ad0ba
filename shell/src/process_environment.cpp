#include "borvix/shell/process_environment.hpp"

#include <X11/Xauth.h>

#include <cstdlib>

extern char** environ;

namespace borvix::shell {

namespace {

std::vector<std::string>& helper_only() {
  static std::vector<std::string> names;
  return names;
}

// Glibc's allocator with its thresholds fixed rather than raised to the
// largest block freed so far: the web process draws each size of a gliding
// panel into buffers of their own, and with the raised thresholds those stay
// in its heap long after. Glibc reads this as a process starts, so it reaches
// the processes started from here on and not this one, whose allocator is set
// up by the app itself.
constexpr const char* kHelperAllocator = "glibc.malloc.mmap_threshold=131072:glibc.malloc.trim_threshold=131072";

}  // namespace

void prepare_process_environment() {
  // On machines without a GPU this renders the same at a lower memory cost;
  // the web process inherits it.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  if (std::getenv("GLIBC_TUNABLES") == nullptr) {
    setenv("GLIBC_TUNABLES", kHelperAllocator, 1);
    helper_only().push_back("GLIBC_TUNABLES");
  }
  // Without XAUTHORITY, libXau builds the authority file's name in one static
  // buffer on every connection, and GTK, the capture thread and its worker
  // connect at the same moment. Named once here, alone, every connection
  // reads the variable instead. Programs started for the user work it out
  // for themselves, as before.
  if (std::getenv("XAUTHORITY") == nullptr) {
    if (const char* name = XauFileName()) {
      setenv("XAUTHORITY", name, 1);
      helper_only().push_back("XAUTHORITY");
    }
  }
}

const std::vector<std::string>& helper_only_variables() { return helper_only(); }

std::vector<std::string> environment_for_other_programs() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    bool ours = false;
    for (const auto& name : helper_only()) ours = ours || entry.starts_with(name + "=");
    if (!ours) out.push_back(entry);
  }
  return out;
}

}  // namespace borvix::shell
