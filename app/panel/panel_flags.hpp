#pragma once
// The panel's process-wide flags. All but PANEL_EXCLUDED are read and written
// on the main thread; PANEL_PARKED is swapped atomically so parking and
// unparking each act once, and PANEL_EXCLUDED is read by the capture thread.
#include <atomic>

namespace borvix::app {

// Minimised into the taskbar while the answer keeps streaming.
extern std::atomic<bool> PANEL_PARKED;
// The panel ended up left of the selection: its right edge stays put as it resizes.
extern std::atomic<bool> PANEL_LEFT_OF_SELECTION;
// The floating ("always-on-top") setting as applied.
extern std::atomic<bool> PANEL_FLOATS;
// The taskbar state last given to the panel window (created without one).
extern std::atomic<bool> PANEL_HAS_TASKBAR_ENTRY;
// The panel is kept out of screen captures (never on X11).
extern std::atomic<bool> PANEL_EXCLUDED;

// Back to the start values (tests).
void reset_panel_flags();

}  // namespace borvix::app
