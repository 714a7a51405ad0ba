// Render cost per streamed delta: an answer grows to 30 KB in 16-character
// deltas and the panel re-renders it whole after each one, as it does live.
// Run: node bench/pages/render-bench.js [--fresh]
//   --fresh also measures building every delta from scratch, for comparison.
'use strict';
const path = require('path');
const { load } = require(path.join(__dirname, '..', '..', 'ui', 'tests', 'page-harness.js'));

const TARGET_BYTES = 30 * 1024;
const DELTA = 16;

const PIECES = [
  '## Step {n}\n\nThe **chart** compares revenue with costs; the _dashed_ line is the forecast. With $x = {n}$ the ratio $\\frac{a+b}{2}$ stays below $c^2$, and `total()` returns it.\n\n',
  '- first point about item {n}\n- second point with `code` and $\\alpha_{n}$\n- third point, see [docs](https://example.com/{n})\n\n',
  '```python\ndef step_{n}(values):\n    """Sum the doubled values."""\n    return sum(v * 2 for v in values)  # {n}\n```\n\n',
  '$$\n\\int_0^{n} x^2 \\, dx = \\frac{{n}^3}{3} \\quad \\text{and} \\quad \\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n\n',
  '> A quoted remark about part {n},\n> over two lines.\n\nThat costs $12 for $30 of credit, which is fine for part {n}.\n\n',
];

function answer() {
  let out = '';
  for (let n = 1; out.length < TARGET_BYTES; n += 1) out += PIECES[n % PIECES.length].replace(/\{n\}/g, String(n));
  return out.slice(0, TARGET_BYTES);
}

function stats(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  return { mean, p95, max: sorted[sorted.length - 1] };
}
const fmt = (s) => `mean ${s.mean.toFixed(3)} ms, p95 ${s.p95.toFixed(3)} ms, max ${s.max.toFixed(3)} ms`;

function run(fresh) {
  const page = load({ mathml: true, realTimers: true });
  const { document } = page;
  const Markdown = page.window.Markdown;
  const text = answer();
  let target = document.getElementById('target');
  const times = [];
  for (let end = DELTA; end < text.length + DELTA; end += DELTA) {
    const source = text.slice(0, Math.min(end, text.length));
    if (fresh) {
      const next = document.createElement('div');
      target.replaceWith(next);
      target = next;
    }
    const started = process.hrtime.bigint();
    Markdown.render(target, source);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  return { times, blocks: target.children.length, bytes: text.length };
}

function report(label, result) {
  const { times } = result;
  const tenth = Math.max(1, Math.floor(times.length / 10));
  console.log(`${label}: ${times.length} deltas, ${result.bytes} bytes, ${result.blocks} blocks`);
  console.log(`  first 10% (0-3 KB):   ${fmt(stats(times.slice(0, tenth)))}`);
  console.log(`  middle (about 15 KB): ${fmt(stats(times.slice(5 * tenth, 6 * tenth)))}`);
  console.log(`  last 10% (27-30 KB):  ${fmt(stats(times.slice(-tenth)))}`);
  console.log(`  whole answer:         total ${times.reduce((a, b) => a + b, 0).toFixed(0)} ms`);
}

report('growing answer, unchanged blocks kept', run(false));
if (process.argv.includes('--fresh')) report('every delta built from scratch', run(true));
