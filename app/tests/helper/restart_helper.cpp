// Stands in for the running program when an installed update restarts it: it
// holds an open conversation and a running proxy, then restarts through the
// real restart hook into the program named by its first argument. Any further
// arguments are this run's own, as a capture request or a sign-in link would be.
#include <cstdio>
#include <fstream>
#include <memory>

#include "app/ask/conversation.hpp"
#include "app/core/proxy_guard.hpp"
#include "app/update/update_hooks.hpp"
#include "borvix/shell/fake_shell.hpp"
#include "borvix/shell/process_environment.hpp"

int main(int argc, char** argv) {
  using namespace borvix;
  borvix::shell::prepare_process_environment();  // as the program's own start does
  if (argc < 2) return 2;
  shell::FakeShell app;
  auto guard = std::make_shared<app::ProxyGuard>();
  const char* proxy_mark = std::getenv("RESTART_PROXY_MARK");
  guard->stop = [proxy_mark] {
    if (proxy_mark) std::ofstream(proxy_mark) << "stopped\n";
  };
  app.manage(guard);

  app::LiveConversation c;
  c.capture.picture = "PICTURE";
  c.capture.content = app::AskContent{64, 32, app::ImageFormat::Png};
  c.turns = {app::Turn{"what is it?", "A helper.", std::nullopt}};
  c.created_ms = 1700000000000;
  c.id = 7;
  app::with_live_conversation([&](std::optional<app::LiveConversation>& live) { live = std::move(c); });

  auto restarted = app::default_update_hooks().restart(app, argv[1]);
  std::fprintf(stderr, "%s\n", restarted ? "the restart came back" : restarted.error().c_str());
  return 1;
}
