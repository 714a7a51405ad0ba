"use strict";
(function () {
  const B = window.__BORVIX__;
  B.listen("bench://roundtrip", async (e) => {
    const n = e.payload.count;
    await B.invoke("rt", {}); // warm-up
    const start = performance.now();
    for (let i = 0; i < n; i++) await B.invoke("rt", { i: i });
    const ms = performance.now() - start;
    const later = performance.now();
    for (let i = 0; i < n; i++) await B.invoke("rt_later", { i: i });
    B.invoke("report_roundtrip", { count: n, ms: ms, later_ms: performance.now() - later });
  });
  window.addEventListener("load", () => B.invoke("page_ready", {}));
})();
