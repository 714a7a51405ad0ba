#pragma once
// Everything the service holds about the account: downloading it into a file
// the user keeps, and deleting the account. Both need a token with full scope;
// a token from the web site's hand-off is refused here while it still captures,
// which is remembered so the main window can offer the e-mail sign-in.
#include <string>
#include <string_view>

#include "borvix/client/service_client.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// "This device was signed in through {site host}, which can capture but ...".
std::string web_limited_message(std::string_view site_base);

// Settles an account-data request: a success clears the token's web-limited
// mark and notes the token accepted; a refusal that "/v1/me" does not confirm
// marks the token web-limited. The value, or the user's message. Blocks.
TextResult<std::string> settle_account_data_request(shell::AppHandle& app, const client::ServiceClient& service,
                                                    client::ClientResult<std::string> outcome);

// GET "/v1/account/export" into "borvix-account.json" in the data folder (0600),
// then the folder is shown. The file's full path. Blocks.
TextResult<std::string> export_account(shell::AppHandle& app);

// DELETE "/v1/account", then this device signs out and the welcome starts
// again. Blocks.
TextResult<void> delete_account(shell::AppHandle& app);

}  // namespace borvix::app
