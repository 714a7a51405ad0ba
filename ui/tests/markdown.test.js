'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, settle, random } = require('./page-harness');
const { LONG_ANSWERS } = require('./long-answers');

// A compact reading of rendered blocks: tag(children), "text", M(formula text)
// for maths, code[language](text) for code blocks.
function shape(el) {
  return [...el.childNodes].map((n) => {
    if (n.nodeType === 3) return JSON.stringify(n.data);
    const cls = n.getAttribute('class') || '';
    if (cls.includes('math-block') || cls.includes('math-text') || cls.includes('math-root')) return 'M(' + n.textContent + ')';
    if (cls === 'codeblock') {
      const code = n.querySelector('code');
      return 'code[' + (code.getAttribute('class') || '') + '](' + code.textContent + ')';
    }
    return n.localName + '(' + shape(n) + ')';
  }).join(' ');
}

function renderer(options = {}) {
  const page = load(options);
  const target = page.document.getElementById('target');
  const render = (text, into = target) => {
    page.window.Markdown.render(into, text);
    return shape(into);
  };
  return { ...page, target, render, Markdown: page.window.Markdown };
}

test('blocks', () => {
  const { render } = renderer();
  const cases = [
    ['- item\n## Heading', 'ul(li("item")) h2("Heading")'],
    ['text\n---', 'p("text") hr()'],
    ['```python\nx = 1\ny', 'code[lang-python](x = 1\ny)'],
    ['####### seven', 'p("####### seven")'],
    ['#### four', 'h3("four")'],
    ['# one\n## two', 'h1("one") h2("two")'],
    ['> a\n> b\nc', 'blockquote(p("a b")) p("c")'],
    ['> - x\n> # y', 'blockquote(ul(li("x")) h1("y"))'],
    ['1. a\n3) b', 'ol(li("a") li("b"))'],
    ['- a\ncontinued\n\n- b', 'ul(li("a continued")) ul(li("b"))'],
    ['- a\n1. b', 'ul(li("a")) ol(li("b"))'],
    ['  - nested\n- top', 'ul(li("nested") li("top"))'],
    ['a\n\n\nb\nc', 'p("a") p("b c")'],
    ['$$\nx^2\n$$', 'M(x²)'],
    ['$$\nx^2', 'M(x²)'],
    ['```math\nx^2\n```', 'M(x²)'],
    ['[\\frac{1}{2}]', 'M(1/2)'],
    ['[not maths]', 'p("[not maths]")'],
    ['Therefore: \\[\\frac12\\]', 'p("Therefore: " M(1/2))'],
    ['* * *\n***', 'hr() hr()'],
  ];
  for (const [source, expected] of cases) assert.equal(render(source), expected, source);
});

test('text after a display-maths closer is kept', () => {
  const { render } = renderer();
  const cases = [
    ['$$x$$ tail', 'M(x) p("tail")'],
    ['$$\na\n$$ and **b**\nnext', 'M(a) p("and " strong("b") " next")'],
    ['\\[a\\] then $$b$$ more', 'M(a) p("then " M(b) " more")'],
    ['\\begin{aligned}x&=1\\end{aligned} after', 'M(x= 1) p("after")'],
    ['\\begin{cases}\na & b\n\\end{cases} done', 'M({a b]) p("done")'],
  ];
  for (const [source, expected] of cases) assert.equal(render(source), expected, source);
});

test('a fence with any info string opens a code block', () => {
  const { render } = renderer();
  const cases = [
    ['```c++\nint x;\n```', 'code[lang-c](int x;)'],
    ['```objective-c\n@end\n```\nafter', 'code[lang-objective-c](@end) p("after")'],
    ['```python title="x.py"\npass\n```', 'code[lang-python](pass)'],
    ['```\nplain\n```', 'code[](plain)'],
    ['```x``` is inline', 'p("``" code("x") "`` is inline")'],
  ];
  for (const [source, expected] of cases) assert.equal(render(source), expected, source);
});

