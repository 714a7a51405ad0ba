// The public pages: health, the sign-in page, the pages links open, and the
// update manifest.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "default_release.hpp"
#include "server_state.hpp"

namespace borvix::server {

namespace {
// Makes one pass over the input, so the ampersands it inserts are not escaped again: "a<b" becomes
// "a&lt;b".
std::string escape_html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Escapes the title but inserts the body as markup, so callers must escape any request or token
// text they put in it.
std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + escape_html(title) +
         "</title></head><body><h1>" + escape_html(title) + "</h1>" + body + "</body></html>";
}

// Leaves `out` untouched and returns false when the file can't be opened. Binary mode keeps the
// bytes exactly as stored, which matters for signed downloads.
bool read_file(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}
}  // namespace

void add_site_routes(httplib::Server& server, ServerState& state) {
  server.Get("/health", [&state](const httplib::Request& req, httplib::Response& res) {
    // A scripted reply replaces the whole answer, so the two headers below are absent unless the
    // script lists them.
    if (answer_scripted(state, req, res)) return;
    res.set_header("x-borvix-protocol", "2");
    // The client's port, so tests can see a connection being reused.
    res.set_header("x-borvix-peer-port", std::to_string(req.remote_port));
    res.set_content("{\"ok\":true}", "application/json");
  });

  server.Get("/signin", [&state](const httplib::Request& req, httplib::Response& res) {
    const std::string device = req.get_param_value("device");
    const std::string token = *state.tokens.begin();
    const std::string link = "borvix://signin?token=" + token;
    res.set_content(page("Sign in to Borvix",
                         "<p>Device: <code>" + escape_html(device) + "</code></p><p><a href=\"" + escape_html(link) +
                             "\">Open Borvix signed in</a></p><p>Or paste this token: <code>" + escape_html(token) +
                             "</code></p>"),
                    "text/html; charset=utf-8");
  });

  for (const char* path : {"/billing", "/checkout", "/connect"}) {
    // Captures the pointer by value because the loop variable is gone by the time a request
    // arrives; the string literal it points to lasts for the whole run. Adding 1 skips the slash,
    // giving "Borvix billing".
    server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
      res.set_content(page(std::string("Borvix ") + (path + 1), "<p>Local development page.</p>"),
                      "text/html; charset=utf-8");
    });
  }

  // Served from --updates DIR when given; otherwise this build is up to date.
  server.Get(R"(/updates/([A-Za-z0-9._-]+))", [&state](const httplib::Request& req, httplib::Response& res) {
    if (answer_scripted(state, req, res)) return;
    const std::string name = req.matches[1];
    // The route pattern admits no slash but does admit dots, so ".." would otherwise match and
    // name the parent directory. Names such as "a..b" are refused as well.
    if (name.find("..") != std::string::npos) {
      res.status = 404;
      return;
    }
    std::string body;
    // A file in the updates directory wins over the built-in manifest and signature. The fallback
    // is decided per name, so a directory holding only latest.json still gets the built-in
    // signature for latest.json.minisig; other missing names end in 404.
    if (!state.updates_dir.empty() && read_file(std::filesystem::path(state.updates_dir) / name, body)) {
      res.set_content(body, name.ends_with(".json") ? "application/json" : "application/octet-stream");
      return;
    }
    if (name == "latest.json") {
      res.set_content(kDefaultManifest, "application/json");
      return;
    }
    if (name == "latest.json.minisig") {
      res.set_content(kDefaultManifestSignature, "application/octet-stream");
      return;
    }
    res.status = 404;
  });
}

}  // namespace borvix::server
