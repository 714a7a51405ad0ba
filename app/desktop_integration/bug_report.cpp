/*
 * Composes a bug report as plain text for copying or as a mailto link. compose_report joins the
 * limited description with the diagnostics; the two callers add the subject, and the link is
 * percent-encoded as well. The mail limit is counted in encoded characters, so encoded_length and
 * percent_encode must both go by kept(). To fit the mail only the description is cut, not the
 * diagnostics.
 */
#include "app/desktop_integration/bug_report.hpp"

#include <fmt/format.h>

#include "borvix/build_settings.hpp"
#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

constexpr std::string_view kMailtoScheme = "mailto:";
constexpr std::string_view kSubjectKey = "?subject=";
constexpr std::string_view kBodyKey = "&body=";

// Plain byte ranges make the answer independent of the locale; bytes of 0x80 and above are not
// kept.
bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string description_part(std::string_view description) {
  const std::string_view trimmed = text::trim(description);
  if (trimmed.empty()) return kNoDescription;
  // The limit counts characters, not bytes, and the note comes on top of it: 4001 characters
  // become 4000 and the note.
  if (text::count_scalars(trimmed) <= kReportDescriptionLimit) return std::string(trimmed);
  return text::slice_scalars(trimmed, 0, kReportDescriptionLimit) +
         fmt::format("\n\n[description truncated at {} characters]", kReportDescriptionLimit);
}

std::string tail(std::string_view diagnostics) { return fmt::format("\n\n---\nDiagnostics\n\n{}\n", diagnostics); }

// The longest prefix whose encoded length is at most `budget`, ending on a
// character boundary (a byte that is not valid UTF-8 counts as one character).
std::string_view encoded_prefix(std::string_view s, std::size_t budget) {
  std::size_t pos = 0;
  std::size_t used = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    // A byte that does not decode still moves the position on by one, or the loop would never end.
    if (!text::decode_next(s, next)) next = pos + 1;
    // A character is taken whole or not at all. For "aéb" and a budget of 7, a costs 1 and the two
    // bytes of é cost 6, so b no longer fits and "aé" is returned.
    const std::size_t cost = encoded_length(s.substr(pos, next - pos));
    if (used + cost > budget) break;
    used += cost;
    pos = next;
  }
  return s.substr(0, pos);
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(encoded_length(text));
  for (unsigned char c : text) {
    if (kept(c)) out.push_back(static_cast<char>(c));
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::size_t encoded_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += kept(c) ? 1 : 3;
  return n;
}

std::string report_subject() { return fmt::format("Borvix bug report (v{})", build::version); }

std::string compose_report(std::string_view description, std::string_view diagnostics, bool for_mail,
                           std::string_view support_address) {
  std::string part = description_part(description);
  const std::string end = tail(diagnostics);
  if (!for_mail) return part + end;

  const std::size_t fixed = kMailtoScheme.size() + kSubjectKey.size() + kBodyKey.size() +
                            encoded_length(support_address) + encoded_length(report_subject());
  const std::size_t taken = fixed + encoded_length(end);
  // The sizes are unsigned, so they are compared first: 1400 taken leaves 600, while 2100 taken
  // gives 0 instead of wrapping round.
  const std::size_t budget = taken < kMailtoLimit ? kMailtoLimit - taken : 0;
  if (encoded_length(part) > budget) {
    // The note's own encoded length comes out of the budget. A description already cut at 4000
    // characters encodes to more than any budget here, so it is cut again and its earlier note
    // goes with the rest.
    const std::size_t note = encoded_length(kMailTruncationNote);
    part = std::string(encoded_prefix(part, budget > note ? budget - note : 0)) + kMailTruncationNote;
  }
  return part + end;
}

std::string report_mailto_link(std::string_view description, std::string_view diagnostics,
                               std::string_view support_address) {
  return fmt::format("{}{}{}{}{}{}", kMailtoScheme, percent_encode(support_address), kSubjectKey,
                     percent_encode(report_subject()), kBodyKey,
                     percent_encode(compose_report(description, diagnostics, true, support_address)));
}

std::string report_copy_text(std::string_view description, std::string_view diagnostics) {
  // The address only counts towards the mail limit, so an empty one does here.
  return report_subject() + "\n\n" + compose_report(description, diagnostics, false, {});
}

}  // namespace borvix::app
