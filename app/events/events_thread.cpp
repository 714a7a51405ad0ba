/*
 * Takes the capture thread's outcomes off a channel on a detached thread and finishes each before
 * receiving the next. handle_overlay_outcome picks a handler by the outcome's type: captures,
 * failures and panel requests go out through EventsServices, while hotkey results also update the
 * shared HotkeyStatus and are sent to the settings page. The loop ends when the receiver returns
 * nothing.
 */
#include "app/events/events_thread.hpp"

#include <fmt/format.h>

#include <cmath>
#include <system_error>
#include <thread>

#include "app/core/main_thread_closures.hpp"
#include "app/events/hotkey_status.hpp"
#include "app/events/requested_hotkey.hpp"
#include "borvix/common/env.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/thread_pool.hpp"

namespace borvix::app {

namespace {

// Merges several lambdas into one object with all their call operators, so std::visit selects the
// handler by the outcome's type. An outcome type that no lambda accepts fails to compile.
template <class... F>
struct Visit : F... {
  using F::operator()...;
};
template <class... F>
Visit(F...) -> Visit<F...>;

void emit_to_settings(shell::AppHandle& app, const nlohmann::json& payload) {
  (void)app.emit_to(kSettingsLabel, "borvix://hotkey", payload);
}

// Records a successful binding, saves it if it answers a request, then tells the settings page.
// The status is updated before the event goes out, so a page that asks for hotkey_state on
// receiving it gets the new values.
void on_bound(shell::AppHandle& app, EventsServices& services, const capture::out::HotkeyBound& bound) {
  if (auto status = app.try_state<HotkeyStatus>()) {
    // Set before bound_mutex is taken: this call can wait for the main thread, where hotkey_state
    // takes that same mutex, so holding it here could deadlock.
    set_hotkey_hint(app, *status, fmt::format(kHintFormat, bound.trigger));
    std::lock_guard lock(status->bound_mutex);
    status->spec = bound.spec;
    status->trigger = bound.trigger;
  }
  // This service may be left empty, in which case the tooltip step is skipped.
  if (services.set_tray_tooltip) services.set_tray_tooltip(fmt::format("Borvix — {}", bound.trigger));

  const HotkeyMatch match = match_requested_hotkey(bound.spec);
  nlohmann::json error = nullptr;
  // A hotkey forced by the environment holds for this run, so the saved choice is left untouched.
  if (!env_nonempty("BORVIX_HOTKEY")) {
    // The default is stored as the absence of the file, and a requested spec as its content. A
    // binding that matches neither leaves the file as it was.
    if (match == HotkeyMatch::Default) {
      services.delete_hotkey_file();
    } else if (match == HotkeyMatch::Spec) {
      if (auto saved = services.save_hotkey(bound.spec); !saved) {
        // The hotkey already works at this point, so a failed save becomes text in the payload and
        // does not undo the binding.
        error = fmt::format("Bound, but not saved for next time: {}", saved.error());
      }
    }
  }
  nlohmann::json payload = nlohmann::json::object();
  // Null when nothing went wrong. The kind below is the same either way, so a receiver has to look
  // at this field.
  payload["error"] = error;
  payload["kind"] = "unsaved";
  payload["spec"] = bound.spec;
  payload["trigger"] = bound.trigger;
  emit_to_settings(app, payload);
}

// Handles a refused hotkey. `still_bound` holds the trigger that keeps working, or is empty when
// none does, and the hint, the status and the payload all follow from it.
void on_report(shell::AppHandle& app, const capture::out::HotkeyReport& report) {
  (void)match_requested_hotkey(report.attempted);
  if (auto status = app.try_state<HotkeyStatus>()) {
    set_hotkey_hint(app, *status,
                    report.still_bound ? fmt::format(kHintFormat, *report.still_bound) : std::string(kNoHotkeyHint));
    std::lock_guard lock(status->bound_mutex);
    if (report.still_bound) {
      status->trigger = *report.still_bound;
      // The report has one text for the surviving hotkey, so it serves as both spec and trigger.
      // When none survives, the trigger is cleared and the spec keeps its last value.
      status->spec = *report.still_bound;
    } else {
      status->trigger.clear();
    }
  }
  logf("{} was refused: {}", report.attempted, report.refusal);
  nlohmann::json payload = nlohmann::json::object();
  payload["error"] = fmt::format("{} was refused: {}", report.attempted, report.refusal);
  payload["kind"] = "refused";
  payload["spec"] = report.attempted;
  // An empty trigger tells the page that no hotkey is bound.
  payload["trigger"] = report.still_bound.value_or("");
  emit_to_settings(app, payload);
}

}  // namespace

nlohmann::json capturing_payload(const capture::CaptureSubmission& submission) {
  using namespace std::chrono;
  const auto seconds = duration_cast<std::chrono::seconds>(submission.local_time);
  // The part left after the whole seconds: a local time of 1.5 s gives 1 second and 500000000 ns,
  // which the next line turns into 1500.0 ms. Fractions of a millisecond survive.
  const auto nanos = duration_cast<nanoseconds>(submission.local_time - seconds);
  const double ms = (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
  nlohmann::json payload = nlohmann::json::object();
  payload["credits"] = capture::tier_credits(submission.tier);
  payload["height"] = submission.picture.source_height;
  // Whole KiB, rounded down: 2047 bytes give 1.
  payload["kib"] = static_cast<std::uint64_t>(submission.picture.bytes.size() / 1024);
  payload["local_ms"] = std::isfinite(ms) ? nlohmann::json(ms) : nlohmann::json(nullptr);
  payload["question"] = submission.question ? nlohmann::json(*submission.question) : nlohmann::json(nullptr);
  payload["tier"] = std::string(capture::tier_label(submission.tier));
  payload["width"] = submission.picture.source_width;
  return payload;
}

void handle_overlay_outcome(shell::AppHandle& app, EventsServices& services, capture::OverlayOutcome outcome) {
  namespace out = capture::out;
  std::visit(Visit{
                 [&](out::Submitted& s) {
                   if (!s.submission) return;
                   // The panel is told first; the ask starts last.
                   (void)services.post_announce_capturing(capturing_payload(*s.submission), s.submission->rect);
                   // The submission is moved away here, so its payload and rectangle have to be
                   // read in the call above.
                   services.open_conversation(std::move(*s.submission));
                 },
                 [&](out::CaptureRefused&) { (void)services.post_open_account_section(); },
                 [&](out::Dismissed&) {},
                 [&](out::OverlayFailed& f) { services.report_failure_to_panel(std::move(f.text)); },
                 [&](out::CopyFailed& f) {
                   std::string text = fmt::format("Could not copy: {}", f.text);
                   // A failed copy should not end an open conversation, and
                   // report_failure_to_panel archives it. A notice is used while one is live, the
                   // failure report otherwise.
                   if (services.has_live_conversation()) {
                     (void)services.post_show_panel_notice(std::move(text));
                   } else {
                     services.report_failure_to_panel(std::move(text));
                   }
                 },
                 [&](out::HidePanel& h) {
                   if (!h.reply) return;
                   // A false result means the main loop has ended and the posted hide will not
                   // run, so the reply is answered here and its receiver is not left waiting.
                   if (!services.post_hide_visible_panel(h.reply)) h.reply->answer(capture::HideAnswer::NotHidden);
                 },
                 [&](out::RestorePanel&) { (void)services.post_unhide_panel(); },
                 [&](out::HotkeyBound& b) { on_bound(app, services, b); },
                 [&](out::HotkeyReport& r) { on_report(app, r); },
             },
             outcome);
}

void handle_overlay_outcomes(shell::AppHandle& app, EventsServices& services, capture::OutcomeReceiver& outcomes) {
  while (auto outcome = outcomes.recv()) handle_overlay_outcome(app, services, std::move(*outcome));
}

void run_events_thread(shell::AppHandle& app, EventsServices services, capture::OutcomeReceiver outcomes) {
  handle_overlay_outcomes(app, services, outcomes);
}

TextResult<void> start_events_thread(shell::AppHandle& app, capture::OutcomeReceiver outcomes) {
  try {
    // The receiver moves into the closure, which is mutable so that it can be moved on again.
    // `app` is held by reference, and the services are built on the new thread.
    std::thread([&app, rx = std::move(outcomes)]() mutable {
      set_thread_name("borvix-events");
      run_events_thread(app, default_events_services(app), std::move(rx));
    }).detach();
  } catch (const std::system_error& e) {
    // The receiver was moved before the thread failed to start and is destroyed with the closure,
    // so the caller cannot try again with it.
    return fail(e.what());
  }
  return {};
}

}  // namespace borvix::app
