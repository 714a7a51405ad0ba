/*
 * Finds the web view that shows a given page among the program's top-level GTK windows, runs a
 * script in it and writes the script's JSON to a file. The evaluation is asynchronous: probe_page
 * starts it and returns, and on_evaluated writes the file later from the main loop, so a test has
 * to wait for the file. A missing view or a failed evaluation is reported to the same path as a
 * probe_error object.
 */
#include "app/main/test_page_probe.hpp"

#ifdef BORVIX_TEST_HOOKS
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <nlohmann/json.hpp>

#include "app/core/settings_store.hpp"

namespace borvix::app {

namespace {

// Only reads the DOM: the probe must not change what it observes.
constexpr const char* kPanelProbe = R"JS(
(function () {
  const el = (id) => document.getElementById(id);
  const shown = (id) => !!el(id) && !el(id).hidden;
  const turns = Array.from(document.querySelectorAll('#thread .turn')).map((t) => {
    const q = t.querySelector('.question');
    const a = t.querySelector('.answer');
    return {
      question: q ? q.textContent : null,
      answer: a ? a.textContent : '',
      headings: a ? a.querySelectorAll('h1,h2,h3,h4').length : 0,
      code_blocks: a ? a.querySelectorAll('pre').length : 0,
    };
  });
  return JSON.stringify({
    turns: turns,
    error: el('error') ? el('error').textContent : '',
    upgrade: shown('upgrade'),
    upgrade_text: el('upgrade') ? el('upgrade').textContent : '',
    waiting: shown('waiting'),
    ask_visible: shown('ask'),
    question_disabled: el('question') ? el('question').disabled : true,
    copy_chat_enabled: el('copy-chat') ? !el('copy-chat').disabled : false,
    region: el('region') ? el('region').textContent : '',
    footer: el('footer') ? el('footer').textContent : '',
    inner_width: window.innerWidth,
    rects: Object.fromEntries(['question', 'copy-chat', 'copy-picture', 'close', 'upgrade'].map((id) => {
      const r = el(id) ? el(id).getBoundingClientRect() : null;
      return [id, r ? {x: r.x, y: r.y, width: r.width, height: r.height} : null];
    })),
  });
})()
)JS";

// Only reads the DOM, like the panel's.
constexpr const char* kSettingsProbe = R"JS(
(function () {
  const el = (id) => document.getElementById(id);
  const current = document.querySelector('.tab[aria-current="true"]');
  return JSON.stringify({
    section: current ? current.dataset.section : null,
    account_state: el('account-state').textContent,
    plan_shown: !el('plan-card').hidden,
    plan_detail: el('plan-detail').textContent,
    inner_width: window.innerWidth,
    tabs: Object.fromEntries(Array.from(document.querySelectorAll('.tab[data-section]')).map((t) => {
      const r = t.getBoundingClientRect();
      return [t.dataset.section, {x: r.x, y: r.y, width: r.width, height: r.height}];
    })),
    archive_rows: document.querySelectorAll('#archive-list li').length,
    hotkey_field: el('hotkey-field') ? el('hotkey-field').textContent : '',
    rects: Object.fromEntries([
      ['hotkey-field', '#hotkey-field'],
      ['archive-clear', '#archive-clear'],
      ['archive-open-first', '#archive-list li:first-child .archive-open'],
      ['archive-remove-first', '#archive-list li:first-child button.quiet'],
    ].map(([name, selector]) => {
      const e = document.querySelector(selector);
      const r = e && !e.closest('[hidden]') ? e.getBoundingClientRect() : null;
      return [name, r && r.width > 0 ? {x: r.x, y: r.y, width: r.width, height: r.height} : null];
    })),
  });
})()
)JS";

// The web view showing `page` (its address ends so), or none.
WebKitWebView* page_view(std::string_view page) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it && !found; it = it->next) {
    if (!GTK_IS_BIN(it->data)) continue;
    // Only a view that is the window's direct child is found; one nested in a box or another
    // container is passed over.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(it->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(child));
    // Compares the end of the address: "/index.html" has 11 characters, so in a 30-character
    // address the comparison starts at offset 19. A view with no address yet counts as length 0
    // and cannot match.
    const std::size_t n = uri ? std::strlen(uri) : 0;
    if (n >= page.size() && std::string_view(uri + n - page.size()) == page) found = WEBKIT_WEB_VIEW(child);
  }
  // Only the list cells are freed here; the windows in it still belong to GTK, and so does the
  // view that is returned.
  g_list_free(windows);
  return found;
}

// Tests can tell a failure from a page's answer by the probe_error key, which neither script
// produces.
void write_error(const std::string& path, const std::string& text) {
  (void)write_file_atomically(path, nlohmann::json{{"probe_error", text}}.dump());
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the string probe_page allocated, so it is freed on both ways out of the callback.
  std::unique_ptr<std::string> path(static_cast<std::string*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // A script that throws also ends here: the settings probe reads account-state without a null
  // check, so a page lacking that element yields an error message and no JSON.
  if (!value) {
    write_error(*path, error ? error->message : "the page did not answer");
    if (error) g_error_free(error);
    return;
  }
  // Both scripts return the result of JSON.stringify, so this string is already the finished JSON
  // and is written unchanged.
  char* text = jsc_value_to_string(value);
  (void)write_file_atomically(*path, text ? text : "");
  g_free(text);
  g_object_unref(value);
}

void probe_page(std::string_view page, const char* script, const std::string& path) {
  WebKitWebView* view = page_view(page);
  if (!view) return write_error(path, "no view of " + std::string(page));
  // The -1 marks the script as zero-terminated. The path is copied to the heap because the
  // callback runs after this function, and perhaps its caller's string, is gone; on_evaluated owns
  // the copy.
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, on_evaluated, new std::string(path));
}

}  // namespace

// The leading slash keeps a page whose name merely ends in "index.html" from matching.
void probe_panel_page(const std::string& path) { probe_page("/index.html", kPanelProbe, path); }

void probe_settings_page(const std::string& path) { probe_page("/settings.html", kSettingsProbe, path); }

}  // namespace borvix::app
#endif
