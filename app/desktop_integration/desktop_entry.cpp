/*
 * Builds the text of the desktop files with two layers of escaping. Each argument is first quoted
 * for the Exec line, then the joined line is escaped as a string value; a reader undoes the layers
 * in the opposite order. Paths go through lossy_path_text before either layer. Nothing here
 * touches the disk.
 */
#include "app/desktop_integration/desktop_entry.hpp"

#include <system_error>

#include "borvix/common/text.hpp"

namespace borvix::app {

namespace {

// Characters that force quotes around an Exec argument. "%" is not among them because doubling is
// enough: 100% becomes 100%% without quotes.
bool is_reserved(char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '"': case '\'': case '\\': case '>': case '<': case '~':
    case '|': case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string escape_string_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string quote_exec_argument(std::string_view arg, bool always) {
  bool quote = always || arg.empty();
  // The whole argument is scanned before any output, because the opening quote has to come first.
  for (char c : arg) quote = quote || is_reserved(c);
  std::string out;
  if (quote) out.push_back('"');
  for (char c : arg) {
    if (c == '%') {
      out += "%%";  // a lone % would be read as a field code
      continue;
    }
    // An unquoted argument cannot hold these four, since is_reserved lists them all and so turns
    // quoting on.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

std::string exec_value(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quote_exec_argument(program, true);
  for (const auto& a : args) {
    line.push_back(' ');
    line += quote_exec_argument(a);
  }
  // The order matters: a$b is quoted as "a\$b", and this step doubles the backslash to give
  // "a\\$b". A literal backslash in an argument therefore ends up as four.
  return escape_string_value(line);
}

std::string lossy_path_text(const std::filesystem::path& path) {
  return text::from_u32(text::to_u32(path.native()));
}

std::string autostart_entry_content(const std::filesystem::path& executable) {
  std::string s = "[Desktop Entry]\nType=Application\nName=Borvix\n";
  s += "Exec=" + exec_value(lossy_path_text(executable), {}) + "\n";
  s += std::string("Icon=") + kAppIconName + "\n";
  s += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return s;
}

std::string capture_shortcut_content(const std::filesystem::path& executable) {
  std::string s = "[Desktop Entry]\nType=Application\n";
  s += std::string("Name=") + kCaptureShortcutName + "\n";
  s += "Comment=" + escape_string_value(kCaptureShortcutComment) + "\n";
  s += "Exec=" + exec_value(lossy_path_text(executable), {std::string(kCaptureArgument)}) + "\n";
  s += std::string("Icon=") + kAppIconName + "\n";
  // A bare file name has no parent and gets no Path line. Path is not an Exec line, so it takes
  // the string escaping alone and a "%" in it stays single.
  if (executable.has_parent_path()) s += "Path=" + escape_string_value(lossy_path_text(executable.parent_path())) + "\n";
  s += "Terminal=false\nCategories=Utility;\n";
  return s;
}


}  // namespace borvix::app
