#include "app/update/update_install.hpp"

#include <nlohmann/json.hpp>

#include "app/archive/archive_writer.hpp"
#include "app/ask/conversation.hpp"
#include "app/update/pending_update.hpp"
#include "app/update/update_hooks.hpp"

namespace borvix::app {

namespace {

constexpr const char* kProgressEvent = "borvix://update-progress";

// Files a copy of the open conversation before anything is replaced; the open
// conversation keeps the archive id it gets, unless it was replaced meanwhile.
void file_open_conversation(shell::AppHandle& app) {
  auto copy = copy_live_conversation();
  if (!copy) return;
  const auto conversation_id = copy->id;
  auto archive_id = archive_conversation(app, std::move(copy));
  if (!archive_id) return;
  with_live_conversation([&](std::optional<LiveConversation>& live) {
    if (live && live->id == conversation_id && !live->archive_id) live->archive_id = *archive_id;
  });
}

// Clears INSTALLING_UPDATE when an install ends without restarting.
struct InstallingGuard {
  ~InstallingGuard() { installing_update().store(false); }
};

}  // namespace

TextResult<void> install_update(shell::AppHandle& app) {
  auto release = pending_update();
  if (!release) return fail("There is no update to install.");
  if (installing_update().exchange(true)) return fail("That update is already being installed.");
  InstallingGuard guard;
  auto failed = [](const std::string& why) { return fail("The update could not be installed: " + why); };

  const UpdateHooks hooks = update_hooks();
  auto target = hooks.installed_executable ? hooks.installed_executable() : std::nullopt;
  if (!target) return failed("cannot find the installed program");
  auto updater = UpdaterBuilder(hooks.settings(app)).build();
  if (!updater) return failed(updater.error().text());

  std::uint64_t downloaded = 0;
  auto package = updater->download(
      *release, *target,
      [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        downloaded += length;
        (void)app.emit(kProgressEvent, nlohmann::json{{"downloaded", downloaded},
                                                      {"total", total ? nlohmann::json(*total) : nlohmann::json()}});
      },
      [&] {
        file_open_conversation(app);
        (void)app.emit(kProgressEvent, nlohmann::json{{"downloaded", 0}, {"total", 0}, {"installing", true}});
      });
  if (!package) return failed(package.error().text());
  if (auto ok = updater->verify(*package, *release); !ok) return failed(ok.error().text());
  if (auto ok = updater->install(*package); !ok) return failed(ok.error().text());

  auto restarted = hooks.restart(app, *target);
  // Only a failed (or, in tests, a stand-in) restart comes back here. The new
  // version is already in place, so the user only has to start it.
  if (!restarted) return fail(restarted.error());
  return {};
}

}  // namespace borvix::app
