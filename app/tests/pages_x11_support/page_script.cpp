/*
 * Runs a script in a web view and hands its value to a callback, either once or again and again
 * until it yields true or a deadline passes. Both ways go through one asynchronous WebKit call,
 * whose heap-held Evaluation travels as a raw pointer and is owned again in the completion
 * callback. A poll keeps its own Poll object alive across rounds and frees it just before
 * reporting.
 */
#include "page_script.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace borvix::app {

namespace {

struct Evaluation {
  std::function<void(std::optional<std::string>)> done;
  bool as_boolean = false;
};

void evaluate(WebKitWebView* view, const std::string& script, std::unique_ptr<Evaluation> evaluation) {
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Evaluation> e(static_cast<Evaluation*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::optional<std::string> text;
        if (value && e->as_boolean) {
          text = jsc_value_to_boolean(value) ? "true" : "false";
        } else if (value) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
        }
        if (value) g_object_unref(value);
        e->done(std::move(text));
      },
      evaluation.release());
}

struct Poll {
  WebKitWebView* view;
  std::string script;
  gint64 deadline;
  std::function<void(bool)> done;
};

void poll_step(Poll* p) {
  auto evaluation = std::make_unique<Evaluation>();
  evaluation->as_boolean = true;
  evaluation->done = [p](std::optional<std::string> value) {
    const bool yes = value == "true";
    // The script's answer is looked at before the clock, so even a zero limit gets one evaluation.
    // A script that failed leaves no value and counts as not yet true.
    if (yes || g_get_monotonic_time() >= p->deadline) {
      // Moved out first, because deleting p destroys the Poll that holds the callback.
      auto done = std::move(p->done);
      delete p;
      done(yes);
      return;
    }
    g_timeout_add(
        50,
        +[](gpointer d) -> gboolean {
          poll_step(static_cast<Poll*>(d));
          return G_SOURCE_REMOVE;
        },
        p);
  };
  evaluate(p->view, p->script, std::move(evaluation));
}

}  // namespace

void evaluate_page(WebKitWebView* view, const std::string& script,
                   std::function<void(std::optional<std::string>)> done) {
  auto evaluation = std::make_unique<Evaluation>();
  evaluation->done = std::move(done);
  evaluate(view, script, std::move(evaluation));
}

void await_page(WebKitWebView* view, std::string script, std::chrono::milliseconds limit,
                std::function<void(bool)> done) {
  // GLib's monotonic clock counts microseconds, so a limit of 30000 ms adds 30000000.
  poll_step(new Poll{view, std::move(script), g_get_monotonic_time() + limit.count() * 1000, std::move(done)});
}

}  // namespace borvix::app
