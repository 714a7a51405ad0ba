/*
 * Carries out the sign-in commands: saving a pasted token, signing out, and opening one of two
 * sign-in pages. Both page commands build an address from the API base and the device id and share
 * one helper, which marks the sign-in as started before it calls the browser hook. Saving blocks,
 * so it runs as a task.
 */
#include "app/signin/sign_in_commands.hpp"

#include "app/signin/device_identity.hpp"
#include "app/signin/sign_in.hpp"
#include "app/signin/sign_in_hooks.hpp"
#include "borvix/client/service_client.hpp"

namespace borvix::app {

namespace {
shell::InvokeAnswer open_page(const std::string& url) {
  // The hook is a copy, so it runs without the hooks' mutex held. An empty hook ends here, before
  // a sign-in counts as started.
  auto open = sign_in_hooks().open_url;
  if (!open) return fail("could not open " + url + ": no browser is available");
  // Counted as started before the browser opens: the link may come back fast.
  note_sign_in_started();
  if (auto opened = open(url); !opened) return fail(opened.error());
  return nullptr;
}
}  // namespace

void register_sign_in_commands(CommandTable& table) {
  table.add("save_token", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto token = call.args.text("token");
    if (!token) return fail(token.error());
    auto saved = save_sign_in_token(call.app, *token);
    if (!saved) return fail(saved.error());
    return *saved;
  });
  table.add("sign_out", CommandMode::MainThread, [](CommandCall& call) -> shell::InvokeAnswer {
    forget_sign_in(call.app, false);
    return nullptr;
  });
  table.add("open_signin", CommandMode::MainThread, [](CommandCall&) -> shell::InvokeAnswer {
    return open_page(sign_in_page_url(client::api_base_url(), client::site_base_url(), device_id()));
  });
  table.add("open_email_signin", CommandMode::MainThread, [](CommandCall&) -> shell::InvokeAnswer {
    return open_page(email_sign_in_page_url(client::api_base_url(), device_id()));
  });
}

}  // namespace borvix::app
