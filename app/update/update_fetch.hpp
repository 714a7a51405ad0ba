#pragma once
// The updater's HTTP side, on libcurl: address checks, the manifest fetched
// whole, and the package streamed piece by piece. Everything must be HTTPS,
// redirects included; a development build (API base on loopback) may also
// reach its stand-in service on this machine over plain HTTP.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "borvix/common/result.hpp"

namespace borvix::app {

enum class FetchError { NotAUrl, Insecure, Transfer, Status, TooLarge, Stopped };

std::string_view fetch_error_message(FetchError error);

struct FetchFailure {
  FetchError error;
  std::string detail;  // the library's or the server's words; may be empty
  std::string text() const;
};

// Checks that `text` is an absolute URL; the failure's detail is the parser's text.
Result<void, FetchFailure> check_absolute_url(std::string_view text);
// Whether plain HTTP to a loopback host is allowed: only in development builds.
enum class LoopbackHttp { Refused, Allowed };

// Absolute, and HTTPS (or HTTP to a loopback address when allowed).
Result<void, FetchFailure> check_update_url(std::string_view text, LoopbackHttp loopback);

struct FetchLimits {
  std::chrono::milliseconds connect_timeout{5000};
  // The whole transfer, for small documents; zero: none (downloads use the stall limit).
  std::chrono::milliseconds total_timeout{30000};
  std::chrono::seconds stall{30};  // fewer than one byte a second for this long ends the transfer
  std::uint64_t max_bytes = 1u << 20;
};

// GETs a small document whole.
Result<std::string, FetchFailure> fetch_document(std::string_view url, const FetchLimits& limits,
                                                 LoopbackHttp loopback);

// GETs a body piece by piece: `on_piece` gets each piece with the reply's
// Content-Length when it gave one; returning false stops the transfer.
using PieceSink = std::function<bool(std::span<const std::uint8_t> piece, std::optional<std::uint64_t> total)>;
Result<void, FetchFailure> fetch_streamed(std::string_view url, const FetchLimits& limits, LoopbackHttp loopback,
                                          const PieceSink& on_piece);

}  // namespace borvix::app
