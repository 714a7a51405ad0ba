/*
 * Defines the panel's shared flags with their start values, which reset_panel_flags repeats, so a
 * changed start value has to be changed in both places.
 */
#include "app/panel/panel_flags.hpp"

namespace borvix::app {

std::atomic<bool> PANEL_PARKED{false};
std::atomic<bool> PANEL_LEFT_OF_SELECTION{false};
std::atomic<bool> PANEL_FLOATS{true};
std::atomic<bool> PANEL_HAS_TASKBAR_ENTRY{false};
std::atomic<bool> PANEL_EXCLUDED{false};

void reset_panel_flags() {
  PANEL_PARKED = false;
  PANEL_LEFT_OF_SELECTION = false;
  PANEL_FLOATS = true;
  PANEL_HAS_TASKBAR_ENTRY = false;
  PANEL_EXCLUDED = false;
}

}  // namespace borvix::app
