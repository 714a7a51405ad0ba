"use strict";
// A translucent page whose layout moves after it has painted, the way the
// app's pages move when their data arrives: each "test://move" pushes the
// content down by one line, and the page reports once that frame is drawn.
(function () {
  const B = window.__BORVIX__;
  let moves = 0;
  B.listen("test://move", () => {
    const line = document.createElement("p");
    line.className = "inserted";
    line.textContent = "Inserted line " + ++moves;
    document.getElementById("content").prepend(line);
    requestAnimationFrame(() => requestAnimationFrame(() => B.invoke("moved", { moves: moves })));
  });
  window.addEventListener("load", () => B.invoke("ground_ready", {}));
})();
