#pragma once
// SERVICE_CLIENT: the one installed client of the service, copied out under a
// read lock and never used while the lock is held.
#include <optional>
#include <string>

#include "borvix/client/service_client.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// A copy of the installed client; none before the first build and after sign-out.
std::optional<client::ServiceClient> service_client();
// Replaces the installed client (a build, and tests that point at their own service).
void install_service_client(client::ServiceClient client);
// Empties SERVICE_CLIENT (sign-out).
void clear_service_client();

// The configuration of a client for `token` with the build's API base.
client::ClientConfig client_config_for(const std::string& token);

// Builds a client for `token`, installs it, forgets the follow-up allowance and
// starts the protocol probe. A failed build is logged and leaves the installed
// client as it was.
void build_transport(shell::AppHandle& app, const std::string& token);
// The same with a given configuration (its token included).
void build_transport_with(shell::AppHandle& app, client::ClientConfig config);

}  // namespace borvix::app
