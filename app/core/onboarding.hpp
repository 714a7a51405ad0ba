#pragma once
// The "onboarded" marker: present once the user has finished (or closed) the
// welcome window, after which the main window is "settings".
namespace borvix::app {

inline constexpr const char* kOnboardedMarker = "onboarded";
inline constexpr const char* kOnboardedSentence = "Delete this file to see Borvix's welcome screen again.";

bool is_onboarded();
// Writes the marker; without a configuration directory, or when the write
// fails, nothing happens (the welcome window comes back at the next start).
void mark_onboarded();

}  // namespace borvix::app
