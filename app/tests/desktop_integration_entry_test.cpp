// Launcher file text: Exec escaping as desktop environments parse it, and the
// two files' content.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/own_executable.hpp"
#include "app/desktop_integration/desktop_entry.hpp"
#include "borvix/common/text.hpp"

using namespace borvix::app;

namespace {

// What a desktop environment does with an Exec value: undo the string-value
// escapes, split into arguments honouring double quotes and their backslash
// escapes, then turn "%%" into "%". Nullopt for a line it would reject.
std::optional<std::vector<std::string>> parse_exec(std::string_view value) {
  // The first pass undoes the string-value layer. The file text \\" becomes \" here, and the
  // second pass then turns that into a plain quote.
  std::string line;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      line.push_back(value[i]);
      continue;
    }
    // A backslash at the very end escapes nothing, so the line is rejected.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': line.push_back(' '); break;
      case 'n': line.push_back('\n'); break;
      case 't': line.push_back('\t'); break;
      case 'r': line.push_back('\r'); break;
      case '\\': line.push_back('\\'); break;
      default: return std::nullopt;
    }
  }
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (line[i] == '"') {
      // The loop has no end condition of its own: it stops at the closing quote, and running out
      // of text first means an unterminated argument.
      for (++i;; ++i) {
        if (i == line.size()) return std::nullopt;
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          if (++i == line.size()) return std::nullopt;
          // Inside quotes only the double quote, backtick, dollar sign and backslash may follow a
          // backslash.
          if (std::string_view("\"`$\\").find(line[i]) == std::string_view::npos) return std::nullopt;
        }
        arg.push_back(line[i]);
      }
      ++i;
    } else {
      // Outside quotes a reserved character rejects the whole line, which catches an argument that
      // should have been quoted but was written bare.
      for (; i < line.size() && line[i] != ' '; ++i) {
        if (std::string_view("\t\n\"'\\><~|&;$*?#()`").find(line[i]) != std::string_view::npos) return std::nullopt;
        arg.push_back(line[i]);
      }
    }
    // The last pass works on each argument after unquoting: "100%%" becomes "100%", while "%f" or
    // a lone trailing "%" rejects the line.
    std::string plain;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%') {
        if (k + 1 == arg.size() || arg[k + 1] != '%') return std::nullopt;  // a field code
        ++k;
      }
      plain.push_back(arg[k]);
    }
    args.push_back(plain);
  }
  return args;
}

TEST(DesktopEntryTest, ExecValuesAsWritten) {
  struct Case {
    const char* program;
    const char* expected;
  };
  // Two layers add up in the expected text. A single backslash is doubled by the quoting and
  // doubled again by the string escape, giving four; a double quote gets one backslash from
  // quoting, which the second layer doubles. A newline passes through the quoting unchanged and is
  // escaped only by the string layer.
  const Case cases[] = {
      {"/usr/bin/borvix", R"("/usr/bin/borvix")"},
      {"/opt/My Apps/borvix", R"("/opt/My Apps/borvix")"},
      {R"(/opt/say "hi"/borvix)", R"("/opt/say \\"hi\\"/borvix")"},
      {R"(/opt/a\b/borvix)", R"("/opt/a\\\\b/borvix")"},
      {"/opt/100%/borvix", R"("/opt/100%%/borvix")"},
      {"/opt/$HOME/borvix", R"("/opt/\\$HOME/borvix")"},
      {"/opt/`id`/borvix", R"("/opt/\\`id\\`/borvix")"},
      {"/opt/a\nb/borvix", R"("/opt/a\nb/borvix")"},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_value(c.program, {}), c.expected) << c.program;
  // The program is quoted even when it needs no quotes, while a plain argument is left bare.
  EXPECT_EQ(exec_value("/usr/bin/borvix", {"--capture"}), R"("/usr/bin/borvix" --capture)");
}

