#pragma once
// Fills the core's appearance hooks (desktop following, DESKTOP_SCHEME, the UI
// scale at start, the overlay accent, the panel frame) with this subsystem's
// operations.
#include "app/core/core_hooks.hpp"

namespace borvix::app {

void install_appearance_hooks(CoreHooks& core);

}  // namespace borvix::app
