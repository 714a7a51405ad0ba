'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TeX = require('../math.js');
const { load, random } = require('./page-harness');

// A compact reading of a tree: enough to see its shape.
function shape(node) {
  if (!node) return '∅';
  switch (node.k) {
    case 'row': return '[' + node.items.map(shape).join(' ') + ']';
    case 'num': return 'n' + node.value;
    case 'id': return node.value;
    case 'op': return 'o' + node.value + (node.form ? '/' + node.form : '');
    case 'text': return 't' + JSON.stringify(node.value) + (node.upright ? 'u' : '');
    case 'frac': return 'frac(' + shape(node.num) + ',' + shape(node.den) + ')';
    case 'script': return shape(node.base) + (node.sub ? '_' + shape(node.sub) : '') + (node.sup ? '^' + shape(node.sup) : '');
    case 'fenced': return node.open + shape(node.body) + node.close;
    case 'table': return node.kind + '{' + node.rows.map((r) => r.map(shape).join('&')).join('\\\\') + '}';
    default: return node.k;
  }
}

test('reading formulas', () => {
  const cases = [
    ['\\frac12', 'frac(n1,n2)'],
    ['\\frac34 + \\frac12', '[frac(n3,n4) o+ frac(n1,n2)]'],
    ['\\frac12.5', '[frac(n1,n2) n.5]'],
    ['x^12', 'x^n12'],
    ['x^-1', 'x^[o−/prefix n1]'],
    ['\\lim_{x\\to5^+}', 'olim_[x o→ n5^o+/prefix]'],
    ['1,000,000', 'n1,000,000'],
    ['(1,2)', '[o( n1 o, n2 o)]'],
    ['\\not=', 'o≠'],
    ['\\not\\in', 'o∉'],
    ['\\not a', 'a̸'],
    ['x &= 1 \\\\ y &= 2', 'aligned{x&[o= n1]\\\\y&[o= n2]}'],
    ['\\fra', 't"fra"u'],
    ['\\left\\| x \\right\\|', '‖x‖'],
    ['\\left( x', '(x'],
    ['{,}', 'o,'],
    ["f''(x)", '[f^o″ o( x o)]'],
    ['\\begin{pmatrix}1&2\\\\3&4\\end{pmatrix}', 'matrix{n1&n2\\\\n3&n4}'],
    ['\\frac{1}{', 'frac(n1,[])'],
    ['a \\\\ b \\\\', 'lines{a\\\\b}'],
  ];
  for (const [source, expected] of cases) assert.equal(shape(TeX.parse(source)), expected, source);
});

test('the step budget cuts a huge formula without failing', () => {
  const huge = 'x+'.repeat(5000);
  const tree = TeX.parse(huge);
  assert.equal(tree.k, 'row');
  assert.ok(tree.items.length > 100 && tree.items.length < 4000);
  // Deep nesting is cut the same way instead of exhausting the stack.
  for (const deep of ['\\frac{'.repeat(3000), '{'.repeat(20000), '\\sqrt'.repeat(5000), '\\not'.repeat(5000), 'x^{'.repeat(5000)]) {
    assert.doesNotThrow(() => TeX.parse(deep), deep.slice(0, 12));
    assert.ok(!TeX.text(deep).startsWith(deep.slice(0, 12)), 'read as maths, not shown as its source');
  }
});

test('text fallback', () => {
  const cases = [
    ['x^2', 'x²'],
    ['\\frac{a+b}{2}', '(a+b)/2'],
    ['x_{i}^{n}', 'xᵢⁿ'],
    ['e^{i\\pi}', 'e^(iπ)'],
    ['\\sqrt{2}', '√2'],
    ['\\sqrt[3]{x+1}', '3√(x+1)'],
    ['a \\le b', 'a ≤ b'],
    ['\\sin x', 'sin x'],
    ['\\mathbb{R}', 'ℝ'],
    ['\\mathbf{\\alpha}', 'α'],
    ['\\boldsymbol{\\alpha}', '𝜶'],
    ['\\mathcal{L}', 'ℒ'],
    ['\\begin{cases} 1 & x \\\\ 0 & y \\end{cases}', '{1 x; 0 y]'],
    ['\\binom{n}{k}', '(n/k)'],
    ['\\text{if } x > 0', 'if x > 0'],
    ['\\phantom{x}y', 'y'],
  ];
  for (const [source, expected] of cases) assert.equal(TeX.text(source), expected, source);
});

