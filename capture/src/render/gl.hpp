#pragma once
// OpenGL 3.3 core and EGL declarations for the renderer's sources. Mesa's
// libGL exports the core entry points, and they dispatch to whatever context
// EGL made current on this thread.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
// Keep Xlib's macros (None, Status, Bool...) out of the renderer's sources;
// only the X11 backend includes Xlib itself.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
