/*
 * Works on UTF-8 text by Unicode scalar rather than by byte. Validation, trimming and conversion
 * to UTF-32 all rest on one strict decoder that moves a caller's position forward. Counting and
 * slicing instead look only at which bytes start a scalar, so their results match the decoder's on
 * valid text. Full lower-casing goes through ICU, while the ASCII helpers leave other bytes alone.
 */
#include "borvix/common/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace borvix::text {

// Returns nullopt both at the end and on malformed input, and moves pos only on success, so
// callers must check for the end themselves and step past bad bytes. For E2 82 AC the lead byte
// gives 2, then 0x82, then 0x20AC, the euro sign.
std::optional<char32_t> decode_next(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return std::nullopt;
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t cp;
  // C0 and C1 are left out because they could only begin overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is malformed.
  if (pos + len > s.size()) return std::nullopt;
  for (int i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!decode_next(s, pos)) return false;
  }
  return true;
}

// U+200B, the zero width space, lies just past the range below and does not count.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Does not check its argument: the output is valid UTF-8 only if c is a scalar value, not a
// surrogate or above U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Returns a view into the caller's text, so it must not outlive it. Malformed bytes stop the
// trimming at either end and are kept.
std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    auto c = decode_next(s, p);
    if (!c || !is_white_space(*c)) break;
    start = p;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    std::size_t p = b;
    auto c = decode_next(s, p);
    // The scalar must end exactly at end; otherwise stray continuation bytes follow it, and
    // cutting at b would drop them.
    if (!c || p != end || !is_white_space(*c)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::string trim_copy(std::string_view s) { return std::string(trim(s)); }

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // Each scalar takes at least one byte, so this is always enough.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (auto c = decode_next(s, pos)) {
      out.push_back(*c);
    } else {
      out.push_back(0xFFFD);
      // Skips a single byte, so a truncated E2 82 yields two replacement characters.
      ++pos;
    }
  }
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::size_t count_scalars(std::string_view s) {
  std::size_t n = 0;
  // Every byte except a continuation byte starts a scalar.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// An index at or past the scalar count gives the size of the text. In "aéb", index 2 gives byte 3,
// because é takes two bytes.
std::size_t byte_offset_of_scalar(std::string_view s, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == index) return i;
      ++seen;
    }
  }
  return s.size();
}

std::string slice_scalars(std::string_view s, std::size_t start, std::size_t count) {
  std::size_t b = byte_offset_of_scalar(s, start);
  if (b >= s.size()) return {};
  std::string_view rest = s.substr(b);
  if (count == std::string::npos) return std::string(rest);
  // The offset is relative to rest, and a count past the end takes all of it.
  return std::string(rest.substr(0, byte_offset_of_scalar(rest, count)));
}

std::string to_lower_full(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the machine's language settings. The byte
  // length may change.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  // Bytes of multi-byte scalars are all 0x80 or above, so they pass through unchanged.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return ascii_lower(a) == ascii_lower(b);
}

}  // namespace borvix::text
