/*
 * Defines how an archived conversation is named, stored and read back: a folder named by its id,
 * holding thread.json and one picture. serialize_thread writes the record by hand in a fixed
 * layout, and parse_thread accepts that object or an array of the same values in the same order.
 * load_archived ties the reading side together, from folder and id through record to picture.
 * Before the archive is used, archive_dir takes other users' access away, which
 * tighten_stored_data also does without creating anything.
 */
#include "app/archive/archive_format.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "app/core/private_folder.hpp"
#include "app/core/settings_store.hpp"
#include "borvix/common/json.hpp"
#include "borvix/common/log.hpp"
#include "borvix/common/own_folder.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace fs = std::filesystem;
using borvix::json::Json;

std::string_view message(ThreadReadError e) {
  switch (e) {
    case ThreadReadError::Missing: return "the conversation has no record";
    case ThreadReadError::Unreadable: return "the conversation's record could not be read";
    case ThreadReadError::Malformed: return "the conversation's record is not in the archive's format";
    case ThreadReadError::NewerFormat: return "the conversation was archived by a newer version of Borvix";
  }
  return "the conversation's record could not be read";
}

namespace {

// Group and other access taken from everything under `dir`; symbolic links
// are left alone. The first refusal, if any.
std::error_code tighten_contents(const fs::path& dir) {
  // first keeps the earliest refusal while the walk goes on to the remaining entries; ec belongs
  // to the iterator, and an error there ends the loop.
  std::error_code first, ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code status_ec;
    if (it->is_symlink(status_ec) || status_ec) continue;
    auto e = tighten_to_owner(it->path());
    // A file that vanished during the walk needs no tightening, so its absence is not counted as a
    // refusal.
    if (e && e != std::errc::no_such_file_or_directory && !first) first = e;
  }
  return first ? first : ec;
}

// An archive an earlier version left open to other users: its conversations
// are closed first and the folder last, so a pass cut short is taken up again
// the next time. An archive already private is not walked.
std::error_code close_open_archive(const fs::path& dir) {
  // The mode bits decide whether to walk: 0755 & 077 leaves 055, so the contents are visited,
  // while 0700 & 077 is 0 and returns at once. A folder that does not exist yet also returns
  // without an error.
  struct stat st {};
  // Another user's folder is refused where the archive is opened, not walked here.
  if (::stat(dir.c_str(), &st) != 0 || !is_own_folder(st) || (st.st_mode & 077) == 0) return {};
  auto inner = tighten_contents(dir);
  auto outer = tighten_to_owner(dir);
  return inner ? inner : outer;
}

}  // namespace

std::optional<fs::path> archive_dir() {
  auto data = data_dir();
  if (!data || !make_private_dir(*data)) return std::nullopt;
  // close_open_archive has to run before make_private_dir: once the folder itself is private, its
  // mode no longer shows that the contents may still be open, and they would not be walked.
  fs::path dir = *data / "archive";
  (void)close_open_archive(dir);
  if (!make_private_dir(dir)) return std::nullopt;
  return dir;
}

void tighten_stored_data() {
  auto data = data_dir();
  std::error_code ec;
  // Nothing is created here: a missing data folder, or one that refuse_foreign_folder turns down,
  // ends the pass silently. Later failures are only logged.
  if (!data || !fs::is_directory(*data, ec) || refuse_foreign_folder(*data)) return;
  if (auto e = tighten_to_owner(*data)) logf("could not make {} private: {}", data->string(), e.message());
  const fs::path archive = *data / "archive";
  if (auto e = close_open_archive(archive)) logf("could not make {} private: {}", archive.string(), e.message());
}

