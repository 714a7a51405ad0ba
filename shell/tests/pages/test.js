"use strict";
// Drives the bridge from the page side and reports back through invoke.
(function () {
  const B = window.__BORVIX__;
  const seen = [];
  B.listen("test://seq", (e) => {
    seen.push(e.payload.n);
    if (e.payload.last) B.invoke("report_seq", { seen: seen });
  });
  const order = [];
  B.listen("test://order", (e) => {
    order.push(e.payload);
    if (e.payload === "last") B.invoke("report_order", { order: order });
  });
  const stop = B.listen("test://once", () => {
    stop();
    B.invoke("report_once", {});
  });
  B.listen("test://roundtrip", async (e) => {
    const n = e.payload.count;
    const start = performance.now();
    for (let i = 0; i < n; i++) await B.invoke("rt", { i: i });
    B.invoke("report_roundtrip", { count: n, ms: performance.now() - start });
  });
  // Runs after the bridge's own press handler (registered earlier on the
  // document), so this report reaches the core after the drag has begun.
  document.addEventListener("mousedown", (e) => {
    if (e.target instanceof Element && e.target.closest("[data-borvix-drag-region]")) B.invoke("drag_pressed", { tag: e.target.tagName });
  });
  async function refusal(cmd) {
    try {
      await B.invoke(cmd);
      return null;
    } catch (e) {
      return e;
    }
  }
  window.addEventListener("load", async () => {
    const missing = await fetch("missing.txt");
    const own = await fetch("test.js");
    const report = {
      missingStatus: missing.status,
      ownType: own.headers.get("content-type"),
      ownPolicy: own.headers.get("content-security-policy"),
      label: await B.invoke("shell:window.label"),
      visible: await B.invoke("shell:window.is_visible"),
      refusedHide: await refusal("shell:window.hide"),
      refusedUpdater: await refusal("shell:updater.install"),
      echo: await B.invoke("echo", { text: "h\u00e9llo \"quoted\" </script>", n: 3 }),
      dropped: await refusal("drop_me"),
      failed: await refusal("fail_me"),
      listArgs: await B.invoke("echo", [1, 2]).then(() => null, (e) => e),
      worker: await B.invoke("from_worker", { x: 7 }),
      bridgeWritable: (function () {
        try { window.__BORVIX__ = null; } catch (e) { /* strict mode throws */ }
        return window.__BORVIX__ === null;
      })(),
    };
    B.invoke("page_ready", report);
  });
})();
