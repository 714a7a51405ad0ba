#pragma once
// Opens a file, a folder or a web address in the program the desktop
// associates with it. Never a command line: the desktop's default handler
// gets a URI (paths become file:// URIs).
#include <functional>
#include <string>

#include "borvix/common/result.hpp"

namespace borvix::app {

// Hands a URI to the desktop; the error is the desktop's own text.
using UriOpener = std::function<TextResult<void>(const std::string& uri)>;

// The desktop's opener is installed by app/main; tests install their own.
void set_uri_opener(UriOpener opener);

// An absolute path becomes a file:// URI (percent-encoded); anything else is
// taken as a URI already.
std::string target_uri(const std::string& target);

// Fails with "could not open {target}: the shell returned {reason}".
TextResult<void> open_with_shell(const std::string& target);

}  // namespace borvix::app
