/*
 * Opens a URI with the desktop's default handler through GIO and turns a failure into a text
 * result.
 */
#include "app/main/desktop_opener.hpp"

#include <gio/gio.h>

namespace borvix::app {

TextResult<void> open_uri_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no application handles it";
  // The message was copied above, so the GError can go.
  if (error) g_error_free(error);
  return fail(std::move(text));
}

}  // namespace borvix::app
