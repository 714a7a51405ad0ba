// Render cost per streamed delta, as the panel pays it: an answer grows in
// 16-character deltas and is handed whole to Markdown.render after each one.
// Each shape is grown to 30 KB; the figures are the time of the deltas that
// follow the 1 KB, 15 KB and 30 KB marks.
// Then a 22 KB code block is closed by a delta that comes after a line end
// ("```" whole, or its last backtick), as the panel pays for it.
// Run: node bench/pages/render-bench.js [--full] [shape ...]
//   --full also streams every shape from empty to 30 KB and reports the total.
'use strict';
const path = require('path');
const { load } = require(path.join(__dirname, '..', '..', 'ui', 'tests', 'page-harness.js'));
const { grow, LONG_ANSWERS } = require(path.join(__dirname, '..', '..', 'ui', 'tests', 'long-answers.js'));

const TARGET_BYTES = 30 * 1024;
const DELTA = 16;
const MEASURED_DELTAS = 40;
const MARKS = [1024, 15 * 1024, TARGET_BYTES - MEASURED_DELTAS * DELTA];

const LENGTH = TARGET_BYTES + MEASURED_DELTAS * DELTA;

const SMALL_BLOCKS = [
  '## Step {n}\n\nThe **chart** compares revenue with costs; the _dashed_ line is the forecast. With $x = {n}$ the ratio $\\frac{a+b}{2}$ stays below $c^2$, and `total()` returns it.\n\n',
  '- first point about item {n}\n- second point with `code` and $\\alpha_{n}$\n- third point, see [docs](https://example.com/{n})\n\n',
  '```python\ndef step_{n}(values):\n    """Sum the doubled values."""\n    return sum(v * 2 for v in values)  # {n}\n```\n\n',
  '$$\n\\int_0^{n} x^2 \\, dx = \\frac{{n}^3}{3} \\quad \\text{and} \\quad \\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n\n',
  '> A quoted remark about part {n},\n> over two lines.\n\nThat costs $12 for $30 of credit, which is fine for part {n}.\n\n',
];
const fill = (template, n) => template.replace(/\{n\}/g, String(n));

const SHAPES = {
  'many small blocks': grow((n) => fill(SMALL_BLOCKS[n % SMALL_BLOCKS.length], n), LENGTH),
  'one long paragraph': LONG_ANSWERS.paragraph(LENGTH),
  'one long code block': LONG_ANSWERS.code(LENGTH),
  'one long list': LONG_ANSWERS.list(LENGTH),
  'one long display formula': LONG_ANSWERS.formula(LENGTH),
};

function stats(samples) {
  const sorted = samples.slice().sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const p95 = sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))];
  return { mean, p95, max: sorted[sorted.length - 1] };
}
const fmt = (s) => `mean ${s.mean.toFixed(3)} ms, p95 ${s.p95.toFixed(3)} ms, max ${s.max.toFixed(3)} ms`;

function timed(Markdown, target, source) {
  const started = process.hrtime.bigint();
  Markdown.render(target, source);
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// The page as the panel has it at a mark, then the deltas that follow.
function atMark(text, mark) {
  const page = load({ mathml: true, realTimers: true });
  const Markdown = page.window.Markdown;
  const target = page.document.getElementById('target');
  Markdown.render(target, text.slice(0, mark));
  const times = [];
  for (let end = mark + DELTA; end <= mark + MEASURED_DELTAS * DELTA; end += DELTA) times.push(timed(Markdown, target, text.slice(0, end)));
  page.window.close();
  return stats(times);
}

function streamed(text) {
  const page = load({ mathml: true, realTimers: true });
  const Markdown = page.window.Markdown;
  const target = page.document.getElementById('target');
  let total = 0;
  let worst = 0;
  for (let end = DELTA; end <= TARGET_BYTES; end += DELTA) {
    const ms = timed(Markdown, target, text.slice(0, end));
    total += ms;
    worst = Math.max(worst, ms);
  }
  page.window.close();
  return { total, worst };
}

const CLOSED_BLOCK_BYTES = 22 * 1024;
const CLOSING_RUNS = 20;

// The delta that closes the fence, after the block has streamed up to it.
function closing(before, delta) {
  const page = load({ mathml: true, realTimers: true });
  const Markdown = page.window.Markdown;
  const target = page.document.getElementById('target');
  const block = LONG_ANSWERS.code(CLOSED_BLOCK_BYTES);
  Markdown.render(target, block.slice(0, block.length - 16));
  Markdown.render(target, block);
  if (before) Markdown.render(target, block + before);
  const ms = timed(Markdown, target, block + before + delta);
  page.window.close();
  return ms;
}

const args = process.argv.slice(2);
const full = args.includes('--full');
const chosen = args.filter((a) => a !== '--full');
for (const [name, text] of Object.entries(SHAPES)) {
  if (chosen.length && !chosen.some((c) => name.includes(c))) continue;
  console.log(`${name}:`);
  for (const mark of MARKS) console.log(`  after ${String(Math.round(mark / 1024)).padStart(2)} KB: ${fmt(atMark(text, mark))}`);
  if (full) {
    const run = streamed(text);
    console.log(`  streamed 0-30 KB: total ${run.total.toFixed(0)} ms, slowest delta ${run.worst.toFixed(3)} ms`);
  }
}
if (!chosen.length || chosen.some((c) => 'closing a code block'.includes(c))) {
  console.log(`closing a ${CLOSED_BLOCK_BYTES / 1024} KB code block after a line end:`);
  for (const [before, delta] of [['', '```'], ['``', '`']]) {
    const times = [];
    for (let k = 0; k < CLOSING_RUNS; k += 1) times.push(closing(before, delta));
    console.log(`  ${JSON.stringify(before)} then ${JSON.stringify(delta)}: ${fmt(stats(times))}`);
  }
}