test('inline precedence', () => {
  const { render } = renderer();
  const cases = [
    ['**a `b` c**', 'p(strong("a " code("b") " c"))'],
    ['`a**b**`', 'p(code("a**b**"))'],
    ['$a_1 * b^2$', 'p(M(a₁∗b²))'],
    ['*em* and _em_ and snake_case_word', 'p(em("em") " and " em("em") " and snake_case_word")'],
    ['2*3*4 and ~~gone~~', 'p("2*3*4 and " del("gone"))'],
    ['**unclosed and *half', 'p("**unclosed and *half")'],
    ['**bold _inner_ bold**', 'p(strong("bold " em("inner") " bold"))'],
    ['__strong__ `x` \\(y\\)', 'p(strong("strong") " " code("x") " " M(y))'],
    ['limit x \\to \\infty here', 'p("limit x " M(→) " " M(∞) " here")'],
  ];
  for (const [source, expected] of cases) assert.equal(render(source), expected, source);
});

test('the dollar guard tells prices from maths', () => {
  const { render } = renderer();
  const count = (source) => (render(source).match(/M\(/g) || []).length;
  const cases = [
    ['it charges $12 for $30 of credit', 0],
    ['$20-$30', 0],
    ['$b = -7$', 1],
    ['$x$ and $y$', 2],
    ['costs $5, so $x^2$ holds', 1],
    ['$ \\alpha $', 1],
    ['$ 5 $', 0],
    ['$f(x)$ and $5$', 1],
    ['\\(a\\) and $$b$$', 2],
    ['pay $3 now', 0],
  ];
  for (const [source, maths] of cases) assert.equal(count(source), maths, source);
  assert.equal(render('it charges $12 for $30 of credit'), 'p("it charges $12 for $30 of credit")');
});

test('links are text, never anchors', () => {
  const { render, target } = renderer();
  assert.equal(render('see [docs](a.html) or [a.html](a.html) or [](b.html)'), 'p("see docs (a.html) or a.html or b.html")');
  render('[x](javascript:alert(1))');
  assert.equal(target.querySelectorAll('a').length, 0);
});

test('plain text for titles and excerpts', () => {
  const { Markdown } = renderer();
  assert.equal(Markdown.plain('**Bold** and $x^2$ with `co*de*` [l](u) \\alpha'), 'Bold and x² with co*de* l (u) α');
  assert.equal(Markdown.plain('*a **b***'), '*a b*');
});

test('missing maths renderer and highlighter: sources as text, no colour', () => {
  const { render, target } = renderer({ renderers: ['markdown.js'] });
  assert.equal(render('$x^2$ and \\alpha\n\n```js\nlet a = 1\n```'), 'p("$x^2$" " and \\\\alpha") code[lang-js](let a = 1)');
  assert.equal(target.querySelectorAll('span').length, 0);
  assert.equal(render('$$\nx^2\n$$'), 'M(x^2)');
});

const PAYLOADS = ['<script>pwned()</script>', '<img src=x onerror=pwned()>', '[click](javascript:pwned())', '<a href="javascript:pwned()">x</a>'];
const POSITIONS = [
  (p) => p,
  (p) => '# ' + p,
  (p) => '- ' + p,
  (p) => '1. ' + p,
  (p) => '> ' + p,
  (p) => '**' + p + '**',
  (p) => '`' + p + '`',
  (p) => '```\n' + p + '\n```',
  // An info string only names a language; it is never shown.
  Object.assign((p) => '```' + p.replace(/`/g, '') + '\nx\n```', { hidden: true }),
  (p) => '$\\text{' + p + '}$',
  (p) => '$$\n' + p + '\n$$',
  (p) => '[' + p + '](u)',
  (p) => '[l](' + p.replace(/\s/g, '') + ')',
  (p) => 'a \\frac{' + p + '}{2}',
];

function assertInert(root, where) {
  const banned = root.querySelectorAll('script, img, iframe, object, embed, a, link, style, form, input');
  assert.equal(banned.length, 0, where + ': an active element was created');
  for (const el of root.querySelectorAll('*')) {
    for (const attr of el.attributes) {
      assert.ok(!/^on/i.test(attr.name), where + ': event attribute ' + attr.name);
      assert.ok(!/javascript:/i.test(attr.value), where + ': script url in ' + attr.name);
    }
  }
}

test('script payloads in every position come out as text', () => {
  for (const mathml of [false, true]) {
    const { render, target, window } = renderer({ mathml });
    for (const payload of PAYLOADS) {
      for (const position of POSITIONS) {
        const source = position(payload);
        render(source);
        assertInert(target, JSON.stringify(source));
        if (!position.hidden) assert.ok(target.textContent.includes('pwned'), JSON.stringify(source) + ': the payload is not shown as text');
      }
    }
    assert.equal(window.pwned, undefined);
  }
});

const SAMPLES = [
  [
    '# Reading the chart',
    '',
    'The **green line** shows revenue, and the _dashed_ one shows costs. See [the docs](https://example.com/docs) for ~~old~~ details.',
    '',
    '1. First point with `inline code`.',
    '2. Second point',
    '   continues here.',
    '',
    '- bullet one',
    '- bullet two',
    '',
    '> A quoted remark',
    '> over two lines.',
    '',
    '```python',
    'def total(values):',
    '    return sum(v * 2 for v in values)  # doubled',
    '```',
    '',
    '---',
    '',
    'That costs $12 for $30 of credit, which is fine.',
  ].join('\n'),
  [
    '## Solving it',
    '',
    'The roots of $ax^2 + bx + c = 0$ are',
    '$$',
    'x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}',
    '$$ so with $b = -7$ we get two values. Also \\(e^{i\\pi} + 1 = 0\\) holds, and \\[\\int_0^1 x \\, dx = \\frac12\\] closes it.',
    '',
    '\\begin{aligned}',
    'f(x) &= x^2 \\\\',
    'g(x) &= \\sin x',
    '\\end{aligned}',
    '',
    'As x \\to \\infty the ratio \\frac{1}{x} vanishes, and \\text{plain words} stay.',
    '',
    '```math',
    '\\sum_{i=1}^n i = \\frac{n(n+1)}{2}',
    '```',
  ].join('\n'),
  PAYLOADS.map((p, i) => POSITIONS[i % POSITIONS.length](p)).join('\n\nword ') + '\n\nclosing words',
];

// Words of the source a reader must see: command names, fence info strings
// and environment names are not shown as such.
function visibleWords(source) {
  const text = source
    .split('\n')
    .filter((line) => !/^\s*```/.test(line))
    .join('\n')
    .replace(/\\(begin|end)\{[^}]*\}?/g, ' ')
    .replace(/\\[A-Za-z]+/g, ' ')
    .replace(/\([^()\s]*\)/g, ' ');
  return text.match(/[A-Za-z]{2,}/g) || [];
}

test('every prefix of long answers renders without a throw or lost text, the same growing as fresh', () => {
  for (const mathml of [false, true]) {
    const { window, document, render, target } = renderer({ mathml });
    const fresh = document.createElement('div');
    document.body.appendChild(fresh);
    for (const sample of SAMPLES) {
      for (let n = 0; n <= sample.length; n += 1) {
        const prefix = sample.slice(0, n);
        render(prefix);
        render(prefix, fresh);
        // Building from scratch must give what growing gave.
        const rebuilt = document.createElement('div');
        window.Markdown.render(rebuilt, prefix);
        assert.equal(target.innerHTML, rebuilt.innerHTML, 'prefix ' + n + ' of a sample');
        if (!mathml) {
          const shown = target.textContent;
          for (const word of visibleWords(prefix)) {
            assert.ok(shown.includes(word), `prefix ${n}: "${word}" is not shown in ${JSON.stringify(shown.slice(-200))}`);
          }
        }
      }
      assertInert(target, 'sample');
    }
  }
});

test('a growing answer keeps the elements of blocks that did not change', () => {
  const { render, target } = renderer();
  render('# Title\n\nfirst paragraph\n\nsecond');
  const [heading, first] = target.children;
  render('# Title\n\nfirst paragraph\n\nsecond paragraph grows');
  assert.equal(target.children[0], heading);
  assert.equal(target.children[1], first);
  assert.equal(target.children[2].textContent, 'second paragraph grows');
  // Content changed by someone else is rebuilt, not trusted.
  target.removeChild(target.firstChild);
  render('# Title\n\nfirst paragraph');
  assert.equal(target.children.length, 2);
  assert.equal(target.children[0].textContent, 'Title');
});

test('a copied code block keeps its tick across rebuilds; a clipboard failure asks for Ctrl+C', async () => {
  const { window, document, render, target, clock } = renderer();
  const written = [];
  let fail = false;
  Object.defineProperty(window.navigator, 'clipboard', {
    value: { writeText: (t) => (fail ? Promise.reject(new Error('denied')) : (written.push(t), Promise.resolve())) },
  });
  const answer = 'Intro\n\n```js\nlet a = 1;\n```\n\nmore';
  render(answer);
  const button = target.querySelector('.codeblock .copy');
  assert.equal(button.getAttribute('aria-label'), 'Copy code');
  button.click();
  await settle();
  assert.deepEqual(written, ['let a = 1;']);
  assert.equal(button.title, 'Copied');
  // The answer is rebuilt while the tick shows: a fresh block shows it too.
  const other = document.createElement('div');
  document.body.appendChild(other);
  render(answer + ' text', other);
  const rebuilt = other.querySelector('.codeblock .copy');
  assert.notEqual(rebuilt, button);
  assert.ok(rebuilt.classList.contains('is-copied'));
  clock.advance(1400);
  assert.ok(!rebuilt.classList.contains('is-copied'));
  assert.equal(rebuilt.getAttribute('aria-label'), 'Copy code');
  assert.equal(button.getAttribute('aria-label'), 'Copy code');

  fail = true;
  rebuilt.click();
  await settle();
  assert.equal(rebuilt.textContent, 'Ctrl+C');
  assert.equal(rebuilt.title, 'Could not reach the clipboard. Press Ctrl+C.');
  assert.equal(document.getSelection().toString(), 'let a = 1;');
});

test('icons are drawings in the vector namespace, hidden from assistive technology', () => {
  const { Markdown } = renderer();
  for (const name of ['sheetsIcon', 'tickIcon', 'pictureIcon']) {
    const icon = Markdown[name]();
    assert.equal(icon.namespaceURI, 'http://www.w3.org/2000/svg');
    assert.equal(icon.getAttribute('aria-hidden'), 'true');
    assert.equal(icon.getAttribute('viewBox'), '0 0 16 16');
    assert.notEqual(Markdown[name](), icon, 'each call makes a new drawing');
  }
});

test('formulas are refitted when an answer changes width, never for height', () => {
  let callback = null;
  const observed = [];
  const page = load({
    mathml: true,
    before: (w) => {
      w.ResizeObserver = class {
        constructor(cb) { callback = cb; }
        observe(el) { observed.push(el); }
        unobserve() {}
      };
    },
  });
  const { window, document } = page;
  const target = document.getElementById('target');
  const fitted = [];
  const fit = window.TeX.fit;
  window.TeX.fit = (el) => { fitted.push(el); fit(el); };
  window.Markdown.render(target, 'a $x^2$');
  window.Markdown.render(target, 'a $x^2$ b $y$');
  assert.deepEqual(observed, [target], 'one observation per answer');
  const before = fitted.length;
  assert.ok(before >= 1, 'new blocks with maths are fitted');
  callback([{ target, contentRect: { width: 0, height: 50 } }]);
  assert.equal(fitted.length, before, 'same width: no refit');
  callback([{ target, contentRect: { width: 300.4, height: 50 } }]);
  assert.equal(fitted.length, before + 1);
  assert.equal(fitted[fitted.length - 1], target);
  callback([{ target, contentRect: { width: 300.2, height: 80 } }]);
  assert.equal(fitted.length, before + 1, 'a height change or a sub-pixel width change is ignored');
});

// ---- streaming: the same page as rendering once, for work that does not grow

const LONG = LONG_ANSWERS;

test('rendering delta by delta gives the page rendering once gives, wherever the deltas fall', () => {
  const answers = SAMPLES.concat(Object.values(LONG).map((make) => make(2500)), [
    '**bold _and em** and_ `code **x**` $a_1 * b^2$ and $$x$$ or \\(y\\) \\[z\\] ~~s~~ $5 and $6 [l](u) \\alpha\\beta C:\\Users\\alpha x_y_z *a*b* __u__',
    '> > nested **quote**\n> back out\n\n1. one\n2. two\n   more\n- other\n\n```js\nlet s = "unclosed\n```\n\\begin{aligned} x &= 1 \\\\ y &= 2 \\end{aligned} after',
  ]);
  const pick = random(7);
  for (const mathml of [false, true]) {
    const { window, document } = renderer({ mathml });
    for (const answer of answers) {
      const target = document.createElement('div');
      for (let end = 0; end < answer.length;) {
        end = Math.min(answer.length, end + 1 + pick(pick(4) === 0 ? 60 : 6));
        const prefix = answer.slice(0, end);
        window.Markdown.render(target, prefix);
        const once = document.createElement('div');
        window.Markdown.render(once, prefix);
        assert.ok(target.isEqualNode(once), `after ${end} characters of ${JSON.stringify(answer.slice(0, 40))}`);
      }
    }
  }
});

test('a bare formula is not settled while the command after it is still being typed', () => {
  // Cut after every character: a lone backslash or a partial name right
  // behind a formula can still become a command the formula takes in.
  const answers = ['\\text{ }\\alpha and more', 'see \\sqrt{2}\\frac12 then', '\\left( a \\right)\\cdot b.', '\\alpha^2\\fra x'];
  for (const mathml of [false, true]) {
    const { window, document } = renderer({ mathml });
    for (const answer of answers) {
      const target = document.createElement('div');
      for (let end = 1; end <= answer.length; end += 1) {
        window.Markdown.render(target, answer.slice(0, end));
        const once = document.createElement('div');
        window.Markdown.render(once, answer.slice(0, end));
        assert.ok(target.isEqualNode(once), `${mathml ? 'MathML' : 'text'}: ${JSON.stringify(answer.slice(0, end))}`);
      }
    }
  }
});

// Nodes a render adds (with everything inside them), removes or rewrites.
function domWork(window, target) {
  const observer = new window.MutationObserver(() => {});
  observer.observe(target, { childList: true, subtree: true, characterData: true });
  return () => {
    let nodes = 0;
    for (const record of observer.takeRecords()) {
      for (const added of record.addedNodes) nodes += 1 + (added.getElementsByTagName ? added.getElementsByTagName('*').length : 0);
      nodes += record.removedNodes.length + (record.type === 'characterData' ? 1 : 0);
    }
    return nodes;
  };
}

// Characters the page's scripts hand to searches: an indexOf reads from
// where it starts to the end of what it finds, an unanchored pattern the
// same; a search that finds nothing read the rest of the string.
function searchWork(window) {
  const strings = window.String.prototype;
  const patterns = window.RegExp.prototype;
  const indexOf = strings.indexOf;
  const exec = patterns.exec;
  const counter = { read: 0 };
  strings.indexOf = function (what, from) {
    const text = String(this);
    const start = Math.min(text.length, Math.max(0, Math.trunc(from) || 0));
    const at = indexOf.call(text, what, from);
    counter.read += at < 0 ? text.length - start : at - start + String(what).length;
    return at;
  };
  patterns.exec = function (text) {
    text = String(text);
    const start = this.global || this.sticky ? this.lastIndex : 0;
    const found = exec.call(this, text);
    if (this.source[0] !== '^') counter.read += (found ? found.index + found[0].length : text.length) - start;
    return found;
  };
  return counter;
}

test('the work of a delta does not grow with the block it lands in', () => {
  for (const [shape, make] of Object.entries(LONG)) {
    for (const size of [3000, 12000]) {
      const { window, document } = renderer({ mathml: true });
      const searched = searchWork(window);
      const target = document.createElement('div');
      document.body.appendChild(target);
      const text = make(size + 400);
      window.Markdown.render(target, text.slice(0, size));
      assert.ok(searched.read < 40 * size, `${shape} of ${size}: rendering it once read ${searched.read} characters`);
      const drawn = domWork(window, target);
      searched.read = 0;
      let nodes = 0;
      const deltas = 10;
      for (let k = 1; k <= deltas; k += 1) {
        window.Markdown.render(target, text.slice(0, size + 16 * k));
        nodes += drawn();
      }
      assert.ok(nodes / deltas <= 16, `${shape} of ${size}: ${nodes / deltas} nodes drawn per delta`);
      assert.ok(searched.read / deltas <= 2000, `${shape} of ${size}: ${searched.read / deltas} characters searched per delta`);
    }
  }
});

test('a long code fence closed after a line end is redrawn only at its end', () => {
  // The backticks arrive on a line of their own, so the block's source loses
  // that line when they close it: [text before, closing delta].
  const closings = [['', '```'], ['', '```  '], ['``', '`'], ['`', '``\n\nafter'], ['  ', '```']];
  const block = LONG.code(12000);
  for (const [before, delta] of closings) {
    const { window, document } = renderer({ mathml: true });
    const target = document.createElement('div');
    document.body.appendChild(target);
    window.Markdown.render(target, block + before);
    const drawn = domWork(window, target);
    const searched = searchWork(window);
    const code = target.querySelector('code');
    const spans = code.childNodes.length;
    window.Markdown.render(target, block + before + delta);
    const nodes = drawn();
    const closing = JSON.stringify(before + delta);
    assert.equal(target.querySelector('code'), code, `${closing}: the block keeps its element`);
    assert.ok(spans > 1000, `${closing}: the block is coloured (${spans} runs)`);
    assert.ok(nodes <= 16, `${closing}: ${nodes} nodes drawn by the closing delta`);
    assert.ok(searched.read <= 2000, `${closing}: ${searched.read} characters searched by the closing delta`);
    const once = document.createElement('div');
    window.Markdown.render(once, block + before + delta);
    assert.ok(target.isEqualNode(once), `${closing}: the page differs from rendering it once`);
  }
});

test('twenty thousand nested quote markers render a few levels deep, the rest as text', () => {
  const { window, target } = renderer();
  window.Markdown.render(target, '>'.repeat(20000) + ' deep words\n\nafter');
  let depth = 0;
  for (let el = target.querySelector('blockquote'); el; el = el.querySelector(':scope > blockquote')) depth += 1;
  assert.ok(depth >= 8 && depth <= 16, `${depth} levels`);
  assert.ok(target.textContent.includes('deep words'));
  assert.equal(target.lastChild.textContent, 'after');
});

test('a bracketed line with long runs of spaces or commands is read without backtracking', () => {
  const lines = [
    '[' + ' '.repeat(3000) + '\\alpha' + ' '.repeat(3000) + 'x',
    '[' + ' \\alpha'.repeat(600) + ' x',
    '[' + '\\frac{1}{2} '.repeat(300) + ']z',
  ];
  // V8 counts backtracking per match and, past the limit, moves the match to
  // a linear engine and says so.
  const probe = `
    const { load } = require(${JSON.stringify(require.resolve('./page-harness'))});
    const page = load({ mathml: true });
    for (const line of ${JSON.stringify(lines)}) page.window.Markdown.render(page.document.getElementById('target'), 'intro\\n' + line + '\\nend');
    console.log('rendered');`;
  const run = require('child_process').spawnSync(process.execPath, [
    '--enable-experimental-regexp-engine-on-excessive-backtracks', '--regexp-backtracks-before-fallback=100000',
    '--trace-experimental-regexp-engine', '-e', probe,
  ], { encoding: 'utf8', timeout: 120000 });
  assert.match(run.stdout, /rendered/, run.stderr);
  assert.doesNotMatch(run.stdout, /Experimental execution/, 'a pattern backtracked past the limit');
  // The lines still read as the rules say: bracketed maths only when the
  // brackets close the line.
  const { window, target } = renderer({ mathml: true });
  const kinds = (text) => {
    window.Markdown.render(target, text);
    return [...target.children].map((el) => el.localName + (el.className ? '.' + el.className : ''));
  };
  assert.deepEqual(kinds(lines[1]), ['p']);
  assert.deepEqual(kinds(lines[2]), ['p']);
  assert.deepEqual(kinds('[ ' + '\\alpha + '.repeat(50) + '\\beta ]  '), ['div.math-block']);
});
