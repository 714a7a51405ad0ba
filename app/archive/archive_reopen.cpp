/*
 * Loads a stored conversation and either makes it the open one or returns its picture as a data
 * URL. Reopening reads the record, confirms that it still exists, builds the panel's payload and
 * the live conversation from it, and swaps that in for the one now open. Only after the swap is
 * the replaced conversation passed on for archiving and the panel told what to show.
 */
#include "app/archive/archive_reopen.hpp"

#include <utility>

#include "app/archive/archive_remove.hpp"
#include "app/archive/archive_writer.hpp"
#include "app/core/main_thread_closures.hpp"
#include "borvix/common/numeric.hpp"

namespace borvix::app {

std::string_view message(ArchiveOpenError e) {
  switch (e) {
    case ArchiveOpenError::NotInArchive:
      return "That chat is no longer in the archive.";
  }
  return "That chat is no longer in the archive.";
}

std::string_view message(ArchivePictureError e) {
  switch (e) {
    case ArchivePictureError::Gone:
      return "that capture is no longer here";
  }
  return "that capture is no longer here";
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char because a byte above 0x7F in a signed char would sign-extend and
  // overwrite the bits of its neighbours.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, read off as four 6-bit indexes: 01 02 03 gives 0, 16, 8,
    // 3, which is "AQID".
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One or two bytes are left over and the missing ones count as zero bits. One byte gives two
  // characters and "==", so 01 becomes "AQ=="; two give three characters and "=".
  if (rest > 0) {
    std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// A turn without a question or signature lacks that key instead of carrying null. The size is cut
// to whole KiB, so 1536 bytes show as 1.
nlohmann::json restored_payload(const Thread& thread, const FollowUpAllowance& allowance, std::uint64_t now) {
  auto asks = asks_left_payload(thread.turns.size(), allowance, now);
  auto turns = nlohmann::json::array();
  for (const auto& t : thread.turns) {
    nlohmann::json turn{{"answer", t.answer}};
    if (t.question) turn["question"] = *t.question;
    if (t.signature) turn["signature"] = *t.signature;
    turns.push_back(std::move(turn));
  }
  const bool best = thread.tier == ModelChoice::Best;
  return nlohmann::json{
      {"asksLeft", asks.at("asksLeft")}, {"createdMs", thread.created_ms}, {"credits", best ? 20 : 1},
      {"height", thread.height},         {"kib", thread.bytes / 1024},     {"limitedBy", asks.at("limitedBy")},
      {"tier", best ? "Best" : "Fast"},  {"turns", std::move(turns)},      {"width", thread.width},
  };
}

// Takes the record by value so that the picture and turns can be moved out, not copied.
LiveConversation reopened_conversation(std::string archive_id, ArchivedConversation archived,
                                       std::uint64_t conversation_id) {
  Thread& t = archived.thread;
  LiveConversation c;
  c.capture.picture = std::move(archived.picture);
  c.capture.content = AskContent{t.width, t.height, t.format};
  c.capture.model = t.tier;
  c.turns = std::move(t.turns);
  c.thread_id = std::move(t.signed_as);
  c.archive_id = std::move(archive_id);
  c.id = conversation_id;
  c.created_ms = t.created_ms;
  c.in_flight = false;
  return c;
}

Result<void, ArchiveOpenError> archive_open(shell::AppHandle& app, std::string_view id) {
  bool already_open = with_live_conversation(
      [&](std::optional<LiveConversation>& c) { return c && c->archive_id && *c->archive_id == id; });
  // Returns before anything is loaded or swapped, so the open conversation keeps turns that the
  // stored record may not have yet.
  if (already_open) {
    (void)post_reveal_panel(app);
    return {};
  }

  auto archived = load_archived(id);
  // The second check must follow the load: it fails if the record was deleted in between, and
  // otherwise clears an earlier removed mark, which would make the check after the swap take the
  // id away again.
  if (!archived || !archive_record_reopened(id)) return tl::unexpected(ArchiveOpenError::NotInArchive);
  // Built first, because the next statement moves the turns out of the record.
  auto payload = restored_payload(archived->thread, follow_up_allowance(), unix_millis_now() / 1000);
  auto reopened = reopened_conversation(std::string(id), std::move(*archived), next_conversation_id());

  auto previous = with_live_conversation([&](std::optional<LiveConversation>& c) {
    std::optional<LiveConversation> out = std::move(c);
    c = std::move(reopened);
    return out;
  });
  // A deletion that ended before it became the open conversation found
  // nothing to mark: marked here, so it is not written back and a new
  // question makes it a new record.
  if (archive_id_removed(id)) forget_live_archive_id(std::string(id));
  // The reopened conversation is the open one now, so pruning spares it.
  if (previous) (void)archive_conversation(app, std::move(previous));

  (void)post_show_restored_conversation(app, std::move(payload));
  return {};
}

Result<std::string, ArchivePictureError> archive_picture(std::string_view id) {
  // The whole record is needed, as the media type comes from its format field and not from the
  // picture's bytes.
  auto archived = load_archived(id);
  if (!archived) return tl::unexpected(ArchivePictureError::Gone);
  std::string url = "data:";
  url += picture_media_type(archived->thread.format);
  url += ";base64,";
  url += base64_encode(archived->picture);
  return url;
}

}  // namespace borvix::app
