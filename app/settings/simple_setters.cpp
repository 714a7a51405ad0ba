/*
 * Applies the simple appearance settings in a fixed order: clamp, save, then notify. The two
 * numeric setters stop at a failed save, so no window hears of a value that was not stored. The
 * copy-numbering switch instead carries on with whatever the file holds.
 */
#include "app/settings/simple_setters.hpp"

#include "app/core/onboarding.hpp"
#include "app/core/settings_store.hpp"
#include "app/settings/settings_values.hpp"
#include "borvix/capture/inbox.hpp"
#include "borvix/common/log.hpp"

namespace borvix::app {

// A request for 0 is stored and answered as 1, and the event carries 25, the rate rather than the
// stop.
SettingsResult<std::uint8_t> set_stream_speed(shell::AppHandle& app, std::uint8_t stop) {
  const std::uint8_t n = clamp_stream_speed(stop);
  if (auto saved = save_number_value("stream-speed", n, "stream speed"); !saved) return tl::unexpected(saved.error());
  // The rate of what the file now says, which is normally n.
  (void)app.emit("borvix://stream-speed", stream_rate(load_stream_speed()));
  return n;
}

SettingsResult<std::uint8_t> set_transparency(shell::AppHandle& app, std::uint8_t percent) {
  const std::uint8_t p = clamp_transparency(percent);
  if (auto saved = save_number_value("transparency", p, "transparency"); !saved) return tl::unexpected(saved.error());
  (void)app.emit("borvix://transparency", p);
  return p;
}

// The returned value may differ from `on`, so the caller should show the answer and not its own
// request.
bool set_number_copies(bool on) {
  bool value = on;
  if (auto saved = save_switch_value("copy-numbers", on, "copy setting"); !saved) {
    logf("could not save the copy-numbering setting: {}", message(saved.error()));
    // After a failed write the file is the authority, so the capture thread and the page both get
    // the state that will be read at the next start.
    value = read_switch("copy-numbers");
  }
  if (auto sent = capture::send_to_capture_thread(capture::cmd::SetNumberCopies{value}); !sent)
    logf("could not tell the capture thread about the copy numbering: {}", sent.error());
  return value;
}

void finish_welcome(shell::AppHandle& app) {
  mark_onboarded();
  // The welcome window may not exist, in which case marking the user as onboarded is all that
  // happens.
  if (auto* welcome = app.get_window("welcome")) (void)welcome->hide();
}

}  // namespace borvix::app
