#pragma once
// A bug report leaves as a prepared mail to the support address, or as the
// same text for the user to copy. It is composed in one place, so the copied
// text is the mailed text byte for byte unless the mail had to be shortened.
// It never carries a capture, the token, the user's address or a log.
#include <cstddef>
#include <string>
#include <string_view>

namespace borvix::app {

inline constexpr std::size_t kReportDescriptionLimit = 4000;  // characters
inline constexpr std::size_t kMailtoLimit = 2000;             // characters of the encoded link
inline constexpr const char* kNoDescription = "(no description given)";
inline constexpr const char* kMailTruncationNote =
    "\n\n[Truncated to fit this mail. Press Copy report to send the whole description.]";

// Byte by byte over UTF-8: A-Z a-z 0-9 - . _ ~ kept, every other byte %XX.
std::string percent_encode(std::string_view text);
// The length `percent_encode` would give, without encoding.
std::size_t encoded_length(std::string_view text);

// "Borvix bug report (v{version})".
std::string report_subject();

// The description part (trimmed, limited, or the placeholder) and the
// diagnostics tail; with `for_mail` the description part is shortened, at a
// character boundary, so the link to `support_address` fits kMailtoLimit.
std::string compose_report(std::string_view description, std::string_view diagnostics, bool for_mail,
                           std::string_view support_address);

// "mailto:{address}?subject={subject}&body={report}", all three encoded.
std::string report_mailto_link(std::string_view description, std::string_view diagnostics,
                               std::string_view support_address);

// The subject, a blank line, then the report as copied.
std::string report_copy_text(std::string_view description, std::string_view diagnostics);

}  // namespace borvix::app
