/*
 * Ties the onboarded state to one marker, keeping no copy of it here.
 */
#include "app/core/onboarding.hpp"

#include "app/core/settings_store.hpp"

namespace borvix::app {

bool is_onboarded() { return marker_present(kOnboardedMarker); }

void mark_onboarded() { (void)write_marker(kOnboardedMarker, kOnboardedSentence); }

}  // namespace borvix::app
