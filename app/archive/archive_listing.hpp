#pragma once
// The archive list of the main window: one short entry per stored
// conversation, newest first, optionally narrowed by a search text.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/archive/archive_format.hpp"
#include "app/ask/follow_up_allowance.hpp"

namespace borvix::app {

struct Summary {
  std::string id;
  std::uint64_t created_ms = 0;
  std::uint64_t updated_ms = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::string tier;  // "Best" or "Fast"
  std::uint64_t turns = 0;
  std::uint64_t asks_left = 0;
  std::string title;
  std::optional<std::string> excerpt;
  friend bool operator==(const Summary&, const Summary&) = default;
};
nlohmann::json to_json(const Summary& summary);

// Every readable conversation of the folder, as (id, record); other entries
// are passed over and left on disk. Pictures are not looked at.
std::vector<std::pair<std::string, Thread>> walk_archive(const std::filesystem::path& dir);

// The entry for one conversation; none when `search` is set and the
// conversation does not mention it. `now` in Unix seconds.
std::optional<Summary> build_archive_entry(const std::string& id, const Thread& thread,
                                           const std::optional<std::string>& search, const FollowUpAllowance& allowance,
                                           std::uint64_t now);

// The list for a folder; `query` is trimmed, and blank means no search.
std::vector<Summary> list_archive(const std::filesystem::path& dir, const std::optional<std::string>& query,
                                  const FollowUpAllowance& allowance, std::uint64_t now);

// The command's answer: the archive folder's list with the allowance held now;
// an empty array when there is no archive folder. Never fails.
nlohmann::json archive_list(const std::optional<std::string>& query);

}  // namespace borvix::app
