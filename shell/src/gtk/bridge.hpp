#pragma once
// Calls from pages: checks of key, origin and access list, the shell's own
// commands, and app commands handed to the invoke handler.
#include <webkit2/webkit2.h>

namespace borvix::shell::gtk {

// "script-message-with-reply-received" handler; `window` is the ShellWindow.
gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer window);

}  // namespace borvix::shell::gtk