test('maths without delimiters in prose', () => {
  const find = (text) => {
    const found = TeX.bare(text);
    return found && found.source;
  };
  const cases = [
    ['x \\to \\infty', '\\to'],
    ['then \\frac{1}{2}\\pi here', '\\frac{1}{2}\\pi'],
    ['sum \\sum_{i=1}^n i', '\\sum_{i=1}^n'],
    ['\\sqrt[3]{8} is two', '\\sqrt[3]{8}'],
    ['see \\begin{bmatrix}1\\end{bmatrix} ok', '\\begin{bmatrix}1\\end{bmatrix}'],
    ['\\left( a \\left[ b \\right] \\right) c', '\\left( a \\left[ b \\right] \\right)'],
    ['C:\\log\\beta', null],
    ['Local\\beta', null],
    ['%APPDATA%\\beta', null],
    ['\\\\server\\share', null],
    ['C:\\Users\\alpha\\file.txt', null],
    ['an \\S escape and \\d digit', null],
    ['\\unknown command', null],
  ];
  for (const [text, expected] of cases) assert.equal(find(text), expected, text);
  const displayed = TeX.bare('\\begin{aligned}x\\end{aligned}');
  assert.equal(displayed.displayed, true);
  assert.equal(displayed.start, 0);
});

test('names every object has are unknown commands, drawn as their name', () => {
  const { TeX: T } = mathml();
  for (const name of ['constructor', 'toString', 'valueOf', 'hasOwnProperty', 'isPrototypeOf', 'propertyIsEnumerable']) {
    assert.equal(T.known(name), false, name);
    assert.equal(T.bare('The method \\' + name + '{x} here'), null, name);
    assert.equal(T.text('\\' + name + '{x}'), name + 'x', name);
    const drawn = T.node('\\' + name + '{x}', false).querySelector('mi');
    assert.equal(drawn.textContent, name);
    assert.equal(drawn.getAttribute('mathvariant'), 'normal');
    assert.equal(T.node('\\hspace{1' + name + '}', false).querySelector('mspace').getAttribute('width'), '0em', name);
  }
});

function mathml() {
  const page = load({ mathml: true, renderers: ['math.js'] });
  return { ...page, TeX: page.window.TeX };
}

test('drawing: alphabets, signs, function spacing and limits', () => {
  const { TeX: T } = mathml();
  const R = T.node('\\mathbb{R}', false);
  const mi = R.querySelector('mi');
  assert.equal(mi.textContent, 'ℝ');
  assert.equal(mi.getAttribute('mathvariant'), 'normal');
  assert.equal(T.node('\\mathbf{v}', false).querySelector('mi').textContent, '𝐯');

  const sign = T.node('b = -7', false);
  const minus = [...sign.querySelectorAll('mo')].find((m) => m.textContent === '−');
  assert.equal(minus.getAttribute('form'), 'prefix');
  const subtraction = T.node('(a+b)-c', false);
  const last = [...subtraction.querySelectorAll('mo')].find((m) => m.textContent === '−');
  assert.notEqual(last.getAttribute('form'), 'prefix');

  const fn = T.node('\\sin x \\cos x', false);
  assert.equal(fn.querySelectorAll('mspace[width="0.167em"]').length, 3, 'after sin, around cos');
  assert.equal(T.node('\\sin(x)', false).querySelectorAll('mspace').length, 0);

  const sum = T.node('\\sum_{i=1}^n', false);
  const over = sum.querySelector('munderover');
  assert.ok(over);
  assert.equal(over.firstElementChild.getAttribute('movablelimits'), 'true');
  const eq = [...over.querySelectorAll('mo')].find((m) => m.textContent === '=');
  assert.equal(eq.getAttribute('lspace'), '0');
  const math = T.node('\\sum_{i=1}^n', true).querySelector('math');
  assert.equal(math.getAttribute('displaystyle'), 'true');
});

