#pragma once
// G_CALLBACK is a macro, so a lambda with commas in its body cannot go through it.
#include <glib-object.h>

namespace borvix::shell::gtk {

template <class F>
GCallback to_callback(F f) {
  return reinterpret_cast<GCallback>(f);
}

}  // namespace borvix::shell::gtk
