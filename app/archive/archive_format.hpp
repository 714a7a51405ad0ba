#pragma once
// What the archive keeps on disk: one folder per conversation, named by its
// archive id, holding "thread.json" and the picture as it was sent. The
// writer's output is byte-exact; the reader is strict and tells a record it
// cannot read from one written by a newer version, which is never pruned.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ask/ask_input.hpp"
#include "borvix/common/result.hpp"

namespace borvix::app {

inline constexpr std::uint32_t kThreadVersion = 1;

struct Thread {
  std::uint32_t version = kThreadVersion;
  std::uint64_t created_ms = 0;
  std::uint64_t updated_ms = 0;
  ModelChoice tier = ModelChoice::Fast;
  ImageFormat format = ImageFormat::Webp;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t bytes = 0;
  std::vector<Turn> turns;
  std::optional<std::string> signed_as;
  friend bool operator==(const Thread&, const Thread&) = default;
};

// Why a record did not read.
enum class ThreadReadError {
  Missing,     // no "thread.json" (or no folder)
  Unreadable,  // the file exists but could not be read
  Malformed,   // not a record of this format
  NewerFormat, // a record of a later format version
};
std::string_view message(ThreadReadError e);

// The archive folder, $XDG_DATA_HOME/com.tellarbow.borvix/archive, created
// with its parents; none when it cannot be found or made. It and the data
// folder are the user's alone (0700), as is every conversation's folder and
// file: captured screens and answers are nobody else's to read.
std::optional<std::filesystem::path> archive_dir();
// At start: the data folder and an existing archive made private, with
// whatever an earlier version left open to other users; refusals are logged.
// Creates nothing.
void tighten_stored_data();

// 16 decimal digits, "-", 4 lower-case hexadecimal digits.
bool is_archive_id(std::string_view id);
// The start time zero-padded to 16 digits, "-", two random bytes in hex.
std::string new_archive_id(std::uint64_t created_ms);
// "capture.png", "capture.jpg", "capture.webp".
std::string_view picture_file_name(ImageFormat format);
std::string_view picture_media_type(ImageFormat format);

// "thread.json" as written: two-space indentation, no final newline.
std::string serialize_thread(const Thread& thread);
// Appends a JSON string with only '"', '\\' and control characters escaped.
// Invalid UTF-8 becomes U+FFFD so the record always reads back.
void write_json_string(std::string& out, std::string_view text);

// Parses the text of a record (object form, or the array form in key order).
Result<Thread, ThreadReadError> parse_thread(std::string_view text);
// Reads and parses "thread.json" in a conversation's folder.
Result<Thread, ThreadReadError> read_thread_file(const std::filesystem::path& folder);
// The same, answering none on any failure.
std::optional<Thread> read_archived_thread(const std::filesystem::path& folder);

struct ArchivedConversation {
  Thread thread;
  std::string picture;
};
// The record and picture of an id; none for a bad id or an unreadable record
// or picture.
std::optional<ArchivedConversation> load_archived(std::string_view id);

}  // namespace borvix::app