test('drawing: long displayed formulas break before relations, never inside brackets', () => {
  const { TeX: T } = mathml();
  const root = T.node('a + b = (c + d) + e = f', true);
  const groups = root.querySelectorAll('.math-group');
  assert.equal(groups.length, 3, 'a relation opens each group');
  assert.equal(groups[1].textContent, '=(c+d)+e');
  assert.equal(groups[1].querySelectorAll('math').length, 2, 'split before the + outside the parentheses only');
  for (const mo of root.querySelectorAll('mo')) {
    if (mo.textContent === '=') assert.equal(mo.getAttribute('form'), 'infix');
  }
  const inline = T.node('a + b = c', false);
  assert.deepEqual([...inline.querySelectorAll('math')].map((m) => m.textContent), ['a+', 'b=', 'c']);
  assert.equal(inline.querySelectorAll('wbr').length, 2);
});

test('drawing: aligned tables pad cells and keep the space before "="', () => {
  const { TeX: T } = mathml();
  const root = T.node('\\begin{aligned} x &= 1 \\\\ yy &= 22 \\end{aligned}', true);
  const table = root.querySelector('mtable');
  assert.equal(table.getAttribute('class'), 'math-aligned');
  assert.equal(table.getAttribute('columnalign'), 'right left');
  const cells = [...table.querySelectorAll('mtd')];
  assert.deepEqual(cells.map((c) => c.getAttribute('class')), ['math-r', 'math-l', 'math-r', 'math-l']);
  assert.ok(cells.every((c) => c.firstElementChild.getAttribute('class') === 'math-cell'));
  assert.equal(cells[1].querySelector('mo').getAttribute('form'), 'infix');
  const cases = T.node('\\begin{cases}a&b\\end{cases}', true).querySelector('mtable');
  assert.equal(cases.getAttribute('columnalign'), 'left left');
});

test('a formula always comes back as a node, whatever the input or the page does', () => {
  const { TeX: T, document, window } = mathml();
  const samples = ['', '\\', '{{{', '}}}', '\\frac', '\\left', '\\begin{', '$$', '^_^', '\\sqrt[', '&&\\\\&', '\\xrightarrow[', '\\not', '\\operatorname*{', '\\text{$x', '\\hspace{'];
  const formula = '\\int_0^1 \\frac{\\sqrt{x^2+1}}{\\left( x \\right)} \\, dx \\xrightarrow[n]{\\infty} \\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}';
  for (let n = 0; n <= formula.length; n += 1) samples.push(formula.slice(0, n));
  for (const source of samples) {
    for (const displayed of [false, true]) {
      const node = T.node(source, displayed);
      assert.ok(node && node.nodeType, source);
    }
  }
  // A fault while drawing falls back to the text line instead of throwing.
  const real = document.createElementNS.bind(document);
  document.createElementNS = (ns, tag) => {
    if (tag === 'mfrac') throw new Error('drawing fault');
    return real(ns, tag);
  };
  const fallback = T.node('\\frac{a}{b}', true);
  assert.equal(fallback.className, 'math-text math-text-block');
  assert.equal(fallback.textContent, 'a/b');
  document.createElementNS = real;
  // Fitting never throws into the caller either.
  const host = document.createElement('div');
  host.appendChild(T.node('x^2', false));
  document.body.appendChild(host);
  const style = window.getComputedStyle;
  window.getComputedStyle = () => { throw new Error('layout fault'); };
  assert.doesNotThrow(() => T.fit(host));
  window.getComputedStyle = style;
});

test('without MathML a formula is a line of text', () => {
  const page = load({ renderers: ['math.js'] });
  const T = page.window.TeX;
  assert.equal(T.supported(), false);
  const node = T.node('x^2', false);
  assert.equal(node.className, 'math-text');
  assert.equal(node.textContent, 'x²');
  assert.equal(T.node('\\frac{a+b}{2}', true).className, 'math-text math-text-block');
});

