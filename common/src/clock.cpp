/*
 * Hands out one shared clock, built on the first call.
 */
#include "borvix/common/numeric.hpp"

namespace borvix {
const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}
}  // namespace borvix
