#include "app/desktop/desktop_opener.hpp"

#include <gio/gio.h>

#include "borvix/shell/process_environment.hpp"

namespace borvix::app {

TextResult<void> open_uri_with_desktop(const std::string& uri) {
  // The user's browser or mail program is not one of our helpers.
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const auto& name : shell::helper_only_variables()) g_app_launch_context_unsetenv(context, name.c_str());
  GError* error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return {};
  std::string text = error ? error->message : "no application handles it";
  if (error) g_error_free(error);
  return fail(std::move(text));
}

}  // namespace borvix::app
