#include "bridge.hpp"

#include "borvix/build_settings.hpp"
#include "borvix/common/log.hpp"
#include "gtk_app.hpp"
#include "shell_window.hpp"

namespace borvix::shell::gtk {

namespace {

// A page's promise, answered on the main thread. Released only there: the
// WebKit objects must not be touched from other threads.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  std::thread::id main;
  ~PendingReply() {
    if (std::this_thread::get_id() != main) return;  // the loop is gone; the process is ending
    webkit_script_message_reply_unref(reply);
  }
};

// Replies are serialised into the page, so they are made in a context of our own
// that lives as long as the process (a message's own context may go first).
JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

void answer_now(const PendingReply& pending, const InvokeAnswer& answer) {
  if (answer) {
    std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(reply_context(), json.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, answer.error().c_str());
  }
}

nlohmann::json position_json(std::optional<PhysicalPosition> p) {
  if (!p) return nullptr;
  return {{"x", p->x}, {"y", p->y}};
}
nlohmann::json size_json(std::optional<PhysicalSize> s) {
  if (!s) return nullptr;
  return {{"height", s->height}, {"width", s->width}};
}

InvokeAnswer shell_command(GtkApp& app, ShellWindow& window, const std::string& command, const nlohmann::json& args) {
  auto arg_text = [&](const char* name) -> std::optional<std::string> {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (command == "shell:window.start_dragging") {
    window.start_dragging();
    return nullptr;
  }
  if (command == "shell:window.toggle_maximize") {
    window.toggle_maximize();
    return nullptr;
  }
  if (command == "shell:window.label") return window.label();
  if (command == "shell:window.title") return window.title();
  if (command == "shell:window.theme") return window.theme() == ThemeKind::Dark ? "dark" : "light";
  if (command == "shell:window.scale_factor") return window.scale_factor();
  if (command == "shell:window.inner_size") return size_json(window.inner_size());
  if (command == "shell:window.outer_size") return size_json(window.outer_size());
  if (command == "shell:window.outer_position") return position_json(window.outer_position());
  if (command == "shell:window.is_visible") return window.is_visible();
  if (command == "shell:window.is_minimized") return window.is_minimized();
  if (command == "shell:window.is_maximized") return window.is_maximized();
  if (command == "shell:window.is_focused") return window.is_focused();
  if (command == "shell:window.is_decorated") return window.decorated();
  if (command == "shell:window.is_resizable") return window.resizable();
  if (command == "shell:window.is_always_on_top") return window.always_on_top();
  if (command == "shell:app.name") return std::string(g_get_prgname() ? g_get_prgname() : "");
  if (command == "shell:app.identifier") return app.parts().identifier;
  if (command == "shell:app.version") return std::string(build::version);
  if (command == "shell:event.emit" || command == "shell:event.emit_to") {
    auto event = arg_text("event");
    if (!event) return fail(command + ": missing the text argument \"event\"");
    nlohmann::json payload = args.contains("payload") ? args["payload"] : nlohmann::json(nullptr);
    if (command == "shell:event.emit") return app.emit(*event, payload);
    auto target = arg_text("target");
    if (!target) return fail(command + ": missing the text argument \"target\"");
    return app.emit_to(*target, *event, payload);
  }
  return fail(command + " is not a command of this shell");
}

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto& window = *static_cast<ShellWindow*>(self);
  GtkApp& app = window.app();
  // Built in place: a temporary's destructor would drop the reference we take.
  std::shared_ptr<PendingReply> pending(
      new PendingReply{webkit_script_message_reply_ref(reply), std::this_thread::get_id()});
  gchar* text = jsc_value_to_json(value, 0);
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);

  std::string command;
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string())
    command = message["cmd"].get<std::string>();
  if (command.empty()) {
    answer_now(*pending, fail("refused a call without a command name"));
    return TRUE;
  }
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() || key->get<std::string>() != app.invoke_key()) {
    answer_now(*pending, fail(command + " refused: the call lacks this run's invoke key"));
    return TRUE;
  }
  auto origin = message.find("origin");
  bool local = window.shows_app_page() && origin != message.end() && origin->is_string() &&
               origin->get<std::string>() == kAppOrigin;
  if (auto allowed = app.parts().access.check(command, window.label(), local); !allowed) {
    answer_now(*pending, fail(refusal_text(allowed.error(), command, window.label())));
    return TRUE;
  }
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (args.is_null()) args = nlohmann::json::object();
  // Commands take named arguments; anything else would be read as missing ones.
  if (!args.is_object()) {
    answer_now(*pending, fail(command + ": the arguments must be an object of named values"));
    return TRUE;
  }

  if (is_shell_command(command)) {
    answer_now(*pending, shell_command(app, window, command, args));
    return TRUE;
  }

  // The resolver may answer from any thread; the reply itself goes out on the main thread.
  Resolver resolver(command, [queue = app.queue(), pending](InvokeAnswer answer) {
    // Answered on the main thread while the loop runs: reply at once, saving a loop turn.
    if (std::this_thread::get_id() == pending->main && !queue->closed()) {
      answer_now(*pending, answer);
      return;
    }
    queue->post([pending, answer = std::move(answer)] { answer_now(*pending, answer); });
  });
  app.dispatch_app_command(InvokeRequest{command, std::move(args), window.label(), std::move(resolver)});
  return TRUE;
}

}  // namespace borvix::shell::gtk
