#pragma once
// The panel's window states besides its size: parked (minimised into the
// taskbar while the answer keeps streaming), floating (above other windows),
// excluded from screen capture, and dismissed (hidden, conversation closed).
// It has a taskbar entry while parked or not floating, none otherwise.
// Main thread.
#include <string>

#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// Parks once: cancels any glide, tells the pages, gives the taskbar entry, minimises.
void park_panel(shell::AppHandle& app, shell::Window& panel);
// Leaves the parked state once: restores, re-applies the taskbar entry, tells the pages.
void unpark_panel(shell::AppHandle& app, shell::Window& panel);
// "borvix://parked" with the value, to every page.
void emit_parked(shell::AppHandle& app, bool parked);
// Applies the taskbar rule when it changed; a wanted entry for a panel that
// merely does not float waits until the panel is in view.
void sync_panel_taskbar(shell::Window& panel);

// The `set_always_on_top` command: saves "always-on-top", makes the panel
// follow the requested value and answers the value in force.
bool set_always_on_top(shell::AppHandle& app, bool on);

// X11 cannot keep a window out of screen captures: asking for it is logged
// and PANEL_EXCLUDED stays false, so each capture hides the panel instead.
void set_panel_capture_exclusion(shell::Window& panel, bool exclude);

// Hides the window, emits "borvix://dismissed" and closes the open conversation.
void dismiss_panel(shell::AppHandle& app, shell::Window& window);

// Any thread: archives the open conversation at once, then has the main
// thread show `message` in the panel as a failed capture.
void report_failure_to_panel(shell::AppHandle& app, std::string message);

}  // namespace borvix::app
