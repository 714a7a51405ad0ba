"use strict";
// Tries to leave the app's pages and open a window; reports what happened.
window.addEventListener("load", () => {
  const opened = window.open("https://example.invalid/");
  window.location.href = "https://example.invalid/";
  setTimeout(() => window.__BORVIX__.invoke("report_away", { href: location.href, opened: opened !== null }), 300);
});
