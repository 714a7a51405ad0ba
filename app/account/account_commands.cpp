/*
 * Puts the account commands into the command table, each as a task whose lambda reads its
 * arguments, calls one account function with call.app and turns the result into the window's
 * answer. The lambdas capture nothing, so whatever they need comes through the CommandCall. A
 * failure leaves by one route, fail with the error's text, whether an argument or the account
 * function was at fault.
 */
#include "app/account/account_commands.hpp"

#include "app/account/account_data.hpp"
#include "app/account/account_status.hpp"
#include "app/account/devices.hpp"
#include "app/account/usage_report.hpp"
#include "app/account/web_pages.hpp"

namespace borvix::app {

namespace {
// The bridge carries plain JSON values.
shell::InvokeAnswer document(TextResult<nlohmann::ordered_json> result) {
  // The error has to leave before the dereference below, since a failed result holds no document
  // to read.
  if (!result) return fail(result.error());
  return nlohmann::json(*result);
}

// Success has no value to carry here, so it is answered as JSON null.
shell::InvokeAnswer nothing(const TextResult<void>& result) {
  if (!result) return fail(result.error());
  return nullptr;
}
}  // namespace

void register_account_commands(CommandTable& table) {
  table.add("account_status", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return document(account_status(call.app)); });
  table.add("usage_status", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return document(usage_status(call.app)); });
  table.add("devices", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return document(list_devices(call.app)); });
  table.add("forget_device", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto id = call.args.int64("id");
    if (!id) return fail(id.error());
    return document(forget_device(call.app, *id));
  });
  table.add("start_checkout", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    // An absent term is not an error: start_checkout receives the empty optional and falls back to
    // kDefaultCheckoutTerm.
    auto term = call.args.optional_text("term");
    if (!term) return fail(term.error());
    return nothing(start_checkout(call.app, std::move(*term)));
  });
  table.add("open_billing_portal", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return nothing(open_billing_portal(call.app)); });
  table.add("open_account_on_web", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return nothing(open_account_on_web(call.app)); });
  table.add("export_account", CommandMode::Task, [](CommandCall& call) -> shell::InvokeAnswer {
    auto path = export_account(call.app);
    if (!path) return fail(path.error());
    return *path;
  });
  table.add("delete_account", CommandMode::Task,
            [](CommandCall& call) -> shell::InvokeAnswer { return nothing(delete_account(call.app)); });
}

}  // namespace borvix::app
