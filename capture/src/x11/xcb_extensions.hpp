#pragma once
// Whether the X server offers an extension. libxcb shuts a connection down for
// good when asked to send a request of an extension the server lacks (and with
// it an Xlib display built on that connection), so every extension request is
// preceded by this question. libxcb keeps the answer per connection.
#include <xcb/xcb.h>

namespace borvix::capture::x11 {

inline bool has_extension(xcb_connection_t* conn, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* reply = xcb_get_extension_data(conn, extension);
  return reply != nullptr && reply->present != 0;
}

}  // namespace borvix::capture::x11
