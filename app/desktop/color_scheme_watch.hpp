#pragma once
// Makes the desktop's colour-scheme setting the theme code's source of the
// desktop scheme, and has setup follow its changes.
#include "app/core/core_hooks.hpp"

namespace borvix::app {

void install_color_scheme_source(CoreHooks& core);

}  // namespace borvix::app
