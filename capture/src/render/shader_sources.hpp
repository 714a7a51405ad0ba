#pragma once
// The overlay's two GLSL 3.30 programs, carried as text and compiled when the
// renderer is built. Their uniform blocks match uniforms.hpp and
// text_uniforms.hpp member for member.
#include <string_view>

namespace borvix::capture::render {

extern const std::string_view BACKDROP_VERTEX_SHADER;
extern const std::string_view BACKDROP_FRAGMENT_SHADER;
extern const std::string_view TEXT_VERTEX_SHADER;
extern const std::string_view TEXT_FRAGMENT_SHADER;

}  // namespace borvix::capture::render
