/*
 * Builds the archive list as JSON, reading the folder afresh on each call. The records found on
 * disk are ordered by id and last update, then turned one by one into summaries; with a search
 * text set, a record whose title and turns do not contain it is dropped. Only the outermost
 * function looks up the archive folder, the allowance and the clock, and the steps below it take
 * them as arguments.
 */
#include "app/archive/archive_listing.hpp"

#include <system_error>
#include <unordered_map>

#include "app/archive/archive_text.hpp"
#include "app/archive/archive_writer.hpp"
#include "borvix/common/numeric.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace fs = std::filesystem;

nlohmann::json to_json(const Summary& s) {
  return nlohmann::json{
      {"id", s.id},
      {"created_ms", s.created_ms},
      {"updated_ms", s.updated_ms},
      {"width", s.width},
      {"height", s.height},
      {"bytes", s.bytes},
      {"tier", s.tier},
      {"turns", s.turns},
      {"asks_left", s.asks_left},
      {"title", s.title},
      {"excerpt", s.excerpt ? nlohmann::json(*s.excerpt) : nlohmann::json(nullptr)},
  };
}

std::vector<std::pair<std::string, Thread>> walk_archive(const fs::path& dir) {
  std::vector<std::pair<std::string, Thread>> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return found;
  // A folder that fails partway ends the walk, and the records read up to then are still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_archive_id(name)) continue;
    if (auto thread = read_archived_thread(it->path())) found.emplace_back(std::move(name), std::move(*thread));
  }
  return found;
}

std::optional<Summary> build_archive_entry(const std::string& id, const Thread& thread,
                                           const std::optional<std::string>& search, const FollowUpAllowance& allowance,
                                           std::uint64_t now) {
  Summary s;
  s.id = id;
  s.created_ms = thread.created_ms;
  s.updated_ms = thread.updated_ms;
  s.width = thread.width;
  s.height = thread.height;
  s.bytes = thread.bytes;
  s.tier = thread.tier == ModelChoice::Best ? "Best" : "Fast";
  s.turns = thread.turns.size();
  s.title = thread.turns.empty() ? std::string() : archive_title(thread.turns.front().answer);

  // A hit in the title leaves the excerpt unset. Otherwise the turns are tried in order, each
  // question before its answer, and the first hit supplies the excerpt; with no hit the
  // conversation is left out of the list.
  if (search) {
    if (!find_ignoring_case(s.title, *search)) {
      for (const auto& turn : thread.turns) {
        if (turn.question) s.excerpt = excerpt_around(*turn.question, *search);
        if (!s.excerpt) s.excerpt = excerpt_around(turn.answer, *search);
        if (s.excerpt) break;
      }
      if (!s.excerpt) return std::nullopt;
    }
  }

  auto payload = asks_left_payload(s.turns, allowance, now);
  s.asks_left = payload.value("asksLeft", std::uint64_t{0});
  return s;
}

std::vector<Summary> list_archive(const fs::path& dir, const std::optional<std::string>& query,
                                  const FollowUpAllowance& allowance, std::uint64_t now) {
  auto records = walk_archive(dir);
  std::vector<std::pair<std::string, std::uint64_t>> order;
  order.reserve(records.size());
  for (const auto& [id, thread] : records) order.emplace_back(id, thread.updated_ms);
  auto ids = sort_archive_ids(std::move(order));

  std::optional<std::string> search;
  if (query) {
    std::string trimmed = text::trim_copy(*query);
    if (!trimmed.empty()) search = std::move(trimmed);
  }

  // Points into records, which must stay unchanged until the loop below is done. The sort was
  // given copies of the ids and times, so it moved no record.
  std::unordered_map<std::string, const Thread*> by_id;
  by_id.reserve(records.size());
  for (const auto& [id, thread] : records) by_id.emplace(id, &thread);

  std::vector<Summary> list;
  list.reserve(ids.size());
  for (const auto& id : ids) {
    // at() throws on an unknown id, so the sorted ids must all come from records.
    if (auto entry = build_archive_entry(id, *by_id.at(id), search, allowance, now)) list.push_back(std::move(*entry));
  }
  return list;
}

nlohmann::json archive_list(const std::optional<std::string>& query) {
  auto out = nlohmann::json::array();
  auto dir = archive_dir();
  if (!dir) return out;
  auto allowance = follow_up_allowance();
  // The allowance is reckoned in Unix seconds: 1700000000999 ms becomes 1700000000.
  std::uint64_t now = unix_millis_now() / 1000;
  for (const auto& entry : list_archive(*dir, query, allowance, now)) out.push_back(to_json(entry));
  return out;
}

}  // namespace borvix::app
