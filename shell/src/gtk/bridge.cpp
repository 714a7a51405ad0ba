#include "bridge.hpp"

#include "borvix/build_settings.hpp"
#include "borvix/common/log.hpp"
#include "gtk_app.hpp"
#include "shell_window.hpp"

namespace borvix::shell::gtk {

namespace {

// Longer names are not ours: the bridge makes them short.
constexpr std::size_t kMaxCallName = 64;

// One call from a page, answered on the main thread. While the message
// handler runs, the answer is the message's reply, made in the script context
// the message arrived in: WebKit serialises a reply under the context of its
// value and expects it to be its own shared one, and a context of ours mixes
// two engines' strings. An answer that comes later reaches the page by a call
// into it, as events do, so no script value of ours outlives the handler.
struct CallAnswer {
  ShellWindow& window;
  std::string call;  // the page's own name for the call; empty from an older page
  WebKitScriptMessageReply* reply;  // until the handler returns
  JSCContext* context;              // the message's, borrowed until then too
  bool answered = false;
};

// The reply is {"ok": value}, or {"owed": true} when the answer comes later.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const nlohmann::json& reply_value) {
  std::string json = reply_value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(context, json.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const InvokeAnswer& answer) {
  if (answer)
    reply_with(reply, context, {{"ok", *answer}});
  else
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
}

// Main thread only.
void answer_call(CallAnswer& call, const InvokeAnswer& answer) {
  if (call.answered) return;
  call.answered = true;
  if (call.reply)
    reply_now(call.reply, call.context, answer);
  else
    call.window.settle_call(call.call, answer);
}

// The handler is returning: a call not answered yet is owed, and the reply says so.
void end_handler(CallAnswer& call) {
  if (!call.answered) reply_with(call.reply, call.context, {{"owed", true}});
  call.reply = nullptr;
  call.context = nullptr;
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
  JSCContext* context = jsc_value_get_context(value);
  auto answer_now = [&](const InvokeAnswer& answer) { reply_now(reply, context, answer); };
  gchar* text = jsc_value_to_json(value, 0);
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);

  std::string command;
  if (message.is_object() && message.contains("cmd") && message["cmd"].is_string())
    command = message["cmd"].get<std::string>();
  if (command.empty()) {
    answer_now(fail("refused a call without a command name"));
    return TRUE;
  }
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() || key->get<std::string>() != app.invoke_key()) {
    answer_now(fail(command + " refused: the call lacks this run's invoke key"));
    return TRUE;
  }
  auto origin = message.find("origin");
  bool local = window.shows_app_page() && origin != message.end() && origin->is_string() &&
               origin->get<std::string>() == kAppOrigin;
  if (auto allowed = app.parts().access.check(command, window.label(), local); !allowed) {
    answer_now(fail(refusal_text(allowed.error(), command, window.label())));
    return TRUE;
  }
  nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (args.is_null()) args = nlohmann::json::object();
  // Commands take named arguments; anything else would be read as missing ones.
  if (!args.is_object()) {
    answer_now(fail(command + ": the arguments must be an object of named values"));
    return TRUE;
  }

  if (is_shell_command(command)) {
    answer_now(shell_command(app, window, command, args));
    return TRUE;
  }

  std::string call_name;
  if (auto it = message.find("call");
      it != message.end() && it->is_string() && it->get_ref<const std::string&>().size() <= kMaxCallName)
    call_name = it->get<std::string>();
  auto call = std::make_shared<CallAnswer>(CallAnswer{window, std::move(call_name), reply, context});
  // The resolver may answer from any thread; the answer itself goes out on the main thread.
  Resolver resolver(command, [queue = app.queue(), main = std::this_thread::get_id(), call](InvokeAnswer answer) {
    // On the main thread while the loop runs: answer at once, saving a loop turn
    // (and, inside the handler, a second message to the page).
    if (std::this_thread::get_id() == main && !queue->closed()) {
      answer_call(*call, answer);
      return;
    }
    // Closures posted here run only while the loop runs, so the window is still there.
    queue->post([call, answer = std::move(answer)] { answer_call(*call, answer); });
  });
  app.dispatch_app_command(InvokeRequest{command, std::move(args), window.label(), std::move(resolver)});
  end_handler(*call);
  return TRUE;
}

}  // namespace borvix::shell::gtk
