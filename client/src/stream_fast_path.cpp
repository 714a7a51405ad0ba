#include "stream_fast_path.hpp"

#include <cstdint>
#include <cstring>

namespace borvix::client::detail {

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Eight ASCII bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy because p may not be aligned for a 64-bit read. The mask tests the top bit of all
      // eight bytes at once, so byte order does not matter.
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t cp;
    // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character, so none
    // of them may lead.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The character needs extra + 1 bytes; this keeps the loop below from reading past the end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    p += extra + 1;
  }
  return true;
}

namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool read_u16(std::string_view s, std::size_t at, std::uint32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int h = hex(s[at + i]);
    if (h < 0) return false;
    out = out << 4 | std::uint32_t(h);
  }
  return true;
}

void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}
}  // namespace

// None means only that the event is not in this form or its text does not decode, not that it is
// invalid JSON. Bytes from 0x80 up are copied unchecked, so the result is valid UTF-8 only if the
// event is.
std::optional<std::string> read_plain_delta(std::string_view event) {
  constexpr std::string_view head = R"({"type":"delta","text":")";
  constexpr std::string_view tail = R"("})";
  // The size test stops head and tail from sharing a quote: {"type":"delta","text":"} matches both
  // at 25 bytes, one short of their 26, and the body length would wrap.
  if (event.size() < head.size() + tail.size() || !event.starts_with(head) || !event.ends_with(tail)) {
    return std::nullopt;
  }
  const std::string_view body = event.substr(head.size(), event.size() - head.size() - tail.size());
  std::string out;
  // Enough for the whole result, since no escape decodes to more bytes than it takes up.
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    // Copy the plain run up to the next quote, backslash or control byte.
    std::size_t j = i;
    while (j < body.size()) {
      const unsigned char c = static_cast<unsigned char>(body[j]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++j;
    }
    out.append(body.data() + i, j - i);
    i = j;
    if (i == body.size()) break;
    // A bare quote also shows that more fields follow the text. A backslash at the very end means
    // the closing quote was escaped, so the string is not finished.
    if (body[i] != '\\' || i + 1 >= body.size()) return std::nullopt;  // a bare quote or control byte
    const char e = body[i + 1];
    i += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t c;
        if (!read_u16(body, i, c)) return std::nullopt;
        i += 4;
        if (c >= 0xD800 && c <= 0xDBFF) {
          std::uint32_t low;
          if (i + 6 > body.size() || body[i] != '\\' || body[i + 1] != 'u' || !read_u16(body, i + 2, low) ||
              low < 0xDC00 || low > 0xDFFF) {
            return std::nullopt;
          }
          i += 6;
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          // A low half with no high half before it has no code point.
          return std::nullopt;
        }
        append_code_point(out, c);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace borvix::client::detail
