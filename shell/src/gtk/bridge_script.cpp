/*
 * Builds the script that gives a page its end of the bridge, with the run's key written in. In the
 * page, invoke() files a promise in `owed` under a fresh call name and posts the message. The
 * answer comes back either in the reply itself or, when the reply says it is owed, through
 * __settle under the same name. Events take the other direction: __dispatch parses the payload and
 * passes it to the callbacks that listen() stored, or queues it in `held` until the page's load
 * event.
 */
#include "bridge_script.hpp"

namespace borvix::shell::gtk {

namespace {
// Removing a call's entry from `owed` is what makes its answer final, so a second answer or an
// unknown name is ignored. In settle(), `ok` must be the number 1 for the payload to be parsed as
// JSON; otherwise the payload goes to the caller as the error. Listeners are kept by id, so one
// callback registered twice runs twice, and each unlisten() removes just its own entry. deliver()
// walks a copy of the callbacks, so one may listen or unlisten while it runs, and one that throws
// doesn't stop the rest.
constexpr const char* kScript = R"JS((function () {
  "use strict";
  const key = "@KEY@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.borvix;
  const listeners = new Map();
  let nextId = 1;
  // Calls whose answers are owed, by name. Names are new on every load, so an
  // answer owed to a page that has gone finds no caller here.
  const owed = new Map();
  const loadName = (function () {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return words[0].toString(36) + words[1].toString(36) + ".";
  })();
  let nextCall = 1;
  // Events that arrive before the page's own scripts have run wait for them.
  let held = document.readyState === "complete" ? null : [];

  function text(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    if (!handler) return Promise.reject("the app bridge is unavailable");
    const call = loadName + nextCall++;
    const message = { key: key, cmd: String(cmd), args: args === undefined ? {} : args, origin: location.origin, call: call };
    return new Promise(function (resolve, reject) {
      owed.set(call, { resolve: resolve, reject: reject });
      // The reply is the answer itself, or says the answer comes later by settle().
      const settled = function (ok, value) {
        if (!owed.delete(call)) return;
        (ok ? resolve : reject)(value);
      };
      let sent;
      try { sent = handler.postMessage(message); } catch (e) { sent = Promise.reject(e); }
      sent.then((reply) => {
        if (reply && reply.owed === true) return;
        settled(true, reply ? reply.ok : undefined);
      }, (e) => settled(false, text(e)));
    });
  }

  function settle(call, ok, payload) {
    const caller = owed.get(call);
    if (!caller) return;
    owed.delete(call);
    if (ok !== 1) { caller.reject(payload); return; }
    let value;
    try { value = JSON.parse(payload); } catch (e) { caller.reject("the app's answer was not readable"); return; }
    caller.resolve(value);
  }

  function deliver(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const cb of Array.from(set.values())) {
      try { cb({ event: event, payload: payload }); } catch (e) { console.error(e); }
    }
  }

  function dispatch(event, json) {
    let payload = null;
    try { payload = JSON.parse(json); } catch (e) { return; }
    if (held) { held.push([event, payload]); return; }
    deliver(event, payload);
  }

  function listen(event, cb) {
    if (typeof cb !== "function") throw new TypeError("listen needs a callback");
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    const id = nextId++;
    listeners.get(name).set(id, cb);
    return function unlisten() {
      const set = listeners.get(name);
      if (set) set.delete(id);
    };
  }

  if (held) {
    window.addEventListener("load", function () {
      const queue = held;
      held = null;
      for (const [event, payload] of queue) deliver(event, payload);
    });
  }

  const win = Object.freeze({
    startDragging: () => invoke("shell:window.start_dragging"),
    toggleMaximize: () => invoke("shell:window.toggle_maximize"),
    isVisible: () => invoke("shell:window.is_visible"),
    isMinimized: () => invoke("shell:window.is_minimized"),
    isMaximized: () => invoke("shell:window.is_maximized"),
    isFocused: () => invoke("shell:window.is_focused"),
    scaleFactor: () => invoke("shell:window.scale_factor"),
    innerSize: () => invoke("shell:window.inner_size"),
    outerSize: () => invoke("shell:window.outer_size"),
    outerPosition: () => invoke("shell:window.outer_position"),
    title: () => invoke("shell:window.title"),
    theme: () => invoke("shell:window.theme"),
    label: () => invoke("shell:window.label"),
  });

  // A press inside an element marked data-borvix-drag-region drags the
  // frameless window, a double press toggles maximisation; presses on
  // controls inside the region keep their own meaning.
  document.addEventListener("mousedown", function (e) {
    if (e.button !== 0) return;
    const t = e.target;
    if (!(t instanceof Element) || !t.closest("[data-borvix-drag-region]")) return;
    if (t.closest("button, a, input, textarea, select, label, [contenteditable], [data-borvix-no-drag]")) return;
    e.preventDefault();
    (e.detail === 2 ? win.toggleMaximize() : win.startDragging()).catch(() => {});
  });

  Object.defineProperty(window, "__BORVIX__", {
    value: Object.freeze({ invoke: invoke, listen: listen, window: win, __dispatch: dispatch, __settle: settle }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
}  // namespace

std::string bridge_script(const std::string& key) {
  std::string out = kScript;
  // The 5 is the length of the placeholder, which has to stay in the script: without it find()
  // gives npos and replace() throws std::out_of_range. The key lands unescaped between double
  // quotes, so a quote or backslash in it would break the script; hex digits can't. A key of
  // "ab12" gives `const key = "ab12";`.
  out.replace(out.find("@KEY@"), 5, key);
  return out;
}

}  // namespace borvix::shell::gtk