// The form is sixteen decimal digits, a hyphen and four lowercase hex digits, as in
// "0001700000000000-0a3f". Neither a slash nor a dot can pass, so an accepted id joined to the
// archive folder names a direct child of it.
bool is_archive_id(std::string_view id) {
  if (id.size() != 21 || id[16] != '-') return false;
  for (std::size_t i = 0; i < 16; ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
  }
  for (std::size_t i = 17; i < 21; ++i) {
    char c = id[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string new_archive_id(std::uint64_t created_ms) {
  // Sixteen digits hold every time until the year 318857; later ones are capped
  // so the id keeps its form.
  created_ms = std::min<std::uint64_t>(created_ms, 9'999'999'999'999'999ULL);
  // The bytes start at zero, so if sodium cannot be initialised the id still has its form, ending
  // in "0000". sodium_init returns 1 when it has already run, which is why the test is >= 0.
  std::array<unsigned char, 2> random{};
  if (sodium_init() >= 0) randombytes_buf(random.data(), random.size());
  // For 1700000000000 ms and the bytes 0a and 3f this gives "0001700000000000-0a3f". The zero
  // padding makes the order of ids as text follow their creation times.
  return fmt::format("{:016}-{:02x}{:02x}", created_ms, random[0], random[1]);
}

// The name follows from the format stored in the record, so a reader must have the record before
// it can find the picture.
std::string_view picture_file_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "capture.png";
    case ImageFormat::Jpeg: return "capture.jpg";
    case ImageFormat::Webp: return "capture.webp";
  }
  return "capture.webp";
}

std::string_view picture_media_type(ImageFormat format) { return client::image_format_content_type(format); }

// ---- writing ----

void write_json_string(std::string& out, std::string_view text) {
  // Declared outside the branch because text may be a view into it for the rest of the function.
  std::string valid;
  if (!text::is_valid_utf8(text)) {
    valid = text::from_u32(text::to_u32(text));
    text = valid;
  }
  out.push_back('"');
  for (char ch : text) {
    // Unsigned, because where char is signed the bytes of a multi-byte UTF-8 character would be
    // negative and fall into the control range below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          // Control bytes without a short escape take the long one: 0x1b is written as a backslash
          // followed by "u001b".
          out += fmt::format("\\u00{:02x}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

namespace {

struct Member {
  // Only a view, so the key's text must outlive the member; the callers here use string literals.
  std::string_view key;
  std::string value;  // already written, at the member's indentation
};

// The caller places the opening brace, so only the members and the closing brace are padded. With
// indent 4, members start at column 6 and the brace closes at column 4.
void write_object(std::string& out, const std::vector<Member>& members, int indent) {
  std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  out += "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += pad;
    write_json_string(out, members[i].key);
    out += ": ";
    out += members[i].value;
    if (i + 1 < members.size()) out += ',';
    out += '\n';
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += '}';
}

std::string json_quoted(std::string_view s) {
  std::string out;
  write_json_string(out, s);
  return out;
}

std::string write_turns(const std::vector<Turn>& turns) {
  // The fixed padding in this function assumes the array is a member of the top-level object,
  // whose members sit at two spaces.
  if (turns.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < turns.size(); ++i) {
    const Turn& t = turns[i];
    std::vector<Member> members;
    // An absent question or signature leaves its key out; read_turn_object would take a null the
    // same way.
    if (t.question) members.push_back(Member{"question", json_quoted(*t.question)});
    members.push_back(Member{"answer", json_quoted(t.answer)});
    if (t.signature) members.push_back(Member{"signature", json_quoted(*t.signature)});
    out += "    ";
    write_object(out, members, 4);
    if (i + 1 < turns.size()) out += ',';
    out += '\n';
  }
  out += "  ]";
  return out;
}

}  // namespace

// The order of the members is also the order of positions in the array form that fields_of reads,
// with the optional signed_as last in both.
std::string serialize_thread(const Thread& thread) {
  std::vector<Member> members = {
      {"version", std::to_string(thread.version)},
      {"created_ms", std::to_string(thread.created_ms)},
      {"updated_ms", std::to_string(thread.updated_ms)},
      {"tier", json_quoted(model_choice_name(thread.tier))},
      {"format", json_quoted(client::image_format_name(thread.format))},
      {"width", std::to_string(thread.width)},
      {"height", std::to_string(thread.height)},
      {"bytes", std::to_string(thread.bytes)},
      {"turns", write_turns(thread.turns)},
  };
  if (thread.signed_as) members.push_back(Member{"signed_as", json_quoted(*thread.signed_as)});
  std::string out;
  write_object(out, members, 0);
  return out;
}

// ---- reading ----

namespace {

std::optional<std::uint32_t> read_u32(const Json& v) {
  auto n = json::as_u64(v);
  // Checked before the cast, which would otherwise wrap: 4294967296 would turn into 0.
  if (!n || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Absent and null both mean absent; a string is present; anything else fails.
bool read_optional_text(const Json* v, std::optional<std::string>& out) {
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

std::optional<Turn> read_turn_object(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  Turn turn;
  auto answer = v.find("answer");
  // The answer is the one member a turn must have; an empty string will do, and unknown keys are
  // ignored.
  if (answer == v.end() || !answer->is_string()) return std::nullopt;
  turn.answer = answer->get<std::string>();
  auto q = v.find("question");
  if (!read_optional_text(q == v.end() ? nullptr : &*q, turn.question)) return std::nullopt;
  auto s = v.find("signature");
  if (!read_optional_text(s == v.end() ? nullptr : &*s, turn.signature)) return std::nullopt;
  return turn;
}

// The ten values in stored order, from either form; nullptr for a missing one.
struct Fields {
  // These point into the parsed document, so they hold only while that document is alive and
  // unchanged.
  const Json* version = nullptr;
  const Json* created_ms = nullptr;
  const Json* updated_ms = nullptr;
  const Json* tier = nullptr;
  const Json* format = nullptr;
  const Json* width = nullptr;
  const Json* height = nullptr;
  const Json* bytes = nullptr;
  const Json* turns = nullptr;
  const Json* signed_as = nullptr;
};

std::optional<Fields> fields_of(const Json& root) {
  Fields f;
  if (root.is_object()) {
    // A missing key becomes nullptr, leaving it to parse_thread to decide which fields are
    // required.
    auto get = [&](const char* key) -> const Json* {
      auto it = root.find(key);
      return it == root.end() ? nullptr : &*it;
    };
    f.version = get("version");
    f.created_ms = get("created_ms");
    f.updated_ms = get("updated_ms");
    f.tier = get("tier");
    f.format = get("format");
    f.width = get("width");
    f.height = get("height");
    f.bytes = get("bytes");
    f.turns = get("turns");
    f.signed_as = get("signed_as");
    return f;
  }
  if (root.is_array()) {
    // Position is the only guide in an array, so the length must be exact: nine values without
    // signed_as, ten with it.
    if (root.size() < 9 || root.size() > 10) return std::nullopt;
    const Json* slots[] = {&root[0], &root[1], &root[2], &root[3], &root[4],
                           &root[5], &root[6], &root[7], &root[8]};
    f.version = slots[0];
    f.created_ms = slots[1];
    f.updated_ms = slots[2];
    f.tier = slots[3];
    f.format = slots[4];
    f.width = slots[5];
    f.height = slots[6];
    f.bytes = slots[7];
    f.turns = slots[8];
    if (root.size() == 10) f.signed_as = &root[9];
    return f;
  }
  return std::nullopt;
}

}  // namespace

// Reads in stages: strict JSON, the fields from either form, the version, then types and ranges.
// One bad value rejects the whole record, so a caller never receives a partly filled Thread.
Result<Thread, ThreadReadError> parse_thread(std::string_view text) {
  auto root = json::read_strict(text);
  if (!root) return make_unexpected(ThreadReadError::Malformed);
  auto fields = fields_of(*root);
  if (!fields) return make_unexpected(ThreadReadError::Malformed);
  const Fields& f = *fields;

  // A later format may change any other field; its version alone decides.
  if (f.version) {
    // Compared at 64 bits, before read_u32, so a version too large for 32 bits still counts as
    // newer and not as malformed. A version that is no number falls through and is rejected below.
    if (auto v = json::as_u64(*f.version); v && *v > kThreadVersion) return make_unexpected(ThreadReadError::NewerFormat);
  }
  if (!f.version || !f.created_ms || !f.updated_ms || !f.tier || !f.format || !f.width || !f.height || !f.bytes ||
      !f.turns) {
    return make_unexpected(ThreadReadError::Malformed);
  }
  Thread t;
  auto version = read_u32(*f.version);
  auto width = read_u32(*f.width);
  auto height = read_u32(*f.height);
  auto created = json::as_u64(*f.created_ms);
  auto updated = json::as_u64(*f.updated_ms);
  auto bytes = json::as_u64(*f.bytes);
  if (!version || !width || !height || !created || !updated || !bytes) return make_unexpected(ThreadReadError::Malformed);
  // The types are settled here because the get_ref calls and the loop over turns below rely on
  // them.
  if (!f.tier->is_string() || !f.format->is_string() || !f.turns->is_array()) {
    return make_unexpected(ThreadReadError::Malformed);
  }
  auto tier = model_choice_from_name(f.tier->get_ref<const std::string&>());
  auto format = client::image_format_from_name(f.format->get_ref<const std::string&>());
  if (!tier || !format) return make_unexpected(ThreadReadError::Malformed);
  // An empty array is accepted and gives a thread without turns.
  for (const Json& element : *f.turns) {
    auto turn = read_turn_object(element);
    if (!turn) return make_unexpected(ThreadReadError::Malformed);
    t.turns.push_back(std::move(*turn));
  }
  if (!read_optional_text(f.signed_as, t.signed_as)) return make_unexpected(ThreadReadError::Malformed);
  // Higher versions have already left as NewerFormat, so this turns away the lower ones.
  if (*version != kThreadVersion) return make_unexpected(ThreadReadError::Malformed);
  t.version = *version;
  t.created_ms = *created;
  t.updated_ms = *updated;
  t.tier = *tier;
  t.format = *format;
  t.width = *width;
  t.height = *height;
  t.bytes = *bytes;
  return t;
}

namespace {
// The whole file; Missing when there is none, Unreadable on another failure.
Result<std::string, ThreadReadError> read_whole(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    // A missing file, or a parent that is not a directory, counts as Missing; another error, such
    // as denied permission, is Unreadable.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return make_unexpected(ThreadReadError::Unreadable);
    }
    return make_unexpected(ThreadReadError::Missing);
  }
  // Tested before opening, since opening a named pipe for reading could block until something
  // writes to it.
  if (!fs::is_regular_file(status)) return make_unexpected(ThreadReadError::Malformed);
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_unexpected(ThreadReadError::Unreadable);
  std::ostringstream buffer;
  // An empty file sets a fail bit on buffer, which is not tested, so it comes back as an empty
  // string and not as an error.
  buffer << in.rdbuf();
  if (in.bad()) return make_unexpected(ThreadReadError::Unreadable);
  return std::move(buffer).str();
}
}  // namespace

Result<Thread, ThreadReadError> read_thread_file(const fs::path& folder) {
  auto text = read_whole(folder / "thread.json");
  if (!text) return make_unexpected(text.error());
  return parse_thread(*text);
}

// For callers that need only the thread or nothing; read_thread_file keeps the reason for a
// failure.
std::optional<Thread> read_archived_thread(const fs::path& folder) {
  auto t = read_thread_file(folder);
  if (!t) return std::nullopt;
  return std::move(*t);
}

std::optional<ArchivedConversation> load_archived(std::string_view id) {
  auto dir = archive_dir();
  // The id is checked before it becomes part of a path.
  if (!dir || !is_archive_id(id)) return std::nullopt;
  fs::path folder = *dir / std::string(id);
  auto thread = read_archived_thread(folder);
  if (!thread) return std::nullopt;
  // The record comes first because its format names the picture file. If either one cannot be
  // read, the conversation is not returned at all.
  auto picture = read_whole(folder / std::string(picture_file_name(thread->format)));
  if (!picture) return std::nullopt;
  return ArchivedConversation{std::move(*thread), std::move(*picture)};
}

}  // namespace borvix::app
