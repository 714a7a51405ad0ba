/*
 * Holds the process's one service client behind a shared mutex. Readers copy it under the shared
 * lock, so a request runs unlocked and carries on with its copy even when the client is replaced.
 * Building goes from a token to a configuration to a client, installs that, clears the follow-up
 * allowance and then starts the probe in the background.
 */
#include "app/signin/transport.hpp"

#include <shared_mutex>

#include "app/ask/follow_up_allowance.hpp"
#include "app/signin/probe.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

namespace {
std::shared_mutex g_client_mutex;
std::optional<client::ServiceClient> g_client;
}  // namespace

std::optional<client::ServiceClient> service_client() {
  std::shared_lock lock(g_client_mutex);
  return g_client;
}

void install_service_client(client::ServiceClient client) {
  std::optional<client::ServiceClient> previous;
  {
    std::unique_lock lock(g_client_mutex);
    previous = std::move(g_client);
    g_client = std::move(client);
  }
  // `previous` is released here, outside the lock.
}

void clear_service_client() {
  std::optional<client::ServiceClient> previous;
  // Declared after `previous`, so the lock is released first and the old client is destroyed
  // outside it.
  std::unique_lock lock(g_client_mutex);
  previous = std::move(g_client);
  g_client.reset();
}

client::ClientConfig client_config_for(const std::string& token) {
  client::ClientConfig config;
  config.base = client::api_base_url();
  config.token = token;
  return config;
}

void build_transport(shell::AppHandle& app, const std::string& token) {
  build_transport_with(app, client_config_for(token));
}

void build_transport_with(shell::AppHandle& app, client::ClientConfig config) {
  auto built = client::build_service_client(std::move(config));
  if (!built) {
    logf("could not build the transport: {}", message(built.error()));
    return;
  }
  install_service_client(std::move(*built));
  clear_follow_up_allowance();
  auto* handle = &app;
  // The task holds a bare pointer, so the handle must outlive it.
  runtime().spawn_blocking([handle] { probe_service(*handle); });
}

}  // namespace borvix::app
