#pragma once
// The end of the X connection. Xlib calls one process-wide handler on
// whichever thread finds the connection gone (GTK's, or a thread with its own
// connection) and ends the process when it returns; GDK's own handler ends it
// at once. Ours sends the running app's Exit event first, so its exit work
// runs, then ends the process with code 1. Nothing on that road touches X.
namespace borvix::shell::gtk {

class GtkApp;

// Installs the handler (after GTK has installed its own) for `app`.
void watch_display_loss(GtkApp* app);
// `app` is going away: a later loss ends the process without an Exit event.
void forget_display_loss(GtkApp* app);

}  // namespace borvix::shell::gtk
