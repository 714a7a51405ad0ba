#pragma once
// Failures are values: every fallible operation returns a Result. Each module's
// error is an enum class with one message per variant, reached through
// `message(e)` found by argument-dependent lookup.
#include <string>
#include <tl/expected.hpp>

namespace borvix {

template <class T, class E>
using Result = tl::expected<T, E>;

// Texts the pages show as they stand, and the "doing x: {}" chains of the
// outer layers, travel as plain strings.
template <class T>
using TextResult = tl::expected<T, std::string>;

using tl::make_unexpected;
using tl::unexpected;

inline tl::unexpected<std::string> fail(std::string text) { return tl::unexpected<std::string>(std::move(text)); }

}  // namespace borvix
