// Maths in answers: reads the LaTeX a model writes into a small syntax tree
// and draws it as MathML Core (or as one line of Unicode text where the view
// has no MathML). It is fed half-written formulas on every streamed delta, so
// reading never fails: shortages read as empty groups, unknown commands draw
// their own name, and a step budget bounds the work on any input.
(function (root) {
  'use strict';

  // ---- vocabulary ---------------------------------------------------------

  // Command names arrive from answers, so every lookup table is built without
  // a prototype: "\\constructor" must not find Object's own properties.
  function dict(entries) {
    return Object.assign(Object.create(null), entries);
  }

  function table(text) {
    const out = Object.create(null);
    for (const pair of text.trim().split(/\s+/)) {
      const at = pair.indexOf(':');
      out[pair.slice(0, at)] = pair.slice(at + 1);
    }
    return out;
  }

  const GREEK = table('alpha:α beta:β gamma:γ delta:δ epsilon:ϵ varepsilon:ε zeta:ζ eta:η theta:θ vartheta:ϑ iota:ι kappa:κ varkappa:ϰ lambda:λ mu:μ nu:ν xi:ξ omicron:ο pi:π varpi:ϖ rho:ρ varrho:ϱ sigma:σ varsigma:ς tau:τ upsilon:υ phi:ϕ varphi:φ chi:χ psi:ψ omega:ω digamma:ϝ');
  const GREEK_UPRIGHT = table('Gamma:Γ Delta:Δ Theta:Θ Lambda:Λ Xi:Ξ Pi:Π Sigma:Σ Upsilon:Υ Phi:Φ Psi:Ψ Omega:Ω');
  const CONSTANTS = table('infty:∞ partial:∂ nabla:∇ emptyset:∅ varnothing:∅ hbar:ℏ hslash:ℏ ell:ℓ Re:ℜ Im:ℑ aleph:ℵ beth:ℶ gimel:ℷ wp:℘ mho:℧ eth:ð prime:′ backprime:‵ imath:ı jmath:ȷ degree:° top:⊤ bot:⊥ dagger:† ddagger:‡ intercal:⊺ S:§ P:¶ copyright:© pounds:£ yen:¥ euro:€ complement:∁ Box:□ square:□ blacksquare:■ checkmark:✓ triangle:△ bigstar:★ lozenge:◊ blacklozenge:⧫ diamondsuit:♢ heartsuit:♡ spadesuit:♠ clubsuit:♣ flat:♭ natural:♮ sharp:♯ surd:√ angle:∠ measuredangle:∡ sphericalangle:∢ backslash:∖');
  const RELATIONS = table('leq:≤ le:≤ geq:≥ ge:≥ neq:≠ ne:≠ leqslant:⩽ geqslant:⩾ leqq:≦ geqq:≧ lesssim:≲ gtrsim:≳ lessgtr:≶ gtrless:≷ nless:≮ ngtr:≯ nleq:≰ ngeq:≱ equiv:≡ nequiv:≢ approx:≈ approxeq:≊ cong:≅ ncong:≇ sim:∼ nsim:≁ simeq:≃ thicksim:∼ backsim:∽ eqsim:≂ propto:∝ ll:≪ gg:≫ asymp:≍ doteq:≐ triangleq:≜ coloneqq:≔ eqqcolon:≕ circeq:≗ prec:≺ succ:≻ preceq:⪯ succeq:⪰ subset:⊂ subseteq:⊆ supset:⊃ supseteq:⊇ subsetneq:⊊ supsetneq:⊋ nsubseteq:⊈ nsupseteq:⊉ sqsubset:⊏ sqsupset:⊐ sqsubseteq:⊑ sqsupseteq:⊒ in:∈ notin:∉ ni:∋ owns:∋ perp:⊥ parallel:∥ nparallel:∦ mid:∣ nmid:∤ vdash:⊢ dashv:⊣ models:⊨ vDash:⊨ Vdash:⊩ bowtie:⋈ smile:⌣ frown:⌢ lhd:⊲ rhd:⊳ unlhd:⊴ unrhd:⊵ to:→ rightarrow:→ Rightarrow:⇒ leftarrow:← Leftarrow:⇐ leftrightarrow:↔ gets:← Leftrightarrow:⇔ mapsto:↦ implies:⟹ impliedby:⟸ iff:⟺ longrightarrow:⟶ longleftarrow:⟵ longleftrightarrow:⟷ Longrightarrow:⟹ Longleftarrow:⟸ Longleftrightarrow:⟺ longmapsto:⟼ uparrow:↑ downarrow:↓ updownarrow:↕ Uparrow:⇑ Downarrow:⇓ Updownarrow:⇕ nearrow:↗ searrow:↘ swarrow:↙ nwarrow:↖ hookrightarrow:↪ hookleftarrow:↩ rightleftharpoons:⇌ leftrightharpoons:⇋ leadsto:⇝ rightsquigarrow:⇝ rightharpoonup:⇀ rightharpoondown:⇁ leftharpoonup:↼ leftharpoondown:↽ upharpoonright:↾ restriction:↾ downharpoonright:⇂ twoheadrightarrow:↠ twoheadleftarrow:↞ rightarrowtail:↣ leftarrowtail:↢ rightrightarrows:⇉ leftleftarrows:⇇ rightleftarrows:⇄ leftrightarrows:⇆ curvearrowright:↷ curvearrowleft:↶ circlearrowright:↻ circlearrowleft:↺ looparrowright:↬ looparrowleft:↫ Rrightarrow:⇛ Lleftarrow:⇚ nrightarrow:↛ nleftarrow:↚ nRightarrow:⇏ nLeftarrow:⇍ nleftrightarrow:↮ nLeftrightarrow:⇎ multimap:⊸');
  const WIDE = new Set(['implies', 'impliedby', 'iff']);
  const BINARIES = table('times:× cdot:⋅ cdotp:⋅ centerdot:⋅ div:÷ pm:± mp:∓ ast:∗ star:⋆ circ:∘ bullet:∙ diamond:⋄ bigcirc:◯ cup:∪ cap:∩ sqcup:⊔ sqcap:⊓ uplus:⊎ setminus:∖ smallsetminus:∖ wr:≀ amalg:⨿ land:∧ wedge:∧ lor:∨ vee:∨ barwedge:⊼ veebar:⊻ curlywedge:⋏ curlyvee:⋎ oplus:⊕ ominus:⊖ otimes:⊗ oslash:⊘ odot:⊙ boxplus:⊞ boxminus:⊟ boxtimes:⊠ boxdot:⊡ dotplus:∔ ltimes:⋉ rtimes:⋊ divideontimes:⋇ bigtriangleup:△ bigtriangledown:▽ triangleleft:◃ triangleright:▹');
  const OPERATORS = table('neg:¬ lnot:¬ forall:∀ exists:∃ nexists:∄ therefore:∴ because:∵ colon:: ldotp:.');
  const DOTS = table('ldots:… dots:… dotsc:… dotso:… dotsb:⋯ dotsm:⋯ dotsi:⋯ cdots:⋯ vdots:⋮ ddots:⋱');
  const NEGATED = table('=:≠ <:≮ >:≯ ≤:≰ ≥:≱ ∈:∉ ∋:∌ ≡:≢ ∼:≁ ≈:≉ ≅:≇ ≃:≄ ⊂:⊄ ⊃:⊅ ⊆:⊈ ⊇:⊉ ∣:∤ ∥:∦ →:↛ ←:↚ ⇒:⇏ ⇐:⇍ ↔:↮ ⇔:⇎ ∃:∄ ≺:⊀ ≻:⊁ ⊢:⊬ ⊨:⊭');
  const BIG = Object.create(null);
  for (const [name, glyph] of Object.entries(table('sum:∑ prod:∏ coprod:∐ bigcup:⋃ bigcap:⋂ bigoplus:⨁ bigotimes:⨂ bigodot:⨀ biguplus:⨄ bigsqcup:⨆ bigwedge:⋀ bigvee:⋁'))) BIG[name] = { glyph: glyph, limits: true, word: false };
  for (const [name, glyph] of Object.entries(table('int:∫ iint:∬ iiint:∭ iiiint:⨌ oint:∮ oiint:∯ oiiint:∰'))) BIG[name] = { glyph: glyph, limits: false, word: false };
  for (const [name, word] of Object.entries({ lim: 'lim', limsup: 'lim sup', liminf: 'lim inf', max: 'max', min: 'min', sup: 'sup', inf: 'inf', argmax: 'arg max', argmin: 'arg min' })) BIG[name] = { glyph: word, limits: true, word: true };
  const FUNCTIONS = new Set('sin cos tan cot sec csc arcsin arccos arctan sinh cosh tanh coth sech csch arcsec arccsc arccot log ln lg exp det dim ker deg arg hom gcd lcm Pr mod sgn tr Tr rank span diag erf'.split(' '));
  const ACCENTS = dict({
    hat: ['ˆ', false], widehat: ['ˆ', true], tilde: ['˜', false], widetilde: ['˜', true],
    vec: ['\u20D7', false], dot: ['˙', false], ddot: ['¨', false], dddot: ['\u20DB', false],
    check: ['ˇ', false], widecheck: ['ˇ', true], acute: ['´', false], grave: ['`', false],
    breve: ['˘', false], mathring: ['˚', false], overrightarrow: ['→', true],
    overleftarrow: ['←', true], overleftrightarrow: ['↔', true], overarc: ['⏜', true],
  });
  const UNDER_ACCENTS = dict({ underrightarrow: '→', underleftarrow: '←', underleftrightarrow: '↔' });
  const LINES = dict({ bar: 'over', overline: 'over', underline: 'under' });
  const VARIANTS = dict({
    mathbf: 'bold', mathit: 'italic', mathsf: 'sans-serif', mathtt: 'monospace',
    mathbb: 'double-struck', Bbb: 'double-struck', mathcal: 'script', mathscr: 'script',
    mathfrak: 'fraktur', boldsymbol: 'bold-italic', bm: 'bold-italic', pmb: 'bold-italic',
    mathbfit: 'bold-italic', mathrm: 'normal', mathup: 'normal', rm: 'normal',
  });
  const TEXT_STYLES = dict({
    text: null, mbox: null, textnormal: null, textrm: null, textup: null, hbox: null,
    textbf: 'math-bold', textit: 'math-italic', emph: 'math-italic', textsl: 'math-italic',
    textsf: 'math-sans', texttt: 'math-mono',
  });
  const SPACING = dict({
    ',': 0.167, ':': 0.222, '>': 0.222, ';': 0.278, '!': -0.167, ' ': 0.333, quad: 1, qquad: 2,
    thinspace: 0.167, medspace: 0.222, thickspace: 0.278, enspace: 0.5, negthinspace: -0.167,
    negmedspace: -0.222, negthickspace: -0.278,
  });
  const DELIMITERS = dict({
    '(': '(', ')': ')', '[': '[', ']': ']', '|': '|', '/': '/', '<': '⟨', '>': '⟩', '{': '{', '}': '}',
    lbrace: '{', rbrace: '}', langle: '⟨', rangle: '⟩', lbrack: '[', rbrack: ']', lvert: '|', rvert: '|',
    lVert: '‖', rVert: '‖', vert: '|', Vert: '‖', '\\|': '‖', lfloor: '⌊', rfloor: '⌋', lceil: '⌈',
    rceil: '⌉', ulcorner: '⌜', urcorner: '⌝', llcorner: '⌞', lrcorner: '⌟', backslash: '∖',
    uparrow: '↑', downarrow: '↓', updownarrow: '↕', Uparrow: '⇑', Downarrow: '⇓', '.': '',
  });
  const X_ARROWS = table('xrightarrow:→ xleftarrow:← xRightarrow:⇒ xLeftarrow:⇐ xleftrightarrow:↔ xLeftrightarrow:⇔ xmapsto:↦ xhookrightarrow:↪ xhookleftarrow:↩ xrightleftharpoons:⇌ xtwoheadrightarrow:↠ xlongequal:=');
  const ENVIRONMENTS = dict({
    matrix: ['', '', 'matrix'], pmatrix: ['(', ')', 'matrix'], bmatrix: ['[', ']', 'matrix'],
    Bmatrix: ['{', '}', 'matrix'], vmatrix: ['|', '|', 'matrix'], Vmatrix: ['‖', '‖', 'matrix'],
    smallmatrix: ['', '', 'small'], psmallmatrix: ['(', ')', 'small'], bsmallmatrix: ['[', ']', 'small'],
    cases: ['{', '', 'cases'], dcases: ['{', '', 'cases'], rcases: ['', '}', 'cases'],
    array: ['', '', 'array'], subarray: ['', '', 'substack'],
    aligned: ['', '', 'aligned'], align: ['', '', 'aligned'], alignat: ['', '', 'aligned'],
    alignedat: ['', '', 'aligned'], split: ['', '', 'aligned'], flalign: ['', '', 'aligned'],
    eqnarray: ['', '', 'aligned'], gathered: ['', '', 'lines'], gather: ['', '', 'lines'],
    multline: ['', '', 'lines'], equation: ['', '', 'lines'],
  });
  const STYLES = dict({
    displaystyle: [true, 0], textstyle: [false, 0], scriptstyle: [false, 1], scriptscriptstyle: [false, 2],
  });
  const BIG_DELIMITERS = dict({ big: 1.2, Big: 1.8, bigg: 2.4, Bigg: 3.0 });
  const OPENERS = new Set('([{⟨⌊⌈⌜⌞'.split(''));
  const CLOSERS = new Set(')]}⟩⌋⌉⌝⌟'.split(''));
  const PRIMES = ['′', '″', '‴', '⁗'];
  const BUDGET = 4000;
  const MAX_DEPTH = 100;
  const STRUCTURAL = new Set('frac dfrac tfrac cfrac binom dbinom tbinom sqrt boxed fbox cancel bcancel xcancel text textbf textit textrm mathrm mathbf mathbb mathcal mathscr mathfrak mathsf mathtt mathit boldsymbol bm operatorname overline underline overbrace underbrace overset underset stackrel pmod bmod begin left substack displaystyle'.split(' '));
  const UNITS = dict({ em: 1, ex: 0.43, pt: 0.1, mu: 1 / 18, px: 1 / 14, cm: 2.845, mm: 0.2845, in: 7.227, bp: 0.1, pc: 1.2, '': 1 });
  const BARE_ARGUMENTS = dict({ frac: 2, dfrac: 2, tfrac: 2, binom: 2, sqrt: 1 });
  const ASCII_RELATIONS = dict({ '<=': '≤', '>=': '≥', '!=': '≠', '==': '=', '->': '→', '=>': '⇒', '<-': '←' });

  function known(name) {
    if (typeof name !== 'string' || name.length < 2 || !/^[A-Za-z]+$/.test(name)) return false;
    return STRUCTURAL.has(name) || name in GREEK || name in GREEK_UPRIGHT || name in CONSTANTS ||
      name in RELATIONS || name in BINARIES || name in OPERATORS || name in DOTS || name in BIG ||
      FUNCTIONS.has(name) || name in ACCENTS || name in LINES || name in X_ARROWS ||
      name in SPACING || name in VARIANTS || name in DELIMITERS;
  }

  // ---- tokens -------------------------------------------------------------

  const LETTERS_RE = /[A-Za-z]+/y;
  const THOUSANDS_RE = /\d{1,3}(?:,\d{3}(?!\d))+(?:\.\d+)?/y;
  const NUMBER_RE = /\d+(?:\.\d+)?/y;
  const SPACE_RE = /\s+/y;

  function lex(source) {
    const tokens = [];
    let i = 0;
    const n = source.length;
    const sticky = function (re) {
      re.lastIndex = i;
      const m = re.exec(source);
      return m ? m[0] : null;
    };
    while (i < n) {
      const c = source[i];
      if (c === '\\') {
        if (i + 1 >= n) break;
        const letters = (LETTERS_RE.lastIndex = i + 1, LETTERS_RE.exec(source));
        if (letters) {
          tokens.push({ t: 'cmd', v: letters[0], s: i });
          i += 1 + letters[0].length;
        } else {
          const ch = String.fromCodePoint(source.codePointAt(i + 1));
          tokens.push({ t: 'cmd', v: ch, s: i });
          i += 1 + ch.length;
        }
        continue;
      }
      if (/\s/.test(c)) {
        const run = sticky(SPACE_RE);
        tokens.push({ t: 'space', v: run, s: i });
        i += run.length;
        continue;
      }
      if (c >= '0' && c <= '9') {
        const run = sticky(THOUSANDS_RE) || sticky(NUMBER_RE);
        tokens.push({ t: 'num', v: run, s: i });
        i += run.length;
        continue;
      }
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        tokens.push({ t: 'letter', v: c, s: i });
        i += 1;
        continue;
      }
      const ch = String.fromCodePoint(source.codePointAt(i));
      tokens.push({ t: 'char', v: ch, s: i });
      i += ch.length;
    }
    return tokens;
  }

  // ---- tree helpers -------------------------------------------------------

  function row(items) {
    return { k: 'row', items: items };
  }
  const EMPTY = function () {
    return row([]);
  };
  function op(value, extra) {
    const node = { k: 'op', value: value, cls: null };
    if (extra) Object.assign(node, extra);
    return node;
  }
  function isEmptyRow(node) {
    return node.k === 'row' && node.items.length === 0;
  }
  function single(items) {
    return items.length === 1 ? items[0] : row(items);
  }
  function fenceKind(glyph) {
    if (OPENERS.has(glyph)) return 'open';
    if (CLOSERS.has(glyph)) return 'close';
    return null;
  }

  // ---- parser -------------------------------------------------------------

  function Parser(source, budget) {
    this.src = source;
    this.tokens = lex(source);
    this.pos = 0;
    this.budget = budget || { left: BUDGET, depth: 0 };
  }

  Parser.prototype.peek = function () {
    return this.tokens[this.pos] || null;
  };
  Parser.prototype.next = function () {
    return this.tokens[this.pos++] || null;
  };
  Parser.prototype.spend = function () {
    if (this.budget.left <= 0) return false;
    this.budget.left -= 1;
    return true;
  };
  Parser.prototype.skipSpaces = function () {
    while (this.pos < this.tokens.length && this.tokens[this.pos].t === 'space') this.pos += 1;
  };
  Parser.prototype.isChar = function (tok, ch) {
    return !!tok && tok.t === 'char' && tok.v === ch;
  };
  Parser.prototype.isCmd = function (tok, name) {
    return !!tok && tok.t === 'cmd' && tok.v === name;
  };
  Parser.prototype.closes = function (tok) {
    if (!tok) return true;
    if (tok.t === 'char') return tok.v === '}' || tok.v === '&';
    if (tok.t === 'cmd') return tok.v === 'right' || tok.v === 'end' || tok.v === '\\' || tok.v === 'middle' || tok.v === 'cr';
    return false;
  };
  // Source offset of the current token (end of input when none is left).
  Parser.prototype.here = function () {
    const tok = this.peek();
    return tok ? tok.s : this.src.length;
  };
  Parser.prototype.seek = function (offset) {
    while (this.pos < this.tokens.length && this.tokens[this.pos].s < offset) this.pos += 1;
  };

  // The raw text of a braced group (nested braces counted), or of the next
  // token when no group follows.
  Parser.prototype.rawGroup = function () {
    this.skipSpaces();
    const tok = this.peek();
    if (!tok) return '';
    if (!this.isChar(tok, '{')) {
      this.pos += 1;
      return tok.t === 'cmd' ? '\\' + tok.v : tok.v;
    }
    this.pos += 1;
    const start = this.here();
    let depth = 1;
    while (this.pos < this.tokens.length) {
      const t = this.tokens[this.pos];
      if (this.isChar(t, '{')) depth += 1;
      else if (this.isChar(t, '}')) {
        depth -= 1;
        if (depth === 0) {
          const text = this.src.slice(start, t.s);
          this.pos += 1;
          return text;
        }
      }
      this.pos += 1;
    }
    return this.src.slice(start);
  };

  Parser.prototype.optionalBracket = function () {
    this.skipSpaces();
    if (!this.isChar(this.peek(), '[')) return null;
    this.pos += 1;
    const start = this.here();
    let depth = 0;
    while (this.pos < this.tokens.length) {
      const t = this.tokens[this.pos];
      if (this.isChar(t, '{')) depth += 1;
      else if (this.isChar(t, '}')) depth -= 1;
      else if (this.isChar(t, ']') && depth <= 0) {
        const text = this.src.slice(start, t.s);
        this.pos += 1;
        return text;
      }
      this.pos += 1;
    }
    return this.src.slice(start);
  };

  Parser.prototype.sub = function (source) {
    return new Parser(source, this.budget).top();
  };

  Parser.prototype.top = function () {
    const rows = [[]];
    while (this.spend()) {
      const cell = this.parseRow();
      rows[rows.length - 1].push(cell);
      const tok = this.peek();
      if (!tok || this.budget.left <= 0) break;
      this.pos += 1;
      if (this.isCmd(tok, '\\')) {
        this.skipRowGap();
        rows.push([]);
      } else if (this.isCmd(tok, 'end')) {
        this.rawGroup();
      }
      // "&" and stray closers ("}", "\right", "\end"...) continue the row.
    }
    const last = rows[rows.length - 1];
    if (rows.length > 1 && (last.length === 0 || (last.length === 1 && isEmptyRow(last[0])))) rows.pop();
    if (rows.length === 0 || rows[0].length === 0) return EMPTY();
    if (rows.some(function (r) { return r.length > 1; })) {
      return { k: 'table', rows: rows, open: '', close: '', kind: 'aligned', align: null };
    }
    if (rows.length === 1) return rows[0][0];
    return { k: 'table', rows: rows, open: '', close: '', kind: 'lines', align: null };
  };

  Parser.prototype.skipRowGap = function () {
    this.skipSpaces();
    if (this.isChar(this.peek(), '[')) this.optionalBracket();
  };

  // Nesting is bounded like the step count, so a streamed run of "\\frac{"
  // cannot exhaust the stack: past the limit reading stops where it is.
  Parser.prototype.nested = function (read) {
    if (this.budget.depth >= MAX_DEPTH) {
      this.budget.left = 0;
      this.pos = this.tokens.length;
      return EMPTY();
    }
    this.budget.depth += 1;
    try {
      return read.call(this);
    } finally {
      this.budget.depth -= 1;
    }
  };

  Parser.prototype.parseRow = function () {
    return this.nested(this.readRow);
  };

  Parser.prototype.readRow = function () {
    const items = [];
    while (this.spend()) {
      this.skipSpaces();
      const tok = this.peek();
      if (this.closes(tok)) break;
      if (tok.t === 'cmd' && STYLES[tok.v]) {
        this.pos += 1;
        const style = STYLES[tok.v];
        items.push({ k: 'mathstyle', display: style[0], level: style[1], body: this.parseRow() });
        break;
      }
      items.push(this.parseScripted());
    }
    return single(items);
  };

  Parser.prototype.parseScripted = function () {
    const base = this.parseAtom();
    let sub = null;
    let sup = null;
    let primes = 0;
    let limits = null;
    let any = false;
    for (;;) {
      this.skipSpaces();
      const tok = this.peek();
      if (this.isCmd(tok, 'limits')) limits = true;
      else if (this.isCmd(tok, 'nolimits')) limits = false;
      else if (this.isChar(tok, "'")) primes += 1;
      else if (this.isChar(tok, '^')) {
        this.pos += 1;
        sup = this.parseArgument(false);
        any = true;
        continue;
      } else if (this.isChar(tok, '_')) {
        this.pos += 1;
        sub = this.parseArgument(false);
        any = true;
        continue;
      } else break;
      this.pos += 1;
      any = true;
    }
    if (!any) return base;
    if (primes > 0) {
      const prime = op(PRIMES[Math.min(primes, 4) - 1], { prime: true });
      sup = sup ? row([prime].concat(sup.k === 'row' ? sup.items : [sup])) : prime;
    }
    if (!sub && !sup) return base;
    const ownLimits = !!(base.limits);
    return { k: 'script', base: base, sub: sub, sup: sup, limits: limits === null ? ownLimits : limits, cls: classOf(base) };
  };

  Parser.prototype.parseArgument = function (tight) {
    this.skipSpaces();
    const tok = this.peek();
    if (!tok) return EMPTY();
    if (this.isChar(tok, '{')) {
      this.pos += 1;
      const body = this.parseRow();
      if (this.isChar(this.peek(), '}')) this.pos += 1;
      return body;
    }
    if (tight && tok.t === 'num' && tok.v.length > 1) {
      this.tokens[this.pos] = { t: 'num', v: tok.v.slice(1), s: tok.s + 1 };
      return { k: 'num', value: tok.v[0] };
    }
    if (this.closes(tok)) return EMPTY();
    if (this.isChar(tok, '-') || this.isChar(tok, '+')) {
      this.pos += 1;
      const sign = op(tok.v === '-' ? '−' : '+', { cls: 'binary', form: 'prefix' });
      const after = this.peek();
      if (after && (after.t === 'num' || after.t === 'letter' || (after.t === 'cmd' && /^[A-Za-z]+$/.test(after.v)))) {
        return row([sign, this.parseAtom()]);
      }
      return sign;
    }
    return this.parseAtom();
  };

  Parser.prototype.parseAtom = function () {
    return this.nested(this.readAtom);
  };

  Parser.prototype.readAtom = function () {
    const tok = this.peek();
    if (!tok) return EMPTY();
    if (tok.t === 'num') {
      this.pos += 1;
      return { k: 'num', value: tok.v };
    }
    if (tok.t === 'letter') {
      this.pos += 1;
      return { k: 'id', value: tok.v, upright: false };
    }
    if (tok.t === 'space') {
      this.pos += 1;
      return EMPTY();
    }
    if (tok.t === 'cmd') {
      this.pos += 1;
      return this.parseCommand(tok.v);
    }
    const c = tok.v;
    if (c === '^' || c === '_') return EMPTY();
    this.pos += 1;
    if (c === '{') {
      const body = this.parseRow();
      if (this.isChar(this.peek(), '}')) this.pos += 1;
      if (body.k === 'op') return op(body.value, { ord: true });
      return body;
    }
    if (c === '}') return EMPTY();
    const nextTok = this.peek();
    if (nextTok && nextTok.t === 'char' && ASCII_RELATIONS[c + nextTok.v]) {
      this.pos += 1;
      return op(ASCII_RELATIONS[c + nextTok.v], { cls: 'relation' });
    }
    if (c === '=' || c === '<' || c === '>' || c === ':') return op(c, { cls: 'relation' });
    if (c === '+' || c === '−') return op(c, { cls: 'binary' });
    if (c === '-') return op('−', { cls: 'binary' });
    if (c === '*') return op('∗', { cls: 'binary' });
    if (c === '(' || c === '[') return op(c, { fence: 'open' });
    if (c === ')' || c === ']') return op(c, { fence: 'close' });
    if (c === '|' || c === '/') return op(c, { ord: true });
    if (c === "'") return op(PRIMES[0], { prime: true });
    if (c === '~') return { k: 'space', width: 0.333 };
    return op(c);
  };

  Parser.prototype.takeDelimiter = function () {
    this.skipSpaces();
    const tok = this.next();
    if (!tok) return '';
    if (tok.t === 'cmd') {
      const key = tok.v === '|' ? '\\|' : tok.v;
      return Object.prototype.hasOwnProperty.call(DELIMITERS, key) ? DELIMITERS[key] : '';
    }
    return Object.prototype.hasOwnProperty.call(DELIMITERS, tok.v) ? DELIMITERS[tok.v] : tok.v;
  };

  Parser.prototype.dimension = function () {
    this.skipSpaces();
    let text;
    if (this.isChar(this.peek(), '{')) {
      text = this.rawGroup();
    } else {
      const start = this.here();
      let end = start;
      while (end < this.src.length && end - start < 12 && /[0-9A-Za-z.+-]/.test(this.src[end])) {
        end += 1;
        if (/[A-Za-z]{2}$/.test(this.src.slice(start, end))) break;
      }
      text = this.src.slice(start, end);
      this.seek(end);
    }
    const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+))\s*([A-Za-z]*)\s*$/.exec(text);
    if (!m) return 0;
    const unit = m[2].toLowerCase();
    return unit in UNITS ? parseFloat(m[1]) * UNITS[unit] : 0;
  };

  Parser.prototype.textGroup = function (style) {
    const raw = this.rawGroup();
    const pieces = raw.split('$');
    if (pieces.length < 3) return { k: 'text', value: raw, style: style, upright: false, fn: null };
    const items = [];
    pieces.forEach(function (piece, i) {
      if (i % 2 === 0) {
        if (piece !== '') items.push({ k: 'text', value: piece, style: style, upright: false, fn: null });
      } else {
        items.push(this.sub(piece));
      }
    }, this);
    return single(items);
  };

  Parser.prototype.parseCommand = function (name) {
    if (name === 'frac' || name === 'dfrac' || name === 'tfrac' || name === 'cfrac') {
      const num = this.parseArgument(true);
      const den = this.parseArgument(true);
      const style = { frac: null, dfrac: 'display', tfrac: 'text', cfrac: 'continued' }[name];
      return { k: 'frac', num: num, den: den, style: style, bar: true, open: '', close: '' };
    }
    if (name === 'binom' || name === 'dbinom' || name === 'tbinom') {
      const num = this.parseArgument(true);
      const den = this.parseArgument(true);
      const style = { binom: null, dbinom: 'display', tbinom: 'text' }[name];
      return { k: 'frac', num: num, den: den, style: style, bar: false, open: '(', close: ')' };
    }
    if (name === 'sqrt') {
      const index = this.optionalBracket();
      const body = this.parseArgument(true);
      return { k: 'sqrt', body: body, index: index === null ? null : this.sub(index) };
    }
    if (name === 'boxed') return { k: 'boxed', body: this.parseArgument(false) };
    if (name === 'fbox' || name === 'framebox') return { k: 'boxed', body: this.textGroup(null) };
    if (name === 'cancel' || name === 'bcancel' || name === 'xcancel' || name === 'sout') {
      return { k: 'cancel', kind: name, body: this.parseArgument(false) };
    }
    if (Object.prototype.hasOwnProperty.call(TEXT_STYLES, name)) return this.textGroup(TEXT_STYLES[name]);
    if (name === 'operatorname') {
      let starred = false;
      if (this.isChar(this.peek(), '*')) {
        this.pos += 1;
        starred = true;
      }
      const word = this.rawGroup().replace(/\\[, ]/g, '').replace(/\s+/g, '');
      if (starred) return op(word, { word: true, big: false, limits: true });
      return { k: 'text', value: word, style: null, upright: true, fn: word };
    }
    if (VARIANTS[name]) return { k: 'styled', variant: VARIANTS[name], body: this.parseArgument(false) };
    if (LINES[name]) return { k: 'line', side: LINES[name], body: this.parseArgument(false) };
    if (ACCENTS[name]) {
      return { k: 'accent', body: this.parseArgument(false), glyph: ACCENTS[name][0], wide: ACCENTS[name][1], under: false, limits: false, brace: false };
    }
    if (UNDER_ACCENTS[name]) {
      return { k: 'accent', body: this.parseArgument(false), glyph: UNDER_ACCENTS[name], wide: true, under: true, limits: false, brace: false };
    }
    if (name === 'underbrace' || name === 'overbrace') {
      const under = name === 'underbrace';
      return { k: 'accent', body: this.parseArgument(false), glyph: under ? '⏟' : '⏞', wide: true, under: under, limits: true, brace: true };
    }
    if (name === 'overset' || name === 'stackrel' || name === 'underset') {
      const mark = this.parseArgument(false);
      const base = this.parseArgument(false);
      const under = name === 'underset';
      return { k: 'script', base: base, sub: under ? mark : null, sup: under ? null : mark, limits: true, cls: classOf(base) };
    }
    if (X_ARROWS[name]) {
      const below = this.optionalBracket();
      const above = this.parseArgument(false);
      const pad = function (body) {
        return row([{ k: 'space', width: 0.5 }, body, { k: 'space', width: 0.5 }]);
      };
      const arrow = op(X_ARROWS[name], { cls: 'relation', stretchy: true });
      return {
        k: 'script', base: arrow, limits: true, cls: 'relation',
        sup: { k: 'label', body: pad(above), over: true },
        sub: below === null ? null : { k: 'label', body: pad(this.sub(below)), over: false },
      };
    }
    if (name === 'substack') {
      this.skipSpaces();
      if (this.isChar(this.peek(), '{')) this.pos += 1;
      const rows = this.parseGrid(true);
      return { k: 'table', rows: rows, open: '', close: '', kind: 'substack', align: null };
    }
    if (name === 'phantom' || name === 'hphantom' || name === 'vphantom') {
      return { k: 'phantom', kind: name, body: this.parseArgument(false) };
    }
    if (name === 'left') return this.parseLeft();
    const bigMatch = /^(big|Big|bigg|Bigg)([lrm]?)$/.exec(name);
    if (bigMatch) {
      const glyph = this.takeDelimiter();
      const extra = { size: BIG_DELIMITERS[bigMatch[1]] };
      if (bigMatch[2] === 'l') extra.fence = 'open';
      else if (bigMatch[2] === 'r') extra.fence = 'close';
      else extra.ord = true;
      return op(glyph, extra);
    }
    if (name === 'begin') return this.parseEnvironment(this.rawGroup());
    if (name === 'end') {
      this.rawGroup();
      return EMPTY();
    }
    if (BIG[name]) {
      const big = BIG[name];
      return op(big.glyph, { big: !big.word, word: big.word, limits: big.limits });
    }
    if (FUNCTIONS.has(name)) return { k: 'text', value: name, style: null, upright: true, fn: name };
    if (name === 'bmod') return op('mod', { word: true, cls: 'binary' });
    if (name === 'pmod' || name === 'pod') {
      const items = [{ k: 'space', width: 1 }, op('(', { fence: 'open' })];
      if (name === 'pmod') items.push({ k: 'text', value: 'mod', style: null, upright: true, fn: null }, { k: 'space', width: 0.333 });
      items.push(this.parseArgument(false), op(')', { fence: 'close' }));
      return row(items);
    }
    if (name === 'not') return this.negate();
    if (GREEK[name]) return { k: 'id', value: GREEK[name], upright: false };
    if (GREEK_UPRIGHT[name]) return { k: 'id', value: GREEK_UPRIGHT[name], upright: true };
    if (CONSTANTS[name]) return { k: 'id', value: CONSTANTS[name], upright: false };
    if (RELATIONS[name]) return op(RELATIONS[name], { cls: 'relation', wide: WIDE.has(name) });
    if (BINARIES[name]) return op(BINARIES[name], { cls: 'binary' });
    if (OPERATORS[name]) return op(OPERATORS[name]);
    if (DOTS[name]) return op(DOTS[name], { ord: true });
    if (Object.prototype.hasOwnProperty.call(SPACING, name)) return { k: 'space', width: SPACING[name] };
    if (/^(hspace|hskip|kern|mkern|mskip|mspace)$/.test(name)) {
      if (this.isChar(this.peek(), '*')) this.pos += 1;
      return { k: 'space', width: this.dimension() };
    }
    if (name === '{') return op('{', { fence: 'open' });
    if (name === '}') return op('}', { fence: 'close' });
    if ('%$&#_'.indexOf(name) >= 0 && name.length === 1) return { k: 'text', value: name, style: null, upright: false, fn: null };
    if (name === '|') return op('‖', { ord: true });
    if (Object.prototype.hasOwnProperty.call(DELIMITERS, name) && /^[A-Za-z]+$/.test(name)) {
      const glyph = DELIMITERS[name];
      const kind = fenceKind(glyph);
      return kind ? op(glyph, { fence: kind }) : op(glyph, { ord: true });
    }
    if (name === '\\') return { k: 'break' };
    if (name === 'tag') {
      let starred = false;
      if (this.isChar(this.peek(), '*')) {
        this.pos += 1;
        starred = true;
      }
      const label = this.rawGroup();
      return row([{ k: 'space', width: 2 }, { k: 'text', value: starred ? label : '(' + label + ')', style: null, upright: false, fn: null }]);
    }
    if (name === 'color' || name === 'label' || name === 'cline') {
      this.rawGroup();
      return EMPTY();
    }
    if (/^(hline|hdashline|nonumber|notag|allowbreak|nobreak|strut|displaybreak)$/.test(name)) return EMPTY();
    if (name === 'textcolor') {
      this.rawGroup();
      return this.parseArgument(false);
    }
    if (name === 'colorbox') {
      this.rawGroup();
      return this.textGroup(null);
    }
    if (name === 'mathop') {
      const body = this.parseArgument(false);
      const items = body.k === 'row' ? body.items : [body];
      return { k: 'row', items: items, limits: true };
    }
    if (name === 'mathrel' || name === 'mathbin') {
      const body = this.parseArgument(false);
      if (body.k === 'op') return Object.assign({}, body, { cls: name === 'mathrel' ? 'relation' : 'binary', ord: false, fence: null });
      return body;
    }
    if (/^(mathord|mathopen|mathclose|mathpunct|mathinner)$/.test(name)) return this.parseArgument(false);
    return { k: 'text', value: name, style: null, upright: true, fn: null };
  };

  Parser.prototype.negate = function () {
    this.skipSpaces();
    if (!this.peek()) return op('/', { ord: true });
    const atom = this.parseAtom();
    if (atom.k === 'op' && NEGATED[atom.value]) return op(NEGATED[atom.value], { cls: 'relation' });
    if (atom.k === 'op' || atom.k === 'id') return Object.assign({}, atom, { value: atom.value + '\u0338' });
    return atom;
  };

  Parser.prototype.parseLeft = function () {
    const open = this.takeDelimiter();
    const items = [];
    let close = '';
    while (this.spend()) {
      const body = this.parseRow();
      if (body.k === 'row') items.push.apply(items, body.items);
      else items.push(body);
      const tok = this.peek();
      if (this.isCmd(tok, 'middle')) {
        this.pos += 1;
        items.push(op(this.takeDelimiter(), { stretchy: true, middle: true }));
        continue;
      }
      if (this.isCmd(tok, 'right')) {
        this.pos += 1;
        close = this.takeDelimiter();
      }
      break;
    }
    return { k: 'fenced', open: open, close: close, body: single(items) };
  };

  Parser.prototype.parseEnvironment = function (rawName) {
    const name = String(rawName).trim().replace(/\*$/, '');
    const env = ENVIRONMENTS[name] || ['', '', 'matrix'];
    let align = null;
    if (name === 'array' || name === 'subarray') {
      align = this.rawGroup().split('').filter(function (c) { return c === 'l' || c === 'c' || c === 'r'; });
      if (align.length === 0) align = null;
    } else if (name === 'alignat' || name === 'alignedat') {
      this.rawGroup();
    }
    const rows = this.parseGrid(false);
    return { k: 'table', rows: rows, open: env[0], close: env[1], kind: env[2], align: align };
  };

  // Rows of cells up to "\end{...}" (or "}" for a substack).
  Parser.prototype.parseGrid = function (braced) {
    const rows = [[]];
    while (this.spend()) {
      rows[rows.length - 1].push(this.parseRow());
      const tok = this.peek();
      if (!tok || this.budget.left <= 0) break;
      if (this.isChar(tok, '&')) {
        this.pos += 1;
        continue;
      }
      if (this.isCmd(tok, '\\') || this.isCmd(tok, 'cr')) {
        this.pos += 1;
        this.skipRowGap();
        rows.push([]);
        continue;
      }
      if (this.isCmd(tok, 'end')) {
        this.pos += 1;
        this.rawGroup();
      } else if (braced && this.isChar(tok, '}')) {
        this.pos += 1;
      }
      break;
    }
    const last = rows[rows.length - 1];
    if (rows.length > 1 && (last.length === 0 || (last.length === 1 && isEmptyRow(last[0])))) rows.pop();
    return rows;
  };

  function classOf(node) {
    if (!node) return null;
    if (node.k === 'op') return node.cls;
    if (node.k === 'script') return node.cls;
    return null;
  }

  function parse(source) {
    return new Parser(String(source == null ? '' : source)).top();
  }

  // ---- maths without delimiters in running text --------------------------

  function groupEnd(text, i, open, close) {
    let depth = 0;
    for (let j = i; j < text.length; j += 1) {
      const c = text[j];
      if (c === '\\') {
        j += 1;
        continue;
      }
      if (c === open) depth += 1;
      else if (c === close) {
        depth -= 1;
        if (depth === 0) return j + 1;
      }
    }
    return text.length;
  }

  function pathLike(text, at) {
    let start = at;
    while (start > 0 && !/\s/.test(text[start - 1])) start -= 1;
    let end = at;
    while (end < text.length && !/\s/.test(text[end])) end += 1;
    const word = text.slice(start, end);
    if (/[A-Za-z]:\\/.test(word) || word.indexOf('%\\') >= 0 || word.indexOf('\\\\') >= 0) return true;
    if (/\\[.,;:)]*$/.test(word)) return true;
    const parts = word.split('\\');
    if (/[A-Za-z]{2,}$/.test(parts[0])) return true;
    for (let i = 1; i < parts.length; i += 1) {
      const m = /^[A-Za-z]+/.exec(parts[i]);
      if (!m) continue;
      if (!known(m[0]) && m[0] !== 'begin' && m[0] !== 'end') return true;
      if (/^[A-Za-z]+\.[A-Za-z]/.test(parts[i])) return true;
    }
    return false;
  }

  function extendBare(text, pos, name) {
    const takes = BARE_ARGUMENTS[name] || 0;
    const start = pos;
    for (let k = 0; k < takes && pos < text.length && /[A-Za-z0-9]/.test(text[pos]); k += 1) pos += 1;
    let last = name;
    let rightAfterCommand = pos === start;
    for (let step = 0; step < 64 && pos < text.length; step += 1) {
      const c = text[pos];
      if (c === '{') {
        pos = groupEnd(text, pos, '{', '}');
      } else if (c === '[' && rightAfterCommand && (last === 'sqrt' || X_ARROWS[last])) {
        pos = groupEnd(text, pos, '[', ']');
      } else if (c === '^' || c === '_') {
        pos += 1;
        if (pos >= text.length) break;
        if (text[pos] === '{') pos = groupEnd(text, pos, '{', '}');
        else if (text[pos] === '\\') {
          const m = /^\\([A-Za-z]+|.)/.exec(text.slice(pos));
          pos += m ? m[0].length : 1;
        } else if (!/\s/.test(text[pos])) pos += 1;
      } else if (c === '\\') {
        const m = /^\\([A-Za-z]+)/.exec(text.slice(pos, pos + 64));
        if (!m || !known(m[1])) break;
        pos += m[0].length;
        last = m[1];
        rightAfterCommand = true;
        continue;
      } else {
        break;
      }
      rightAfterCommand = false;
    }
    return Math.min(pos, text.length);
  }

  function bare(text) {
    text = String(text == null ? '' : text);
    const re = /\\([A-Za-z]+)/g;
    let m;
    while ((m = re.exec(text)) !== null) {
      const name = m[1];
      const start = m.index;
      if (!known(name)) continue;
      if (name !== 'begin' && pathLike(text, start)) continue;
      if (name === 'begin') {
        const env = /^\\begin\{([A-Za-z*]+)\}/.exec(text.slice(start));
        if (env) {
          const closer = '\\end{' + env[1] + '}';
          const at = text.indexOf(closer, start + env[0].length);
          const end = at < 0 ? text.length : at + closer.length;
          return { start: start, length: end - start, source: text.slice(start, end), displayed: true };
        }
      }
      let end;
      if (name === 'left') {
        let depth = 0;
        const pair = /\\(left|right)(?![A-Za-z])/g;
        pair.lastIndex = start;
        let p;
        end = text.length;
        while ((p = pair.exec(text)) !== null) {
          depth += p[1] === 'left' ? 1 : -1;
          if (depth === 0) {
            let j = p.index + p[0].length;
            while (j < text.length && /\s/.test(text[j])) j += 1;
            if (text[j] === '\\') {
              const d = /^\\([A-Za-z]+|.)/.exec(text.slice(j));
              j += d ? d[0].length : 1;
            } else if (j < text.length) j += 1;
            end = extendBare(text, j, '');
            break;
          }
        }
      } else {
        end = extendBare(text, start + 1 + name.length, name);
      }
      return { start: start, length: end - start, source: text.slice(start, end), displayed: false };
    }
    return null;
  }

  // ---- font alphabets -----------------------------------------------------

  const ALPHABETS = {
    bold: { latin: 0x1D400, digits: 0x1D7CE, greek: 0x1D6A8, smallGreek: false },
    italic: { latin: 0x1D434, digits: 0, greek: 0x1D6E2, smallGreek: false },
    'bold-italic': { latin: 0x1D468, digits: 0x1D7CE, greek: 0x1D71C, smallGreek: true },
    script: { latin: 0x1D49C, digits: 0, greek: 0 },
    fraktur: { latin: 0x1D504, digits: 0, greek: 0 },
    'double-struck': { latin: 0x1D538, digits: 0x1D7D8, greek: 0 },
    'sans-serif': { latin: 0x1D5A0, digits: 0x1D7E2, greek: 0 },
    monospace: { latin: 0x1D670, digits: 0x1D7F6, greek: 0 },
  };
  const HOLES = {
    italic: { h: 'ℎ' },
    script: { B: 'ℬ', E: 'ℰ', F: 'ℱ', H: 'ℋ', I: 'ℐ', L: 'ℒ', M: 'ℳ', R: 'ℛ', e: 'ℯ', g: 'ℊ', o: 'ℴ' },
    fraktur: { C: 'ℭ', H: 'ℌ', I: 'ℑ', R: 'ℜ', Z: 'ℨ' },
    'double-struck': { C: 'ℂ', H: 'ℍ', N: 'ℕ', P: 'ℙ', Q: 'ℚ', R: 'ℝ', Z: 'ℤ' },
  };
  const GREEK_ORDER = Array.from('ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡϴΣΤΥΦΧΨΩ∇αβγδεζηθικλμνξοπρςστυφχψω∂ϵϑϰϕϱϖ');
  const GREEK_CAPITALS = 26;

  function mapChar(ch, variant) {
    const alphabet = ALPHABETS[variant];
    if (!alphabet) return ch;
    const holes = HOLES[variant];
    if (holes && holes[ch]) return holes[ch];
    const code = ch.codePointAt(0);
    if (code >= 65 && code <= 90) return String.fromCodePoint(alphabet.latin + code - 65);
    if (code >= 97 && code <= 122) return String.fromCodePoint(alphabet.latin + 26 + code - 97);
    if (code >= 48 && code <= 57 && alphabet.digits) return String.fromCodePoint(alphabet.digits + code - 48);
    if (alphabet.greek) {
      const at = GREEK_ORDER.indexOf(ch);
      // Upright bold and italic leave small Greek alone, as TeX's \mathbf does.
      if (at >= 0 && (at < GREEK_CAPITALS || alphabet.smallGreek)) return String.fromCodePoint(alphabet.greek + at);
    }
    return ch;
  }

  function mapText(text, variant) {
    return Array.from(text).map(function (c) { return mapChar(c, variant); }).join('');
  }

  // ---- text fallback ------------------------------------------------------

  const SUPERSCRIPT = table('0:⁰ 1:¹ 2:² 3:³ 4:⁴ 5:⁵ 6:⁶ 7:⁷ 8:⁸ 9:⁹ +:⁺ -:⁻ −:⁻ =:⁼ (:⁽ ):⁾ n:ⁿ i:ⁱ a:ᵃ b:ᵇ c:ᶜ d:ᵈ e:ᵉ k:ᵏ m:ᵐ p:ᵖ t:ᵗ x:ˣ y:ʸ T:ᵀ ′:′ ″:″ ‴:‴');
  const SUBSCRIPT = table('0:₀ 1:₁ 2:₂ 3:₃ 4:₄ 5:₅ 6:₆ 7:₇ 8:₈ 9:₉ +:₊ -:₋ −:₋ =:₌ (:₍ ):₎ a:ₐ e:ₑ h:ₕ i:ᵢ j:ⱼ k:ₖ l:ₗ m:ₘ n:ₙ o:ₒ p:ₚ r:ᵣ s:ₛ t:ₜ u:ᵤ v:ᵥ x:ₓ');
  const SPACED = new Set('= < > ≠ ≤ ≥ ≈ ≡ → ⇒ ↔ ± ⟶ ⟹ ⟺'.split(' '));

  function group(text) {
    if (Array.from(text).length <= 1) return text;
    if (text[0] === '(' && text[text.length - 1] === ')') return text;
    return '(' + text + ')';
  }

  function shifted(text, map, mark) {
    const chars = Array.from(text);
    if (chars.length > 0 && chars.every(function (c) { return map[c]; })) {
      return chars.map(function (c) { return map[c]; }).join('');
    }
    return mark + group(text);
  }

  function toText(node) {
    if (!node) return '';
    switch (node.k) {
      case 'row': return node.items.map(toText).join('');
      case 'num': case 'id': return node.value;
      case 'op': return SPACED.has(node.value) ? ' ' + node.value + ' ' : node.value;
      case 'text': return node.fn ? node.value + ' ' : node.value;
      case 'styled': return mapText(toText(node.body), node.variant);
      case 'mathstyle': case 'cancel': case 'boxed': case 'accent': case 'line': case 'label':
        return toText(node.body);
      case 'phantom': return '';
      case 'space': return node.width > 0 ? ' ' : '';
      case 'frac': {
        const inner = group(toText(node.num).trim()) + '/' + group(toText(node.den).trim());
        return node.open || node.close ? node.open + inner + node.close : inner;
      }
      case 'sqrt': return (node.index ? toText(node.index) : '') + '√' + group(toText(node.body).trim());
      case 'script': {
        let out = toText(node.base);
        if (node.sub) out += shifted(toText(node.sub).trim(), SUBSCRIPT, '_');
        if (node.sup) out += shifted(toText(node.sup).trim(), SUPERSCRIPT, '^');
        return out;
      }
      case 'fenced': return node.open + toText(node.body) + node.close;
      case 'table': {
        const joiner = node.kind === 'aligned' ? '' : ' ';
        const body = node.rows.map(function (r) {
          return r.map(function (cell) { return toText(cell).trim(); }).join(joiner);
        }).join('; ');
        if (node.open || node.close) return (node.open || '[') + body + (node.close || ']');
        return body;
      }
      case 'break': return '  ';
      default: return '';
    }
  }

  function text(latex) {
    try {
      return toText(parse(latex));
    } catch (e) {
      return String(latex);
    }
  }

  // ---- MathML drawing -----------------------------------------------------

  const MATHML = 'http://www.w3.org/1998/Math/MathML';
  const DISPLAY = 'display';
  const TEXT = 'text';
  const SCRIPT = 'script';
  const PLAIN = new Set('()[]{}|‖⟨⟩⌊⌋⌈⌉'.split(''));
  const SIGNS = new Set(['+', '−', '±', '∓']);

  let mathSupport = null;
  function supported() {
    if (mathSupport === null) mathSupport = typeof root.MathMLElement === 'function';
    return mathSupport;
  }

  function doc() {
    return root.document;
  }
  function m(tag, attrs, children) {
    const el = doc().createElementNS(MATHML, tag);
    if (attrs) for (const key of Object.keys(attrs)) el.setAttribute(key, attrs[key]);
    if (children) {
      for (const child of children) {
        if (typeof child === 'string') el.appendChild(doc().createTextNode(child));
        else if (child) el.appendChild(child);
      }
    }
    return el;
  }

  function isOrdinary(node) {
    if (!node) return false;
    switch (node.k) {
      case 'id': case 'num': case 'frac': case 'sqrt': case 'accent': case 'boxed': case 'styled':
      case 'fenced': case 'cancel': case 'table': case 'line':
        return true;
      case 'text': return !node.fn;
      case 'script': return isOrdinary(node.base);
      case 'op': return node.fence === 'close';
      default: return false;
    }
  }
  function isFunction(node) {
    return !!node && ((node.k === 'text' && !!node.fn) || (node.k === 'script' && isFunction(node.base)));
  }
  function core(node) {
    while (node && node.k === 'script') node = node.base;
    return node;
  }
  function isPlainRelation(node) {
    return !!node && node.k === 'op' && node.cls === 'relation' && !node.wide;
  }
  // Whether a "+" or "−" at index i of a row is a sign rather than an operation.
  function isSign(items, i) {
    const item = items[i];
    if (!item || item.k !== 'op' || !SIGNS.has(item.value)) return false;
    if (item.form === 'prefix') return true;
    const prev = items[i - 1];
    return !!prev && prev.k === 'op' && prev.fence !== 'close' && !prev.ord && !PLAIN.has(prev.value);
  }

  function drawOp(node, style, form) {
    const mo = m('mo', null, [node.value]);
    const f = form || node.form;
    if (f) mo.setAttribute('form', f);
    if (node.big) mo.setAttribute('largeop', 'true');
    if (node.limits) mo.setAttribute('movablelimits', 'true');
    let space = null;
    if (node.word && node.cls !== 'binary') space = '0.167em';
    if (node.wide) space = '0.556em';
    if (node.value === ':' && node.cls === 'relation') space = '0.278em';
    if (node.ord || node.prime || ((node.cls === 'relation' || node.cls === 'binary') && style === SCRIPT && !node.wide)) space = '0';
    if (space !== null) {
      mo.setAttribute('lspace', space);
      mo.setAttribute('rspace', space);
    }
    if (node.size) {
      mo.setAttribute('stretchy', 'true');
      mo.setAttribute('symmetric', 'true');
      mo.setAttribute('minsize', node.size + 'em');
      mo.setAttribute('maxsize', node.size + 'em');
      mo.setAttribute('lspace', '0');
      mo.setAttribute('rspace', '0');
      return mo;
    }
    if (node.stretchy) {
      mo.setAttribute('stretchy', 'true');
      if (node.middle) {
        mo.setAttribute('lspace', '0.1em');
        mo.setAttribute('rspace', '0.1em');
      }
      return mo;
    }
    if (PLAIN.has(node.value)) mo.setAttribute('stretchy', 'false');
    return mo;
  }

  // Draws every item of a row into its own list of elements, applying the
  // row-level spacing rules; pieces of a broken formula reuse the lists.
  function drawItems(items, style, forms) {
    const out = [];
    for (let i = 0; i < items.length; i += 1) {
      const item = items[i];
      const parts = [];
      const prev = items[i - 1];
      const next = items[i + 1];
      const fn = isFunction(item);
      if (fn && isOrdinary(prev)) parts.push(m('mspace', { width: '0.167em' }));
      let form = forms && forms[i] ? forms[i] : null;
      if (!form && isSign(items, i)) form = 'prefix';
      let el = draw(item, style, form);
      if (item.k === 'op' && isPlainRelation(item)) {
        if (isPlainRelation(next)) el.setAttribute('rspace', '0');
        if (isPlainRelation(prev)) el.setAttribute('lspace', '0');
      }
      parts.push(el);
      if (fn && isOrdinary(next)) parts.push(m('mspace', { width: '0.167em' }));
      out.push(parts);
    }
    return out;
  }

  function mrowOf(partLists) {
    const mrow = m('mrow');
    for (const parts of partLists) for (const el of parts) mrow.appendChild(el);
    return mrow;
  }

  function draw(node, style, form) {
    if (!node) return m('mrow');
    switch (node.k) {
      case 'row': return mrowOf(drawItems(node.items, style, null));
      case 'num': return m('mn', null, [node.value]);
      case 'id': {
        const mi = m('mi', null, [node.value]);
        if (Array.from(node.value).length > 1 || node.upright) mi.setAttribute('mathvariant', 'normal');
        return mi;
      }
      case 'op': return drawOp(node, style, form);
      case 'text': {
        if (node.fn || node.upright) return m('mi', { mathvariant: 'normal' }, [node.value]);
        const mtext = m('mtext', null, [node.value.replace(/ /g, '\u00A0')]);
        if (node.style) mtext.setAttribute('class', node.style);
        return mtext;
      }
      case 'styled': return restyle(draw(node.body, style), node.variant);
      case 'mathstyle': {
        const attrs = { displaystyle: node.display ? 'true' : 'false' };
        if (node.level > 0) attrs.scriptlevel = String(node.level);
        return m('mstyle', attrs, [draw(node.body, node.display ? DISPLAY : node.level > 0 ? SCRIPT : TEXT)]);
      }
      case 'space': return m('mspace', { width: node.width + 'em' });
      case 'frac': return drawFrac(node, style);
      case 'sqrt':
        if (node.index) return m('mroot', null, [draw(node.body, style), draw(node.index, SCRIPT)]);
        return m('msqrt', null, [draw(node.body, style)]);
      case 'script': {
        const base = draw(node.base, style, form);
        const sub = node.sub ? draw(node.sub, SCRIPT) : null;
        const sup = node.sup ? draw(node.sup, SCRIPT) : null;
        if (node.limits) {
          if (sub && sup) return m('munderover', null, [base, sub, sup]);
          return sup ? m('mover', null, [base, sup]) : m('munder', null, [base, sub]);
        }
        if (sub && sup) return m('msubsup', null, [base, sub, sup]);
        return sup ? m('msup', null, [base, sup]) : m('msub', null, [base, sub]);
      }
      case 'accent': {
        const mark = m('mo', { stretchy: node.wide ? 'true' : 'false' }, [node.glyph]);
        const el = m(node.under ? 'munder' : 'mover', null, [draw(node.body, style), mark]);
        if (!node.brace) el.setAttribute(node.under ? 'accentunder' : 'accent', 'true');
        return el;
      }
      case 'fenced': return fence(node.open, draw(node.body, style), node.close);
      case 'boxed': return m('mrow', { class: 'math-boxed' }, [draw(node.body, style)]);
      case 'cancel': return m('mrow', { class: 'math-' + node.kind }, [draw(node.body, style)]);
      case 'line': return m('mrow', { class: 'math-' + node.side + 'line' }, [draw(node.body, style)]);
      case 'phantom': {
        const ph = m('mphantom', null, [draw(node.body, style)]);
        if (node.kind === 'hphantom') return m('mpadded', { height: '0', depth: '0' }, [ph]);
        if (node.kind === 'vphantom') return m('mpadded', { width: '0' }, [ph]);
        return ph;
      }
      case 'table': return drawTable(node, style);
      case 'label': {
        const pad = m('mpadded', { class: 'math-label' }, [draw(node.body, SCRIPT)]);
        if (node.over) {
          pad.setAttribute('voffset', '-0.4em');
          pad.setAttribute('height', '-0.4em');
        }
        return pad;
      }
      case 'break': return m('mspace');
      default: return m('mrow');
    }
  }

  function fence(open, content, close) {
    const mrow = m('mrow');
    if (open) mrow.appendChild(m('mo', { stretchy: 'true' }, [open]));
    mrow.appendChild(content);
    if (close) mrow.appendChild(m('mo', { stretchy: 'true' }, [close]));
    return mrow;
  }

  function drawFrac(node, style) {
    let partStyle;
    if (node.style === 'continued') partStyle = DISPLAY;
    else if (node.style === 'display') partStyle = TEXT;
    else if (node.style === 'text') partStyle = SCRIPT;
    else partStyle = style === DISPLAY ? TEXT : SCRIPT;
    let num = draw(node.num, partStyle);
    let den = draw(node.den, partStyle);
    if (node.style === 'continued') {
      num = m('mstyle', { displaystyle: 'true' }, [num]);
      den = m('mstyle', { displaystyle: 'true' }, [den]);
    }
    const frac = m('mfrac', null, [num, den]);
    if (!node.bar) frac.setAttribute('linethickness', '0');
    if (node.style === 'display' || node.style === 'continued') frac.setAttribute('displaystyle', 'true');
    else if (node.style === 'text') frac.setAttribute('displaystyle', 'false');
    return node.open || node.close ? fence(node.open, frac, node.close) : frac;
  }

  function restyle(el, variant) {
    const tokens = [];
    if (el.localName === 'mi' || el.localName === 'mn') tokens.push(el);
    const found = el.getElementsByTagNameNS(MATHML, '*');
    for (let i = 0; i < found.length; i += 1) {
      if (found[i].localName === 'mi' || found[i].localName === 'mn') tokens.push(found[i]);
    }
    for (const token of tokens) {
      if (variant === 'normal') {
        if (token.localName === 'mi') token.setAttribute('mathvariant', 'normal');
        continue;
      }
      const before = token.textContent;
      const after = mapText(before, variant);
      if (after !== before) {
        token.textContent = after;
        if (token.localName === 'mi') token.setAttribute('mathvariant', 'normal');
      }
    }
    return el;
  }

  function markInfix(node) {
    if (node && node.k === 'script') {
      markInfix(node.base);
      return;
    }
    if (node && node.k === 'op' && (node.cls === 'relation' || node.cls === 'binary')) node.form = 'infix';
  }

  function drawTable(node, style) {
    const kind = node.kind;
    const cellStyle = kind === 'substack' || kind === 'small' ? SCRIPT
      : (kind === 'aligned' || kind === 'lines') && style === DISPLAY ? DISPLAY : TEXT;
    const columns = node.rows.reduce(function (n, r) { return Math.max(n, r.length); }, 0);
    const align = [];
    for (let j = 0; j < columns; j += 1) {
      if (node.align && node.align.length) align.push(node.align[Math.min(j, node.align.length - 1)]);
      else if (kind === 'aligned') align.push(j % 2 === 0 ? 'r' : 'l');
      else if (kind === 'cases') align.push('l');
      else align.push('c');
    }
    const mtable = m('mtable', { class: 'math-' + kind });
    for (const cells of node.rows) {
      const mtr = m('mtr');
      cells.forEach(function (cell, j) {
        if (kind === 'aligned' && j % 2 === 1) {
          const first = cell.k === 'row' ? cell.items[0] : cell;
          markInfix(first);
        }
        const pad = m('mpadded', { class: 'math-cell' }, [draw(cell, cellStyle)]);
        let cls = 'math-' + align[j];
        if (kind === 'aligned' && j > 0 && j % 2 === 0) cls += ' math-gap';
        const mtd = m('mtd', { class: cls }, [pad]);
        if (cellStyle === DISPLAY) mtd.setAttribute('displaystyle', 'true');
        mtr.appendChild(mtd);
      });
      mtable.appendChild(mtr);
    }
    const names = { l: 'left', c: 'center', r: 'right' };
    mtable.setAttribute('columnalign', align.map(function (a) { return names[a]; }).join(' '));
    return node.open || node.close ? fence(node.open, mtable, node.close) : mtable;
  }

  // Break points of a top-level row: TeX breaks inline maths after relations
  // and binary operators outside brackets.
  function segments(tree) {
    if (!tree || tree.k !== 'row' || tree.items.length < 3) return null;
    const items = tree.items;
    const breaks = [];
    let depth = 0;
    for (let i = 0; i < items.length; i += 1) {
      const c = core(items[i]);
      if (c && c.k === 'op' && c.fence === 'open') depth += 1;
      else if (c && c.k === 'op' && c.fence === 'close') depth = Math.max(0, depth - 1);
      if (depth > 0 || i === 0 || i === items.length - 1) continue;
      const item = items[i];
      const cls = classOf(item);
      if (cls === 'relation') {
        if (isPlainRelation(core(items[i - 1]))) continue;
        breaks.push({ at: i, relation: true });
      } else if (cls === 'binary' && !isSign(items, i)) {
        breaks.push({ at: i, relation: false });
      }
    }
    return breaks.length ? breaks : null;
  }

  function mathElement(displayed, child) {
    const el = m('math', displayed ? { displaystyle: 'true' } : null, [child]);
    return el;
  }

  function buildNode(latex, displayed) {
    const d = doc();
    let tree = parse(latex);
    if (!supported()) {
      const span = d.createElement('span');
      span.className = displayed ? 'math-text math-text-block' : 'math-text';
      span.textContent = toText(tree).trim();
      return span;
    }
    if (tree.k === 'op') tree = Object.assign({}, tree, { ord: true, cls: null });
    const style = displayed ? DISPLAY : TEXT;
    const rootSpan = d.createElement('span');
    rootSpan.className = displayed ? 'math-root math-display' : 'math-root math-inline';
    const breaks = segments(tree);
    if (!breaks) {
      rootSpan.appendChild(mathElement(displayed, draw(tree, style)));
      return rootSpan;
    }
    const items = tree.items;
    const forms = [];
    for (const b of breaks) forms[b.at] = 'infix';
    const drawn = drawItems(items, style, forms);
    const isBreak = new Map(breaks.map(function (b) { return [b.at, b]; }));
    const wbr = function () { return d.createElement('wbr'); };
    if (!displayed) {
      let piece = [];
      let first = true;
      const flush = function () {
        if (!piece.length) return;
        if (!first) rootSpan.appendChild(wbr());
        rootSpan.appendChild(mathElement(false, mrowOf(piece)));
        first = false;
        piece = [];
      };
      drawn.forEach(function (parts, i) {
        piece.push(parts);
        if (isBreak.has(i)) flush();
      });
      flush();
      return rootSpan;
    }
    // Displayed: cut before each break; a relation also opens a new group.
    const groups = [[[]]];
    drawn.forEach(function (parts, i) {
      const b = isBreak.get(i);
      if (b) {
        if (b.relation) groups.push([[]]);
        else groups[groups.length - 1].push([]);
      }
      const g = groups[groups.length - 1];
      g[g.length - 1].push(parts);
    });
    let firstGroup = true;
    for (const g of groups) {
      const pieces = g.filter(function (p) { return p.length; });
      if (!pieces.length) continue;
      if (!firstGroup) rootSpan.appendChild(wbr());
      firstGroup = false;
      const span = d.createElement('span');
      span.className = 'math-group';
      pieces.forEach(function (p, k) {
        if (k > 0) span.appendChild(wbr());
        span.appendChild(mathElement(true, mrowOf(p)));
      });
      rootSpan.appendChild(span);
    }
    return rootSpan;
  }

  function node(latex, displayed) {
    const source = String(latex == null ? '' : latex);
    try {
      return buildNode(source, !!displayed);
    } catch (e) {
      // A drawing fault must not take the answer down: show the formula as text.
      try {
        const span = doc().createElement('span');
        span.className = displayed ? 'math-text math-text-block' : 'math-text';
        span.textContent = text(source);
        return span;
      } catch (e2) {
        return doc().createTextNode(source);
      }
    }
  }

  // ---- fitting ------------------------------------------------------------

  const FIT_FLOOR = 0.5;

  function blockAncestor(el) {
    const view = el.ownerDocument.defaultView;
    for (let p = el.parentElement; p; p = p.parentElement) {
      const display = view.getComputedStyle(p).display;
      if (display !== 'inline' && display !== 'contents') return p;
    }
    return null;
  }

  function measureTable(mtable) {
    const cells = [];
    const widths = [];
    for (const tr of Array.from(mtable.children)) {
      Array.from(tr.children).forEach(function (td, j) {
        const pad = td.firstElementChild;
        if (!pad || !pad.classList || !pad.classList.contains('math-cell')) return;
        const width = pad.getBoundingClientRect().width;
        const size = parseFloat(td.ownerDocument.defaultView.getComputedStyle(pad).fontSize) || 0;
        const alignment = td.classList.contains('math-r') ? 'r' : td.classList.contains('math-l') ? 'l' : 'c';
        cells.push({ pad: pad, column: j, width: width, size: size, alignment: alignment });
        widths[j] = Math.max(widths[j] || 0, width);
      });
    }
    return { cells: cells, widths: widths };
  }

  function alignTable(measured) {
    for (const cell of measured.cells) {
      const columnWidth = measured.widths[cell.column];
      if (!cell.size || !columnWidth) continue;
      const slack = columnWidth - cell.width;
      if (slack < 0.25) continue;
      cell.pad.setAttribute('width', (columnWidth / cell.size).toFixed(4) + 'em');
      const lead = cell.alignment === 'r' ? slack : cell.alignment === 'c' ? slack / 2 : 0;
      if (lead > 0) cell.pad.setAttribute('lspace', (lead / cell.size).toFixed(4) + 'em');
    }
  }

  function naturalWidth(math, available) {
    const box = math.getBoundingClientRect();
    if (box.width < available - 1) return box.width;
    let right = box.right;
    const all = math.getElementsByTagName('*');
    for (let i = 0; i < all.length; i += 1) right = Math.max(right, all[i].getBoundingClientRect().right);
    return right - box.left;
  }

  function fit(rootEl) {
    if (!rootEl || !supported()) return;
    try {
      const roots = Array.from(rootEl.querySelectorAll('.math-root'));
      if (rootEl.classList && rootEl.classList.contains('math-root')) roots.push(rootEl);
      if (!roots.length) return;
      const view = rootEl.ownerDocument.defaultView;
      for (const r of roots) r.style.removeProperty('--math-fit');
      for (const cell of Array.from(rootEl.querySelectorAll('.math-cell'))) {
        cell.removeAttribute('width');
        cell.removeAttribute('lspace');
      }
      const tables = Array.from(rootEl.getElementsByTagNameNS(MATHML, 'mtable')).map(measureTable);
      const widestOf = function (r, available) {
        let widest = 0;
        for (const math of Array.from(r.getElementsByTagNameNS(MATHML, 'math'))) {
          widest = Math.max(widest, naturalWidth(math, available));
        }
        return widest;
      };
      const fits = roots.map(function (r) {
        const box = blockAncestor(r);
        if (!box) return null;
        const cs = view.getComputedStyle(box);
        const available = box.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
        if (!(available > 0)) return null;
        const widest = widestOf(r, available);
        if (widest > available + 0.5) return { root: r, available: available, scale: Math.max(FIT_FLOOR, (available - 1) / widest) };
        return null;
      }).filter(Boolean);
      for (const f of fits) {
        f.previous = { scale: 1, width: widestOf(f.root, f.available) };
        f.root.style.setProperty('--math-fit', f.scale.toFixed(3));
      }
      // Hinted glyph advances and pixel-sized rules do not shrink in step with
      // the font, so a shrunk formula can still overflow by a few percent. The
      // shrunk ones (only those) are measured again and corrected along the
      // line through the last two measurements, at most twice.
      let pending = fits.filter(function (f) { return f.scale > FIT_FLOOR; });
      for (let pass = 0; pass < 2 && pending.length; pass += 1) {
        const widths = pending.map(function (f) { return widestOf(f.root, f.available); });
        pending = pending.filter(function (f, i) {
          const width = widths[i];
          if (!(width > f.available + 0.5)) return false;
          const slope = (f.previous.width - width) / (f.previous.scale - f.scale);
          let next = slope > 0 ? f.scale - (width - (f.available - 1)) / slope : f.scale * (f.available - 1) / width;
          next = Math.max(FIT_FLOOR, Math.min(next, f.scale - 0.005));
          f.previous = { scale: f.scale, width: width };
          f.scale = next;
          f.root.style.setProperty('--math-fit', next.toFixed(3));
          return next > FIT_FLOOR;
        });
      }
      tables.forEach(alignTable);
    } catch (e) {
      // Fitting is cosmetic; a formula left at its natural size is still readable.
    }
  }

  const TeX = {
    node: node,
    fit: fit,
    text: text,
    supported: supported,
    bare: bare,
    known: known,
    parse: parse,
  };
  root.TeX = TeX;
  if (typeof module !== 'undefined' && module.exports) module.exports = TeX;
})(typeof window !== 'undefined' ? window : globalThis);
