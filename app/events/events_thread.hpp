#pragma once
// The events thread ("borvix-events"): the only receiver of the capture
// thread's outcomes, one at a time, in order. Everything that touches a
// window is posted to the main thread; nothing here waits for the main thread
// except the tray hint, and no lock is held while posting or waiting.
#include <nlohmann/json.hpp>

#include "app/events/events_services.hpp"
#include "borvix/capture/outcome.hpp"
#include "borvix/common/result.hpp"
#include "borvix/shell/app_handle.hpp"

namespace borvix::app {

// The "borvix://capturing" payload of a sent capture.
nlohmann::json capturing_payload(const capture::CaptureSubmission& submission);

// Handles one outcome.
void handle_overlay_outcome(shell::AppHandle& app, EventsServices& services, capture::OverlayOutcome outcome);
// Until the capture thread has dropped its sender.
void handle_overlay_outcomes(shell::AppHandle& app, EventsServices& services, capture::OutcomeReceiver& outcomes);
void run_events_thread(shell::AppHandle& app, EventsServices services, capture::OutcomeReceiver outcomes);

// Spawns "borvix-events" (not joined). The system's error text when the thread cannot start.
// `app` must outlive the thread (the shell's handle lives for the whole process).
TextResult<void> start_events_thread(shell::AppHandle& app, capture::OutcomeReceiver outcomes);

}  // namespace borvix::app
