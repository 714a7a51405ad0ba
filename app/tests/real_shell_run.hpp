#pragma once
// For tests that run a real shell (GTK + WebKit under the X session): builds
// it and runs its loop until the test asks it to end, or the watchdog does
// (exit code 99).
#include <glib.h>

#include <memory>

#include "borvix/shell/builder.hpp"

namespace borvix::app::testing {

inline int run_real_shell(shell::ShellBuilder& builder, std::unique_ptr<shell::App>& app, guint watchdog_seconds = 40) {
  char arg0[] = "borvix_test";
  char* argv[] = {arg0, nullptr};
  auto built = builder.build(1, argv);
  if (!built) return -1;
  app = std::move(*built);
  const guint timer = g_timeout_add_seconds(
      watchdog_seconds,
      +[](gpointer p) -> gboolean {
        static_cast<shell::App*>(p)->handle().request_exit(99);
        return G_SOURCE_REMOVE;
      },
      app.get());
  const int code = app->run([](shell::AppHandle&, const shell::RunEvent&) {});
  if (code != 99) g_source_remove(timer);
  return code;
}

}  // namespace borvix::app::testing
