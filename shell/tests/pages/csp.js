"use strict";
window.selfRan = true;
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective + " " + e.blockedURI));
window.addEventListener("load", () => {
  window.__BORVIX__.invoke("report_csp", {
    selfRan: !!window.selfRan,
    inlineRan: !!window.inlineRan,
    dataRan: !!window.dataRan,
    violations: violations,
  });
});
