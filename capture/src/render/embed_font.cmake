# Generates a source file carrying the overlay font as a byte array, so the
# font is never read from disk at run time. Regenerated when the font changes.
set(_font "${CMAKE_SOURCE_DIR}/assets/FiraSans-Regular.ttf")
set(BORVIX_FONT_SOURCE "${CMAKE_BINARY_DIR}/generated/overlay_font_data.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_font}")
file(READ "${_font}" _hex HEX)
string(LENGTH "${_hex}" _hex_len)
math(EXPR _size "${_hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(CONFIGURE OUTPUT "${BORVIX_FONT_SOURCE}.tmp" CONTENT
"// Generated from assets/FiraSans-Regular.ttf; do not edit.
#include <cstddef>
#include <cstdint>
namespace borvix::capture::render {
extern const std::uint8_t OVERLAY_FONT_DATA[];
extern const std::size_t OVERLAY_FONT_SIZE;
alignas(4) const std::uint8_t OVERLAY_FONT_DATA[] = {${_bytes}};
const std::size_t OVERLAY_FONT_SIZE = ${_size};
}
" @ONLY)
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${BORVIX_FONT_SOURCE}.tmp" "${BORVIX_FONT_SOURCE}")
