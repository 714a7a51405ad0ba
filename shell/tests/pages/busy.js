"use strict";
// Keeps calls in flight: answers made at once, from other threads and long
// after, refusals, the shell's own commands, values with many distinct names.
// The test's "plan" answer says how many rounds, and whether the page reloads
// itself once with calls still unanswered.
(function () {
  const B = window.__BORVIX__;
  let ticks = 0;
  B.listen("test://tick", (e) => { if (typeof e.payload.text === "string") ticks++; });

  function value(round, i) {
    const v = { round: round, text: "r" + round + "-" + i + " \u00e9\u4e2d", list: [] };
    for (let k = 0; k < 12; k++) v["name_" + round + "_" + i + "_" + k] = { deep: ["x" + k, k, { k: "y" + k }] };
    for (let k = 0; k < 8; k++) v.list.push("item " + round + " " + k);
    return v;
  }

  // Answered by the test later, often after this page or its window is gone.
  function late(r) {
    B.invoke("late", value(r, 99)).then(() => B.invoke("late_seen", { round: r })).catch(() => {});
  }

  // The app's JSON has its names in order; compare values, not texts.
  function same(a, b) {
    if (a === b) return true;
    if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const ka = Object.keys(a);
    if (ka.length !== Object.keys(b).length) return false;
    return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && same(a[k], b[k]));
  }

  async function round(r) {
    const calls = [];
    for (let i = 0; i < 6; i++) {
      const sent = value(r, i);
      calls.push(B.invoke("echo", sent).then((got) => {
        if (!same(got, sent)) throw "echo changed the value in round " + r;
        return 1;
      }));
    }
    calls.push(B.invoke("from_worker", { x: r }).then((got) => (got === 2 * r ? 1 : Promise.reject("worker"))));
    calls.push(B.invoke("fail_me").then(() => Promise.reject("fail_me passed"), () => 1));
    calls.push(B.invoke("shell:window.label").then(() => 1));
    calls.push(B.invoke("shell:window.hide").then(() => Promise.reject("hide passed"), () => 1));
    late(r);
    return (await Promise.all(calls)).length;
  }

  window.addEventListener("load", async () => {
    let answered = 0;
    try {
      const plan = await B.invoke("plan");
      const rounds = plan.rounds;
      const reloads = plan.reload;
      for (let r = 0; r < rounds; r++) {
        answered += await round(r);
        if (reloads && r === Math.floor(rounds / 2)) {
          location.reload();
          return;
        }
      }
      late(rounds);
      B.invoke("busy_done", { answered: answered });
    } catch (e) {
      B.invoke("busy_failed", { error: String(e) });
    }
  });
})();
