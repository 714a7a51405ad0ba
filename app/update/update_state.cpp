/*
 * Turns an update outcome into the JSON the pages get, and answers the current outcome from the
 * pending release. Only that stored release is consulted, so having none yields unknown rather
 * than upToDate.
 */
#include "app/update/update_state.hpp"

#include "app/update/pending_update.hpp"

namespace borvix::app {

nlohmann::json update_state_json(const UpdateState& state) {
  // An absent value is written as null, so "notes" and "date" are present in each available
  // answer.
  auto optional = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(nullptr); };
  switch (state.kind) {
    case UpdateState::Kind::UpToDate:
      return {{"state", "upToDate"}};
    case UpdateState::Kind::Available:
      return {{"state", "available"},
              {"version", state.version},
              {"notes", optional(state.notes)},
              {"date", optional(state.date)}};
    case UpdateState::Kind::Unknown:
      return {{"state", "unknown"}};
    case UpdateState::Kind::Unavailable:
      return {{"state", "unavailable"}, {"reason", state.reason}};
  }
  return {{"state", "unknown"}};
}

UpdateState current_update_state() {
  auto release = pending_update();
  if (!release) return UpdateState::unknown();
  return UpdateState::available(release->version, release->notes, release->date);
}

}  // namespace borvix::app