TEST(DesktopEntryTest, ArgumentsQuotedOnlyWhenTheyNeedIt) {
  EXPECT_EQ(quote_exec_argument("--capture"), "--capture");
  // A percent sign is doubled but does not by itself call for quotes.
  EXPECT_EQ(quote_exec_argument("50%"), "50%%");
  EXPECT_EQ(quote_exec_argument("a b"), R"("a b")");
  EXPECT_EQ(quote_exec_argument("it's"), R"("it's")");
  // Without quotes an empty argument would vanish when the line is split.
  EXPECT_EQ(quote_exec_argument(""), R"("")");
  // The second parameter forces the quotes onto text that could go without them.
  EXPECT_EQ(quote_exec_argument("plain", true), R"("plain")");
}

TEST(DesktopEntryTest, EveryAwkwardPathParsesBackToItself) {
  const std::vector<std::string> paths = {
      "/usr/bin/borvix",         "/home/a b/borvix",       R"(/x/"quoted"/borvix)", R"(/x/back\slash)",
      R"(/x/two\\slashes)",      "/x/100% sure",           "/x/%f/borvix",          "/x/$(rm -rf ~)/borvix",
      "/x/`whoami`;echo/borvix", "/x/tab\there",           "/x/line\nbreak",        "/x/a'b&c|d<e>f*g?h#i",
      " /leading space",         "/x/ünïcödé/🙂/borvix",
  };
  for (const auto& p : paths) {
    const std::string capture(kCaptureArgument);
    // Going through the parser above checks the meaning of the line and not its spelling: two
    // arguments must come back, each byte for byte the same, whatever the path contains.
    auto parsed = parse_exec(exec_value(p, {capture}));
    ASSERT_TRUE(parsed) << p;
    EXPECT_EQ(*parsed, (std::vector<std::string>{p, capture})) << p;
  }
}

TEST(DesktopEntryTest, StringValuesEscapeOnlyWhatTheFormatNeeds) {
  EXPECT_EQ(escape_string_value("Drag a box"), "Drag a box");
  // Only a leading space is escaped, since readers may strip blanks after the equals sign; spaces
  // inside the text stay as they are.
  EXPECT_EQ(escape_string_value(" lead"), "\\slead");
  EXPECT_EQ(escape_string_value("a\\b\nc\td\re"), "a\\\\b\\nc\\td\\re");
}

TEST(DesktopEntryTest, CaptureShortcutContent) {
  // Path is the folder holding the program, written as it is: unlike Exec, it takes no quotes for
  // the space.
  EXPECT_EQ(capture_shortcut_content("/opt/Borvix App/borvix"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Borvix Capture\n"
            "Comment=Drag a box over anything and Borvix explains it\n"
            "Exec=\"/opt/Borvix App/borvix\" --capture\n"
            "Icon=com.tellarbow.borvix\n"
            "Path=/opt/Borvix App\n"
            "Terminal=false\n"
            "Categories=Utility;\n");
}

TEST(DesktopEntryTest, AutostartContent) {
  EXPECT_EQ(autostart_entry_content("/usr/lib/borvix/borvix"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Borvix\n"
            "Exec=\"/usr/lib/borvix/borvix\"\n"
            "Icon=com.tellarbow.borvix\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntryTest, PathsThatAreNotUtf8AreWrittenLossily) {
  const std::string content = autostart_entry_content(std::filesystem::path("/opt/bad\xff" "name/borvix"));
  EXPECT_TRUE(borvix::text::is_valid_utf8(content));
  // The single byte 0xFF is not valid UTF-8 and becomes the three bytes of U+FFFD, so the file
  // stays readable text although this path no longer names the real program.
  EXPECT_NE(content.find("Exec=\"/opt/bad\xEF\xBF\xBDname/borvix\"\n"), std::string::npos) << content;
}

TEST(DesktopEntryTest, OwnPathIsThisProgram) {
  auto own = own_executable_path();
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->is_absolute());
  // Compares file identity and not spelling, so a path that reaches the program through a symbolic
  // link also passes.
  EXPECT_TRUE(std::filesystem::equivalent(*own, "/proc/self/exe"));
}

}  // namespace
