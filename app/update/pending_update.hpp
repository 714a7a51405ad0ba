#pragma once
// PENDING_UPDATE: the release the last successful check found, kept for the
// install; INSTALLING_UPDATE: set while an install runs. The slot's lock is
// held only to copy or store, never across a request.
#include <atomic>
#include <optional>

#include "app/update/update_manifest.hpp"

namespace borvix::app {

std::optional<UpdateRelease> pending_update();
// A check that found `release` (or none, which empties the slot).
void set_pending_update(std::optional<UpdateRelease> release);

std::atomic<bool>& installing_update();

}  // namespace borvix::app
