#pragma once
// UTF-8 and Unicode text helpers. Counting and slicing are by Unicode scalar
// value, as the pages and the service count characters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borvix::text {

bool is_valid_utf8(std::string_view s);
// Unicode White_Space property.
bool is_white_space(char32_t c);
// Trims Unicode White_Space at both ends. Invalid UTF-8 is left as it is.
std::string_view trim(std::string_view s);
std::string trim_copy(std::string_view s);

// Decodes one scalar at `pos`, advancing it; nullopt on invalid UTF-8.
std::optional<char32_t> decode_next(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
std::u32string to_u32(std::string_view s);  // invalid bytes become U+FFFD
std::string from_u32(std::u32string_view s);

std::size_t count_scalars(std::string_view s);
// The scalars [start, start + count), clamped to the text.
std::string slice_scalars(std::string_view s, std::size_t start, std::size_t count = std::string::npos);
// Byte offset of scalar `index` (the size when past the end).
std::size_t byte_offset_of_scalar(std::string_view s, std::size_t index);

// Full Unicode lower-case mapping (for search), through ICU.
std::string to_lower_full(std::string_view s);
bool equals_ascii_ci(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);

}  // namespace borvix::text
