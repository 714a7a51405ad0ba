#include "borvix/shell/process_environment.hpp"

#include <cstdlib>

namespace borvix::shell {

void prepare_process_environment() {
  // On machines without a GPU this renders the same at a lower memory cost;
  // the web process inherits it.
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace borvix::shell
