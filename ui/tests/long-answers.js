// Answers made of one block that keeps growing, as long answers stream in:
// each shape gives an answer of at least `size` characters. Shared by the
// streaming tests and the render benchmark.
'use strict';

function grow(piece, size) {
  let out = '';
  for (let n = 1; out.length < size; n += 1) out += piece(n);
  return out;
}

const LONG_ANSWERS = {
  // One paragraph of long lines, as models write them: markup, maths and a
  // price that leaves a dollar sign open for the rest of the paragraph.
  paragraph: (size) => 'It costs $12 to start. ' + grow((n) => `The **chart** for part ${n} compares _revenue_ with \`costs()\`, and with \\(x_{${n}} = ${n}\\) the ratio \\frac{a}{b} stays below ~~one~~ [half](https://example.com/${n}).` + (n % 8 ? ' ' : '\n'), size),
  list: (size) => grow((n) => `- point ${n} with **bold** text, \`code\` and $\\alpha_{${n}}$, see [docs](https://example.com/${n})\n`, size),
  code: (size) => '```python\n' + grow((n) => `def step_${n}(values, scale=${n}.5):\n    """Sum the doubled values."""\n    return sum(v * 2 for v in values) / scale  # part ${n}\n`, size),
  formula: (size) => '$$\n' + grow((n) => `a_{${n}} + \\frac{b_{${n}}}{2} - \\sqrt{c_{${n}}} ` + (n % 6 ? '+ ' : '\\\\\n= '), size),
  quote: (size) => grow((n) => `> remark ${n} with *stress* and $x^${n % 9}$ in it\n`, size),
};

module.exports = { grow, LONG_ANSWERS };