test('fitting shrinks a wide formula to its column, never below half size', () => {
  const { TeX: T, document } = mathml();
  // Geometry stand-in: a formula's width follows its scale, plus a part that
  // does not shrink (as hinted glyphs and pixel rules behave in the view).
  const layout = (root, natural, fixed) => {
    for (const math of root.querySelectorAll('math')) {
      math.getBoundingClientRect = () => {
        const fit = parseFloat(root.style.getPropertyValue('--math-fit')) || 1;
        const width = natural * fit + fixed;
        return { width, left: 0, right: width, top: 0, bottom: 10, height: 10 };
      };
    }
  };
  const column = (width) => {
    const div = document.createElement('div');
    Object.defineProperty(div, 'clientWidth', { value: width });
    document.body.appendChild(div);
    return div;
  };
  const cases = [
    // natural, fixed part, column, expected scale (null: left alone)
    [300, 0, 400, null],
    [600, 0, 400, 399 / 600],
    [2000, 0, 400, 0.5],
    [500, 60, 400, 'fits'],
  ];
  for (const [natural, fixed, width, expected] of cases) {
    const host = column(width);
    const root = T.node('a + b', false);
    host.appendChild(root);
    layout(root, natural, fixed);
    T.fit(host);
    const written = root.style.getPropertyValue('--math-fit');
    if (expected === null) assert.equal(written, '', `${natural} in ${width}`);
    else if (expected === 'fits') {
      const scale = parseFloat(written);
      assert.ok(natural * scale + fixed <= width + 0.5, `corrected to fit: ${scale}`);
      assert.ok(scale > 0.5);
    } else assert.equal(written, expected.toFixed(3), `${natural} in ${width}`);
  }
  // A column with no width yet (a panel never shown) is left for later.
  const hidden = column(0);
  const root = T.node('x', false);
  hidden.appendChild(root);
  layout(root, 900, 0);
  T.fit(hidden);
  assert.equal(root.style.getPropertyValue('--math-fit'), '');
});

test('a formula redrawn as it grows is the formula drawn whole', () => {
  const { TeX: T } = mathml();
  const pieces = ['x', 'y', '2', '12', ' ', '+', '-', '=', '\\le ', '\\to ', '(', ')', '[', ']', '{', '}', '^', '_', '\\frac', '\\sqrt',
    '\\left(', '\\right)', '\\alpha', '\\sin ', '&', '\\\\', '\\begin{aligned}', '\\end{aligned}', '\\begin{pmatrix}',
    '\\end{pmatrix}', '\\text{a b}', '\\mathbf{v}', ',', '\\,', "'", '\\sum_{i=1}^n', '\\{', '|', '\\hspace{1em}'];
  const pick = random(3);
  const formulas = [];
  for (let k = 0; k < 120; k += 1) {
    let source = '';
    for (let n = 3 + pick(40); n > 0; n -= 1) source += pieces[pick(pieces.length)];
    formulas.push(source);
  }
  // Long enough for the step budget to cut it while it grows.
  formulas.push('a_{1} + ' + '\\frac{b}{2} - \\sqrt{c} + x^{2} = y \\\\ '.repeat(400));
  for (const source of formulas) {
    // A long formula is drawn whole to compare at every 2000th character only.
    const every = source.length > 1000 ? 2000 : 1;
    for (const displayed of [false, true]) {
      let drawn = null;
      for (let end = 0; end < source.length;) {
        const before = end;
        end = Math.min(source.length, end + 1 + pick(source.length > 1000 ? 100 : 6));
        drawn = T.node(source.slice(0, end), displayed, drawn);
        if (Math.floor(end / every) === Math.floor(before / every) && end < source.length) continue;
        assert.ok(drawn.isEqualNode(T.node(source.slice(0, end), displayed)), `${JSON.stringify(source.slice(0, end).slice(-60))} (${end})`);
      }
    }
  }
});
