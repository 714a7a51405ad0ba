#pragma once
// Connects the subsystems to each other before the event loop starts: the
// core's hooks, the sign-in side's hooks, the capture thread's view of the
// app, and the desktop opener.
namespace borvix::app {

void wire_subsystems();

}  // namespace borvix::app
