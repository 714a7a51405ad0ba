/*
 * Runs an update check from settings to result and turns each outcome into an UpdateState, with
 * failures as Unavailable and a reason. The pending release is changed only after a check that
 * succeeded. The start-up task first clears old downloads, then runs the same check, emits the
 * state and logs it.
 */
#include "app/update/update_check.hpp"

#include "app/update/pending_update.hpp"
#include "app/update/update_hooks.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

UpdateState run_update_check(shell::AppHandle& app) {
  const auto override_url = env_nonempty("BORVIX_UPDATE_URL");
  UpdaterBuilder builder(update_hooks().settings(app));
  if (override_url) {
    // Checked ahead of the builder so that a malformed override gets its own message, apart from
    // one the builder refuses.
    if (auto url = check_absolute_url(*override_url); !url) {
      return UpdateState::unavailable("BORVIX_UPDATE_URL is not a URL: " + url.error().detail);
    }
    if (auto set = builder.endpoint(*override_url); !set) {
      return UpdateState::unavailable("BORVIX_UPDATE_URL was refused: " + set.error().text());
    }
  }
  auto updater = builder.build();
  if (!updater) return UpdateState::unavailable("The updater could not start: " + updater.error().text());
  auto found = updater->check();
  if (!found) return UpdateState::unavailable("Could not reach the update server: " + found.error().text());
  // Two levels: an empty found was a failed check, while an empty optional inside it means there
  // is no newer release.
  if (!*found) {
    set_pending_update(std::nullopt);
    return UpdateState::up_to_date();
  }
  // Built before the release is moved into the slot, since its fields are read here.
  auto state = UpdateState::available((*found)->version, (*found)->notes, (*found)->date);
  set_pending_update(std::move(*found));
  return state;
}

void startup_update_check(shell::AppHandle& app) {
  // An install cut short last time may have left its download beside the program.
  if (const auto hooks = update_hooks(); hooks.installed_executable) {
    if (auto program = hooks.installed_executable()) remove_stale_downloads(*program);
  }
  const UpdateState state = run_update_check(app);
  (void)app.emit("borvix://update-state", update_state_json(state));
  switch (state.kind) {
    case UpdateState::Kind::Available:
      logf("version {} is available — install it from Settings", state.version);
      break;
    case UpdateState::Kind::Unavailable:
      logf("no update check: {}", state.reason);
      break;
    case UpdateState::Kind::UpToDate:
    case UpdateState::Kind::Unknown:
      break;
  }
}

}  // namespace borvix::app
