"use strict";
// Reports what the shared theme script painted, for the window tests.
(function () {
  const B = window.__BORVIX__;
  const bg = () => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim();
  // Before start: only what the head's script painted from the cache (or the stylesheet's fallback).
  B.invoke("probe_first", { bg: bg() });
  window.BorvixTheme.start().then((state) => {
    B.invoke("probe_started", { bg: bg(), theme: state && state.theme });
  });
  B.listen("borvix://theme", () => {
    // Answered after the theme script's own re-read, which was asked first.
    B.invoke("settings_state").then(() => B.invoke("probe_theme", { bg: bg() }));
  });
  B.listen("borvix://ui-scale", (e) => {
    B.invoke("probe_scale", { percent: e.payload, width: document.documentElement.clientWidth });
  });
  B.listen("test://reload", () => location.reload());
})();
