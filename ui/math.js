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

  const THOUSANDS_RE = /\d{1,3}(?:,\d{3}(?!\d))+(?:\.\d+)?/y;
  const NUMBER_RE = /\d+(?:\.\d+)?/y;

  // How far past its last token the lexer may have looked (the number forms
  // look a few characters ahead).
  const LEX_LOOKAHEAD = 6;

  // Tokens are read only as the parser asks for them: a formula cut by the
  // step budget is not read past the cut, and what was read tells how much of
  // the source the reading depended on. `before`, a lexer over a shorter
  // source this one continues, lends the tokens appended text cannot change.
  function Lexer(source, before) {
    this.src = source;
    this.i = 0;
    this.tokens = [];
    if (before) {
      const limit = before.src.length - LEX_LOOKAHEAD;
      let k = before.tokens.length;
      while (k > 0 && before.tokens[k - 1].e > limit) k -= 1;
      this.tokens = before.tokens.slice(0, k);
      this.i = k > 0 ? this.tokens[k - 1].e : 0;
    }
    this.done = this.i >= source.length;
  }

  function isLetterCode(c) {
    return (c >= 97 && c <= 122) || (c >= 65 && c <= 90);
  }
  // The characters /\s/ matches.
  function isSpaceCode(c) {
    return (c >= 9 && c <= 13) || c === 32 || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }

  Lexer.prototype.read = function () {
    const source = this.src;
    const n = source.length;
    const i = this.i;
    const c = source.charCodeAt(i);
    let token;
    let end;
    if (c === 92) {
      if (i + 1 >= n) {
        this.i = n;
        this.done = true;
        return;
      }
      end = i + 1;
      while (end < n && isLetterCode(source.charCodeAt(end))) end += 1;
      if (end > i + 1) {
        token = { t: 'cmd', v: source.slice(i + 1, end), s: i };
      } else {
        const ch = String.fromCodePoint(source.codePointAt(i + 1));
        token = { t: 'cmd', v: ch, s: i };
        end = i + 1 + ch.length;
      }
    } else if (isSpaceCode(c)) {
      end = i + 1;
      while (end < n && isSpaceCode(source.charCodeAt(end))) end += 1;
      token = { t: 'space', v: source.slice(i, end), s: i };
    } else if (c >= 48 && c <= 57) {
      let run = null;
      end = i + 1;
      while (end < n && source.charCodeAt(end) >= 48 && source.charCodeAt(end) <= 57) end += 1;
      // Thousands groups are rare: only a comma after at most three digits
      // needs the full pattern.
      if (end - i <= 3 && source.charCodeAt(end) === 44) {
        THOUSANDS_RE.lastIndex = i;
        const m = THOUSANDS_RE.exec(source);
        if (m) run = m[0];
      }
      if (run === null) {
        NUMBER_RE.lastIndex = i;
        run = NUMBER_RE.exec(source)[0];
      }
      token = { t: 'num', v: run, s: i };
      end = i + run.length;
    } else if (isLetterCode(c)) {
      token = { t: 'letter', v: source[i], s: i };
      end = i + 1;
    } else {
      const ch = String.fromCodePoint(source.codePointAt(i));
      token = { t: 'char', v: ch, s: i };
      end = i + ch.length;
    }
    token.e = end;
    this.i = end;
    this.tokens.push(token);
    if (end >= n) this.done = true;
  };

  Lexer.prototype.at = function (index) {
    while (this.tokens.length <= index && !this.done) this.read();
    return this.tokens[index] || null;
  };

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

  // `before` is the reading of a shorter source that this one continues:
  // its tokens and the turns of its list loops are taken over where they
  // depended only on text the two share.
  function Parser(source, budget, before) {
    this.src = source;
    this.lexer = new Lexer(source, before ? before.lexer : null);
    this.pos = 0;
    this.halted = false;
    this.touched = 0;
    // The end of the furthest token looked at, and whether the end of the
    // source was.
    this.seenTo = 0;
    this.sawEnd = false;
    // Tokens replaced while reading (a number split after "\frac"), and the
    // log of those replacements in order.
    this.replaced = null;
    this.log = [];
    this.saved = budget ? null : new Map();
    this.before = before || null;
    this.budget = budget || { left: BUDGET, depth: 0 };
  }

  Parser.prototype.peek = function () {
    if (this.halted) return null;
    if (this.replaced !== null) {
      const swapped = this.replaced.get(this.pos);
      if (swapped !== undefined) return swapped;
    }
    const tok = this.lexer.at(this.pos);
    if (tok === null) this.sawEnd = true;
    else if (tok.e > this.seenTo) this.seenTo = tok.e;
    return tok;
  };
  Parser.prototype.replace = function (index, tok) {
    if (this.replaced === null) this.replaced = new Map();
    this.replaced.set(index, tok);
    this.log.push([index, tok]);
  };
  Parser.prototype.next = function () {
    const tok = this.peek();
    this.pos += 1;
    return tok;
  };
  // The length of source this reading has depended on so far (Infinity: all
  // of it).
  Parser.prototype.reach = function () {
    return this.sawEnd ? Infinity : Math.max(this.seenTo + LEX_LOOKAHEAD, this.touched);
  };

  // List loops (a row's items, the rows of a table, a fence's body) note
  // where each turn starts. Entering the same loop at the same place with the
  // same budget, a reading that continues an earlier one carries on from the
  // last turn that depended only on text the two share.
  Parser.prototype.enter = function (kind) {
    if (this.saved === null || this.halted || (this.replaced !== null && this.replaced.has(this.pos))) return null;
    const key = kind + ' ' + this.pos + ' ' + this.budget.left + ' ' + this.budget.depth;
    const frame = { turns: [], state: null, log: this.log.length, from: null };
    this.saved.set(key, frame);
    const before = this.before;
    const old = before ? before.frames.get(key) : undefined;
    if (!old || old.state === null) return frame;
    let k = old.turns.length - 1;
    while (k >= 0 && old.turns[k].reach > before.source.length) k -= 1;
    if (k < 0) return frame;
    const turn = old.turns[k];
    for (let i = old.log; i < old.log + turn.log; i += 1) this.replace(before.log[i][0], before.log[i][1]);
    this.pos = turn.pos;
    this.budget.left = turn.left;
    this.touched = Math.max(this.touched, turn.touched);
    this.seenTo = Math.max(this.seenTo, turn.seenTo);
    frame.turns = old.turns.slice(0, k);
    frame.from = { turn: turn, state: old.state };
    return frame;
  };

  Parser.prototype.turn = function (frame, count, cells) {
    if (frame === null || this.halted) return;
    frame.turns.push({
      count: count, cells: cells, pos: this.pos, left: this.budget.left, reach: this.reach(),
      seenTo: this.seenTo, touched: this.touched, log: this.log.length - frame.log,
    });
  };

  // The rows of a table loop as they stood at the turn a frame resumes from.
  function rowsAt(from) {
    const rows = from.state.slice(0, from.turn.count);
    rows[rows.length - 1] = rows[rows.length - 1].slice(0, from.turn.cells);
    return rows;
  }
  Parser.prototype.spend = function () {
    if (this.budget.left <= 0) return false;
    this.budget.left -= 1;
    return true;
  };
  Parser.prototype.skipSpaces = function () {
    for (let tok = this.peek(); tok && tok.t === 'space'; tok = this.peek()) this.pos += 1;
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
    for (let tok = this.peek(); tok && tok.s < offset; tok = this.peek()) this.pos += 1;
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
    for (let t = this.peek(); t; t = this.peek()) {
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
    for (let t = this.peek(); t; t = this.peek()) {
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
    const frame = this.enter('top');
    const rows = frame && frame.from ? rowsAt(frame.from) : [[]];
    for (;;) {
      this.turn(frame, rows.length, rows[rows.length - 1].length);
      if (!this.spend()) break;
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
    if (frame) frame.state = rows.slice();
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
      this.halted = true;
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
    const frame = this.enter('row');
    const items = frame && frame.from ? frame.from.state.slice(0, frame.from.turn.count) : [];
    for (;;) {
      this.turn(frame, items.length, 0);
      if (!this.spend()) break;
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
    if (frame) frame.state = items;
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
      this.replace(this.pos, { t: 'num', v: tok.v.slice(1), s: tok.s + 1, e: tok.e });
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
      this.touched = Math.max(this.touched, end >= this.src.length ? Infinity : end + 1);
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
    const frame = this.enter('left');
    const items = frame && frame.from ? frame.from.state.slice(0, frame.from.turn.count) : [];
    let close = '';
    for (;;) {
      this.turn(frame, items.length, 0);
      if (!this.spend()) break;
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
    if (frame) frame.state = items;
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
    const frame = this.enter(braced ? 'stack' : 'grid');
    const rows = frame && frame.from ? rowsAt(frame.from) : [[]];
    for (;;) {
      this.turn(frame, rows.length, rows[rows.length - 1].length);
      if (!this.spend()) break;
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
    if (frame) frame.state = rows.slice();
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
    return read(source).tree;
  }

  // The tree and the length of source it depends on: text appended past that
  // length cannot change it.
  // `before`, the reading of a shorter source this one continues, lets the
  // reading carry on from where the two stop agreeing.
  function read(source, before) {
    source = String(source == null ? '' : source);
    const parser = new Parser(source, null, before && source.startsWith(before.source) ? before : null);
    const tree = parser.top();
    return { tree: tree, reach: parser.reach(), source: source, lexer: parser.lexer, frames: parser.saved, log: parser.log };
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

  // The run of non-space characters around `at`, read once for everything
  // that tells whether it looks like a Windows path: a drive letter with
  // ":\\", "%\\", a double backslash, a backslash followed only by ".,;:)" at
  // its end, two letters before its first backslash, or a backslash followed
  // by letters that are not a command, or by a file name. Each is kept as
  // the last position where it starts, so the same word read from a later
  // start (text before it was taken by a mark) costs nothing more.
  // `words` (optional) remembers the last word read.
  function wordAround(text, at, words) {
    const last = words && words.last;
    if (last && last.start <= at && at < last.end && (last.end < last.length || last.length === text.length)) return last;
    let start = at;
    while (start > 0 && !isSpaceCode(text.charCodeAt(start - 1))) start -= 1;
    let end = at;
    while (end < text.length && !isSpaceCode(text.charCodeAt(end))) end += 1;
    const word = { start: start, end: end, length: text.length, drive: -1, percent: -1, doubled: -1, odd: -1, tail: -1 };
    for (let i = text.indexOf('\\', start); i >= 0 && i < end; i = text.indexOf('\\', i + 1)) {
      if (i >= start + 2 && text.charCodeAt(i - 1) === 58 && isLetterCode(text.charCodeAt(i - 2))) word.drive = i - 2;
      if (i >= start + 1 && text.charCodeAt(i - 1) === 37) word.percent = i - 1;
      if (i + 1 < end && text.charCodeAt(i + 1) === 92) word.doubled = i;
      let j = i + 1;
      while (j < end && isLetterCode(text.charCodeAt(j))) j += 1;
      if (j > i + 1) {
        const name = text.slice(i + 1, j);
        if ((!known(name) && name !== 'begin' && name !== 'end') || (j + 1 < end && text.charCodeAt(j) === 46 && isLetterCode(text.charCodeAt(j + 1)))) word.odd = i;
      }
    }
    let k = end;
    while (k > start && '.,;:)'.indexOf(text[k - 1]) >= 0) k -= 1;
    if (k > start && text.charCodeAt(k - 1) === 92) word.tail = k - 1;
    if (words) words.last = word;
    return word;
  }

  // Whether the word read from `from` (at or after its start) looks like a
  // Windows path.
  function pathFrom(word, text, from) {
    if (word.drive >= from || word.percent >= from || word.doubled >= from || word.tail >= from || word.odd >= from) return true;
    let first = text.indexOf('\\', from);
    if (first < 0 || first > word.end) first = word.end;
    return first - 2 >= from && isLetterCode(text.charCodeAt(first - 1)) && isLetterCode(text.charCodeAt(first - 2));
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
    return bareFrom(String(text == null ? '' : text), 0, null).found;
  }

  // The first bare formula at or after `from` in a text that may still grow,
  // the text before `from` being out of reach (taken by other marks).
  // `final` says the formula stays what it is whatever is appended; `unsure`
  // is the first position from which appended text could still make a
  // formula appear or change (Infinity: none). `after` (at or after `from`)
  // skips commands already known not to start a formula.
  function bareFrom(text, from, words, after) {
    const re = /\\([A-Za-z]+)/g;
    re.lastIndex = after === undefined ? from : after;
    let unsure = text.length > 0 && text.charCodeAt(text.length - 1) === 92 ? text.length - 1 : Infinity;
    let m;
    while ((m = re.exec(text)) !== null) {
      const name = m[1];
      const start = m.index;
      // A word that has not ended yet can still become a path, or its last
      // command a longer name.
      const word = wordAround(text, start, words);
      const complete = word.end < text.length;
      if (!complete) unsure = Math.min(unsure, start);
      if (!known(name)) continue;
      // Text before `from` was taken by a mark: the word starts there.
      if (name !== 'begin' && pathFrom(word, text, Math.max(word.start, from))) continue;
      const span = bareSpan(text, start, name);
      const end = span.end;
      const found = { start: start, length: end - start, source: text.slice(start, end), displayed: span.displayed };
      const final = complete && end < text.length && !commandRunsOut(text, end);
      return { found: found, final: final, unsure: final ? unsure : Math.min(unsure, start) };
    }
    return { found: null, final: true, unsure: unsure };
  }

  // Whether a formula that stopped at `end` stopped at a backslash whose
  // name runs to the end of the text: more letters can make it a command
  // that the formula takes in.
  function commandRunsOut(text, end) {
    if (text.charCodeAt(end) !== 92) return false;
    let j = end + 1;
    while (j < text.length && isLetterCode(text.charCodeAt(j))) j += 1;
    return j === text.length;
  }

  // Where a bare formula starting with the command `name` at `start` ends.
  function bareSpan(text, start, name) {
    if (name === 'begin') {
      const env = /^\\begin\{([A-Za-z*]+)\}/.exec(text.slice(start));
      if (env) {
        const closer = '\\end{' + env[1] + '}';
        const at = text.indexOf(closer, start + env[0].length);
        return { end: at < 0 ? text.length : at + closer.length, displayed: true };
      }
    }
    return { end: name === 'left' ? leftEnd(text, start) : extendBare(text, start + 1 + name.length, name), displayed: false };
  }

  function leftEnd(text, start) {
    let depth = 0;
    const pair = /\\(left|right)(?![A-Za-z])/g;
    pair.lastIndex = start;
    let p;
    while ((p = pair.exec(text)) !== null) {
      depth += p[1] === 'left' ? 1 : -1;
      if (depth === 0) {
        let j = p.index + p[0].length;
        while (j < text.length && isSpaceCode(text.charCodeAt(j))) j += 1;
        if (text[j] === '\\') {
          const d = /^\\([A-Za-z]+|.)/.exec(text.slice(j));
          j += d ? d[0].length : 1;
        } else if (j < text.length) j += 1;
        return extendBare(text, j, '');
      }
    }
    return text.length;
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

  // ---- redrawing a formula that grew ----------------------------------------
  //
  // A streamed formula is read again whole on every delta, but drawn again
  // only where its tree changed: rows, tables and fences keep the elements
  // of the children that are equal and whose neighbours still space them
  // the same way.

  function same(a, b) {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a)) {
      if (!Array.isArray(b) || a.length !== b.length) return false;
      for (let i = 0; i < a.length; i += 1) if (!same(a[i], b[i])) return false;
      return true;
    }
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const key of keys) if (!same(a[key], b[key])) return false;
    return true;
  }

  // Everything about a row item's neighbours that its drawing depends on.
  function context(items, i, forms) {
    const item = items[i];
    const prev = items[i - 1];
    const next = items[i + 1];
    const fn = isFunction(item);
    const relation = item.k === 'op' && isPlainRelation(item);
    return (fn && isOrdinary(prev) ? 'a' : '') + (fn && isOrdinary(next) ? 'b' : '') +
      (relation && isPlainRelation(next) ? 'r' : '') + (relation && isPlainRelation(prev) ? 'l' : '') +
      '|' + ((forms && forms[i]) || (isSign(items, i) ? 'prefix' : ''));
  }

  // The parts of `items` drawn in `style`, taking those drawn for `was` (an
  // earlier reading of the row) where item and context are unchanged; the
  // first item that changed is redrawn from its old drawing. Answers the
  // parts and `settled`, the index of the first item drawn anew.
  function redrawParts(oldParts, was, wasForms, items, forms, style) {
    const parts = [];
    let settled = items.length;
    for (let i = 0; i < items.length; i += 1) {
      const unchanged = settled === items.length && i < was.length && context(was, i, wasForms) === context(items, i, forms);
      if (unchanged && same(was[i], items[i])) {
        parts.push(oldParts[i]);
        continue;
      }
      if (settled === items.length) settled = i;
      // Rows, fences and tables are drawn as one element with no spacing of
      // their own, so the old element can be patched.
      if (unchanged && was[i].k === items[i].k && PATCHED.has(items[i].k)) parts.push([redraw(oldParts[i][0], was[i], items[i], style)]);
      else parts.push(drawItem(items, i, style, forms));
    }
    return { parts: parts, settled: settled };
  }

  const PATCHED = new Set(['row', 'fenced', 'table']);
  const rowParts = new WeakMap();
  const tableCells = new WeakMap();

  // The element for `now`, from `el`, drawn earlier for `was` in the same
  // style (and no form: rows, fences, tables and a formula's top take none):
  // `el` itself when nothing changed or it could be patched in place, else a
  // new element.
  function redraw(el, was, now, style) {
    if (same(was, now)) return el;
    if (was && now && was.k === now.k) {
      if (now.k === 'row' && rowParts.has(el)) {
        const redrawn = redrawParts(rowParts.get(el), was.items, null, now.items, null, style);
        patchChildren(el, [].concat.apply([], rowParts.get(el)), [].concat.apply([], redrawn.parts));
        rowParts.set(el, redrawn.parts);
        return el;
      }
      if (now.k === 'fenced' && was.open === now.open) {
        const list = Array.from(el.childNodes);
        const at = now.open ? 1 : 0;
        const body = redraw(list[at], was.body, now.body, style);
        const next = list.slice(0, at).concat([body]);
        if (now.close) next.push(was.close === now.close && list[at + 1] ? list[at + 1] : m('mo', { stretchy: 'true' }, [now.close]));
        patchChildren(el, list, next);
        return el;
      }
      if (now.k === 'table' && was.kind === now.kind && was.open === now.open && was.close === now.close && same(was.align, now.align)) {
        const table = now.open || now.close ? el.childNodes[now.open ? 1 : 0] : el;
        if (table && tableCells.has(table)) {
          redrawTable(table, was, now, style);
          return el;
        }
      }
    }
    return draw(now, style);
  }

  // Draws every item of a row into its own list of elements, applying the
  // row-level spacing rules; pieces of a broken formula reuse the lists.
  function drawItems(items, style, forms) {
    const out = [];
    for (let i = 0; i < items.length; i += 1) out.push(drawItem(items, i, style, forms));
    return out;
  }

  function drawItem(items, i, style, forms) {
    const item = items[i];
    const parts = [];
    const prev = items[i - 1];
    const next = items[i + 1];
    const fn = isFunction(item);
    if (fn && isOrdinary(prev)) parts.push(m('mspace', { width: '0.167em' }));
    let form = forms && forms[i] ? forms[i] : null;
    if (!form && isSign(items, i)) form = 'prefix';
    const el = draw(item, style, form);
    if (item.k === 'op' && isPlainRelation(item)) {
      if (isPlainRelation(next)) el.setAttribute('rspace', '0');
      if (isPlainRelation(prev)) el.setAttribute('lspace', '0');
    }
    parts.push(el);
    if (fn && isOrdinary(next)) parts.push(m('mspace', { width: '0.167em' }));
    return parts;
  }

  function mrowOf(partLists) {
    const mrow = m('mrow');
    for (const parts of partLists) for (const el of parts) mrow.appendChild(el);
    return mrow;
  }

  function draw(node, style, form) {
    if (!node) return m('mrow');
    switch (node.k) {
      case 'row': {
        const parts = drawItems(node.items, style, null);
        const mrow = mrowOf(parts);
        rowParts.set(mrow, parts);
        return mrow;
      }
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

  // An aligned table's odd cells start with an operator whose space before
  // it must stay: drawn as infix ("&= 11").
  function infixed(node) {
    if (node && node.k === 'script') {
      const base = infixed(node.base);
      return base === node.base ? node : Object.assign({}, node, { base: base });
    }
    if (node && node.k === 'op' && (node.cls === 'relation' || node.cls === 'binary')) return Object.assign({}, node, { form: 'infix' });
    return node;
  }

  function cellOf(kind, cell, j) {
    if (kind !== 'aligned' || j % 2 !== 1) return cell;
    if (cell.k !== 'row') return infixed(cell);
    if (!cell.items.length) return cell;
    const first = infixed(cell.items[0]);
    return first === cell.items[0] ? cell : Object.assign({}, cell, { items: [first].concat(cell.items.slice(1)) });
  }

  function tableStyle(node, style) {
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
    const names = { l: 'left', c: 'center', r: 'right' };
    return { cell: cellStyle, align: align, columns: align.map(function (a) { return names[a]; }).join(' ') };
  }

  function drawCell(kind, cell, j, look) {
    const pad = m('mpadded', { class: 'math-cell' }, [draw(cellOf(kind, cell, j), look.cell)]);
    let cls = 'math-' + look.align[j];
    if (kind === 'aligned' && j > 0 && j % 2 === 0) cls += ' math-gap';
    const mtd = m('mtd', { class: cls }, [pad]);
    if (look.cell === DISPLAY) mtd.setAttribute('displaystyle', 'true');
    return mtd;
  }

  function drawTable(node, style) {
    const look = tableStyle(node, style);
    const mtable = m('mtable', { class: 'math-' + node.kind });
    const rows = node.rows.map(function (cells) {
      const tds = cells.map(function (cell, j) { return drawCell(node.kind, cell, j, look); });
      return { mtr: mtable.appendChild(m('mtr', null, tds)), tds: tds };
    });
    mtable.setAttribute('columnalign', look.columns);
    tableCells.set(mtable, rows);
    return node.open || node.close ? fence(node.open, mtable, node.close) : mtable;
  }

  // Rows and cells that did not change keep their elements; the first cell
  // that changed is redrawn from its old drawing.
  function redrawTable(mtable, was, now, style) {
    const look = tableStyle(now, style);
    const kind = now.kind;
    const rows = tableCells.get(mtable);
    let changed = false;
    const out = now.rows.map(function (cells, r) {
      const old = changed ? null : rows[r];
      if (old && same(was.rows[r], cells)) return old;
      changed = true;
      if (!old) return { mtr: m('mtr', null, cells.map(function (cell, j) { return drawCell(kind, cell, j, look); })), tds: null };
      let differs = false;
      const tds = cells.map(function (cell, j) {
        const before = differs ? null : was.rows[r][j];
        if (before !== undefined && before !== null && same(before, cell)) return old.tds[j];
        const first = !differs;
        differs = true;
        if (first && before && before.k === cell.k) {
          const pad = old.tds[j].firstChild;
          const drawn = redraw(pad.firstChild, cellOf(kind, before, j), cellOf(kind, cell, j), look.cell);
          if (drawn !== pad.firstChild) pad.replaceChild(drawn, pad.firstChild);
          return old.tds[j];
        }
        return drawCell(kind, cell, j, look);
      });
      patchChildren(old.mtr, old.tds, tds);
      return { mtr: old.mtr, tds: tds };
    });
    for (const row of out) if (!row.tds) row.tds = Array.from(row.mtr.childNodes);
    patchChildren(mtable, rows.map(function (row) { return row.mtr; }), out.map(function (row) { return row.mtr; }));
    if (mtable.getAttribute('columnalign') !== look.columns) mtable.setAttribute('columnalign', look.columns);
    tableCells.set(mtable, out);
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

  // How a broken row is laid out: groups of pieces, each piece a range of
  // items [from, to). Inline, one group: each piece ends with its break
  // operator. Displayed, each piece starts with its break operator and a
  // relation also starts a new group (a group moves to the next line whole).
  function layOut(count, breaks, displayed) {
    const at = new Map(breaks.map(function (b) { return [b.at, b]; }));
    const groups = [[]];
    let from = 0;
    for (let i = 0; i < count; i += 1) {
      const b = at.get(i);
      if (!displayed) {
        if (b) {
          groups[0].push([from, i + 1]);
          from = i + 1;
        }
        continue;
      }
      if (b) {
        if (i > from) groups[groups.length - 1].push([from, i]);
        if (b.relation && groups[groups.length - 1].length) groups.push([]);
        from = i;
      }
    }
    if (count > from) groups[groups.length - 1].push([from, count]);
    return groups.filter(function (g) { return g.length; });
  }

  function mathElement(displayed, child) {
    return m('math', displayed ? { displaystyle: 'true' } : null, [child]);
  }

  // The tree as drawn at the top: a lone operator (a bare "\to" in a
  // sentence) is drawn as an ordinary symbol.
  function topTree(tree) {
    return tree.k === 'op' ? Object.assign({}, tree, { ord: true, cls: null }) : tree;
  }

  function formsOf(breaks) {
    const forms = [];
    if (breaks) for (const b of breaks) forms[b.at] = 'infix';
    return forms;
  }

  // Fills a formula's root with the pieces of a broken row. `before` is the
  // layout drawn there for an earlier reading, whose elements are kept for
  // every piece that is unchanged up to `settled` (the first item whose
  // parts were drawn anew).
  function fillPieces(rootSpan, parts, groups, displayed, before, settled) {
    const d = doc();
    const kept = function (g, k) {
      const old = before && before.groups[g] && before.groups[g][k];
      const range = groups[g][k];
      return !!old && old[0] === range[0] && old[1] === range[1] && range[1] <= settled;
    };
    const wbrAt = function (list, index) {
      return list && list[index] && list[index].localName === 'wbr' ? list[index] : d.createElement('wbr');
    };
    const pieceEls = [];
    const groupEls = [];
    const groupLists = [];
    const top = [];
    groups.forEach(function (pieces, g) {
      const oldList = before && before.groupLists[g];
      const list = [];
      const els = [];
      pieces.forEach(function (range, k) {
        if (k > 0) list.push(wbrAt(oldList, list.length));
        const el = kept(g, k) ? before.pieceEls[g][k] : mathElement(displayed, mrowOf(parts.slice(range[0], range[1])));
        els.push(el);
        list.push(el);
      });
      pieceEls.push(els);
      groupLists.push(list);
      if (!displayed) {
        top.push.apply(top, list);
        return;
      }
      let span = before && before.groupEls[g];
      if (!span || !(oldList && oldList[0] === list[0])) {
        span = d.createElement('span');
        span.className = 'math-group';
        patchChildren(span, [], list);
      } else {
        patchChildren(span, oldList, list);
      }
      if (g > 0) top.push(wbrAt(before && before.top, top.length));
      groupEls.push(span);
      top.push(span);
    });
    patchChildren(rootSpan, before ? before.top : [], top);
    return { groups: groups, pieceEls: pieceEls, groupEls: groupEls, groupLists: groupLists, top: top };
  }

  // Replaces `was` (the children `parent` holds, in order) by `now`, leaving
  // the leading run they share in place.
  function patchChildren(parent, was, now) {
    let same = 0;
    while (same < was.length && same < now.length && was[same] === now[same]) same += 1;
    for (let i = was.length - 1; i >= same; i -= 1) if (was[i].parentNode === parent) parent.removeChild(was[i]);
    for (let i = same; i < now.length; i += 1) parent.appendChild(now[i]);
  }

  // What each formula root was drawn from, so a formula still being written
  // is redrawn from where it changed.
  const formulas = new WeakMap();

  function buildNode(source, displayed) {
    const d = doc();
    const reading = read(source);
    const record = { source: source, displayed: displayed, reach: reading.reach, supported: supported(), reading: reading, version: 0 };
    if (!record.supported) {
      const span = d.createElement('span');
      span.className = displayed ? 'math-text math-text-block' : 'math-text';
      span.textContent = toText(reading.tree).trim();
      formulas.set(span, record);
      return span;
    }
    const tree = topTree(reading.tree);
    const style = displayed ? DISPLAY : TEXT;
    const rootSpan = d.createElement('span');
    rootSpan.className = displayed ? 'math-root math-display' : 'math-root math-inline';
    record.tree = tree;
    record.breaks = segments(tree);
    if (!record.breaks) {
      rootSpan.appendChild(mathElement(displayed, draw(tree, style)));
    } else {
      record.parts = drawItems(tree.items, style, formsOf(record.breaks));
      record.layout = fillPieces(rootSpan, record.parts, layOut(tree.items.length, record.breaks, displayed), displayed, null, 0);
    }
    formulas.set(rootSpan, record);
    return rootSpan;
  }

  // Redraws `root`, drawn by buildNode for an earlier state of the formula,
  // for `source`. Answers false when it has to be built anew instead.
  function redrawNode(root, record, source) {
    const reading = read(source, record.reading);
    record.version += 1;
    record.source = source;
    record.reach = reading.reach;
    record.reading = reading;
    if (!record.supported) {
      const line = toText(reading.tree).trim();
      if (root.textContent !== line) root.textContent = line;
      return true;
    }
    const tree = topTree(reading.tree);
    const style = record.displayed ? DISPLAY : TEXT;
    const breaks = segments(tree);
    if (!breaks && !record.breaks) {
      const math = root.firstChild;
      const drawn = redraw(math.firstChild, record.tree, tree, style);
      if (drawn !== math.firstChild) math.replaceChild(drawn, math.firstChild);
      record.tree = tree;
      return true;
    }
    if (!breaks || !record.breaks) return false;
    const redrawn = redrawParts(record.parts, record.tree.items, formsOf(record.breaks), tree.items, formsOf(breaks), style);
    record.layout = fillPieces(root, redrawn.parts, layOut(tree.items.length, breaks, record.displayed), record.displayed, record.layout, redrawn.settled);
    record.tree = tree;
    record.breaks = breaks;
    record.parts = redrawn.parts;
    return true;
  }

  // A formula node for `latex`. With `previous`, a node this function made
  // for an earlier state of the same formula (streamed text keeps adding to
  // it), that node is redrawn in place where it changed and given back.
  function node(latex, displayed, previous) {
    const source = String(latex == null ? '' : latex);
    displayed = !!displayed;
    const record = previous ? formulas.get(previous) : null;
    if (record && record.displayed === displayed && record.supported === supported()) {
      if (source === record.source) return previous;
      // The reading stopped before the old end (the step budget ran out):
      // nothing appended can change it.
      if (source.startsWith(record.source) && record.reach <= record.source.length) {
        record.source = source;
        return previous;
      }
      try {
        if (redrawNode(previous, record, source)) return previous;
      } catch (e) {
        // Built anew below.
      }
    }
    try {
      return buildNode(source, displayed);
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

  // Answers whether it padded any cell.
  function alignTable(measured) {
    let wrote = false;
    for (const cell of measured.cells) {
      const columnWidth = measured.widths[cell.column];
      if (!cell.size || !columnWidth) continue;
      const slack = columnWidth - cell.width;
      if (slack < 0.25) continue;
      cell.pad.setAttribute('width', (columnWidth / cell.size).toFixed(4) + 'em');
      const lead = cell.alignment === 'r' ? slack : cell.alignment === 'c' ? slack / 2 : 0;
      if (lead > 0) cell.pad.setAttribute('lspace', (lead / cell.size).toFixed(4) + 'em');
      wrote = true;
    }
    return wrote;
  }

  function naturalWidth(math, available) {
    const box = math.getBoundingClientRect();
    if (box.width < available - 1) return box.width;
    let right = box.right;
    const all = math.getElementsByTagName('*');
    for (let i = 0; i < all.length; i += 1) right = Math.max(right, all[i].getBoundingClientRect().right);
    return right - box.left;
  }

  // What each formula was last fitted for (its drawing and its column) and
  // whether that fit wrote anything: a formula whose drawing and column are
  // unchanged keeps its fit, so a streamed answer refits only what changed.
  const fitted = new WeakMap();

  function rootsUnder(el) {
    if (el.classList && el.classList.contains('math-root')) return [el];
    const only = el.firstElementChild;
    if (only && only === el.lastElementChild && only.classList.contains('math-root')) return [only];
    return el.querySelectorAll ? Array.from(el.querySelectorAll('.math-root')) : [];
  }

  function fit(rootEl) {
    if (!rootEl || !supported()) return;
    try {
      const view = rootEl.ownerDocument.defaultView;
      const work = [];
      for (const r of rootsUnder(rootEl)) {
        const box = blockAncestor(r);
        let available = 0;
        if (box) {
          const cs = view.getComputedStyle(box);
          available = box.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
          if (!(available > 0)) available = 0;
        }
        const drawing = formulas.get(r);
        const version = drawing ? drawing.version : -1;
        const last = fitted.get(r);
        if (last && version >= 0 && last.version === version && last.available === available) continue;
        work.push({ root: r, available: available, version: version, reset: !!last && last.wrote, wrote: false });
      }
      for (const w of work) {
        if (!w.reset) continue;
        w.root.style.removeProperty('--math-fit');
        for (const cell of Array.from(w.root.querySelectorAll('.math-cell'))) {
          cell.removeAttribute('width');
          cell.removeAttribute('lspace');
        }
      }
      // A column with no width yet (a panel never shown) is left for the
      // width watch to fit later.
      const sized = work.filter(function (w) { return w.available > 0; });
      const tables = [];
      for (const w of sized) {
        for (const mtable of Array.from(w.root.getElementsByTagNameNS(MATHML, 'mtable'))) {
          const measured = measureTable(mtable);
          measured.work = w;
          tables.push(measured);
        }
      }
      const widestOf = function (r, available) {
        let widest = 0;
        for (const math of Array.from(r.getElementsByTagNameNS(MATHML, 'math'))) {
          widest = Math.max(widest, naturalWidth(math, available));
        }
        return widest;
      };
      const fits = sized.map(function (w) {
        const widest = widestOf(w.root, w.available);
        if (widest > w.available + 0.5) return { root: w.root, work: w, available: w.available, scale: Math.max(FIT_FLOOR, (w.available - 1) / widest) };
        return null;
      }).filter(Boolean);
      for (const f of fits) {
        f.previous = { scale: 1, width: widestOf(f.root, f.available) };
        f.root.style.setProperty('--math-fit', f.scale.toFixed(3));
        f.work.wrote = true;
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
      for (const measured of tables) if (alignTable(measured)) measured.work.wrote = true;
      for (const w of work) fitted.set(w.root, { version: w.version, available: w.available, wrote: w.wrote });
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
    bareFrom: bareFrom,
    known: known,
    parse: parse,
  };
  root.TeX = TeX;
  if (typeof module !== 'undefined' && module.exports) module.exports = TeX;
})(typeof window !== 'undefined' ? window : globalThis);
