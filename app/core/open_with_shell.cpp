/*
 * Turns a target into a URI and hands it to the installed opener, which is shared by all threads
 * under a mutex.
 */
#include "app/core/open_with_shell.hpp"

#include <fmt/format.h>

#include <mutex>

namespace borvix::app {

namespace {
std::mutex g_opener_mutex;
UriOpener g_opener;

bool keeps_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}
}  // namespace

void set_uri_opener(UriOpener opener) {
  std::lock_guard lock(g_opener_mutex);
  g_opener = std::move(opener);
}

std::string target_uri(const std::string& target) {
  if (target.empty() || target.front() != '/') return target;
  std::string uri = "file://";
  for (unsigned char c : target) {
    if (keeps_as_is(c)) uri.push_back(static_cast<char>(c));
    else uri += fmt::format("%{:02X}", c);
  }
  return uri;
}

TextResult<void> open_with_shell(const std::string& target) {
  // The opener is copied out so that it runs without the lock; a slow one then doesn't block
  // set_uri_opener.
  UriOpener opener;
  {
    std::lock_guard lock(g_opener_mutex);
    opener = g_opener;
  }
  if (!opener) return fail(fmt::format("could not open {}: the shell returned {}", target, "no desktop to open it with"));
  if (auto r = opener(target_uri(target)); !r)
    return fail(fmt::format("could not open {}: the shell returned {}", target, r.error()));
  return {};
}

}  // namespace borvix::app
