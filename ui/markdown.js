// Answer markdown into page elements. Answers are model output read off the
// user's screen, so nothing here builds markup from strings: every element is
// created one by one and every piece of text goes in as a text node; links
// stay text. It is handed the whole answer again on every streamed delta, so
// every half-written state degrades to readable text, and the work a delta
// costs stays small however long the answer grows: blocks that are settled
// are not read again, and a growing block is redrawn only from its first
// piece that the new text could change.
(function (root) {
  'use strict';

  const COPIED_MS = 1400;
  const SVG = 'http://www.w3.org/2000/svg';
  // Deeper quotes are read as text: each level is one more nested element.
  const MAX_QUOTE_DEPTH = 16;

  const FENCE = /^\s*```/;
  const FENCE_CLOSE = /^\s*```\s*$/;
  const DISPLAY_MATH = /^(\s*)(\$\$|\\\[|\\begin\{([A-Za-z]+\*?)\})/;
  const HEADING = /^(#{1,6})\s(.*)$/;
  const RULE = /^\s*(?:(?:-\s*){3,}|(?:\*\s*){3,}|(?:_\s*){3,})$/;
  const QUOTE = /^\s*>\s?/;
  const BULLET = /^\s*[-*+]\s/;
  const NUMBERED = /^\s*\d+[.)]\s/;
  const BLANK = /^\s*$/;
  const MATH_LANGUAGES = new Set(['math', 'latex', 'tex']);

  // Copy state lives by content: the answer is rebuilt on every delta and a
  // button's own state would be gone within milliseconds.
  const copiedUntil = new Map();
  const watched = new Map();
  let observer = null;
  // What each answer element (and each block quote inside one) was last
  // built from, so the next render of a longer text can carry on from it.
  const built = new WeakMap();

  function tex() {
    return root.TeX || null;
  }
  function highlighter() {
    return root.BorvixHighlight || null;
  }

  // ---- lines ----------------------------------------------------------------

  function isSpaceCode(c) {
    return (c >= 9 && c <= 13) || c === 32 || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
      c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }

  // The info string of a fence line: three backticks and no backtick after.
  function fenceInfo(line) {
    const open = FENCE.exec(line);
    if (!open) return null;
    const rest = line.slice(open[0].length);
    return rest.indexOf('`') >= 0 ? null : rest.trim();
  }

  // A whole line in square brackets holding a formula. Read by hand, end of
  // line first: a pattern with three open-ended runs backtracks for minutes
  // over a long bracketed line.
  function bracketedMath(line) {
    let end = line.length;
    while (end > 0 && isSpaceCode(line.charCodeAt(end - 1))) end -= 1;
    if (end < 2 || line.charCodeAt(end - 1) !== 93) return null;
    let start = 0;
    while (isSpaceCode(line.charCodeAt(start))) start += 1;
    if (line.charCodeAt(start) !== 91 || start >= end - 1) return null;
    const inner = line.slice(start + 1, end - 1).trim();
    if (/[\r\u2028\u2029]/.test(inner) || !/\\[A-Za-z]{2}/.test(inner) || !tex()) return null;
    try {
      return tex().bare(inner) ? inner : null;
    } catch (e) {
      return null;
    }
  }

  function startsBlock(line) {
    return FENCE.test(line) || DISPLAY_MATH.test(line) || HEADING.test(line) || RULE.test(line) ||
      QUOTE.test(line) || BULLET.test(line) || NUMBERED.test(line) || bracketedMath(line) !== null;
  }

  // The lines of a text that may still grow, with what the block reader asks
  // of each line remembered for every line but the last (the only one that
  // can still change).
  function Lines(text) {
    this.text = '';
    this.list = [''];
    this.lastStart = 0;
    this.facts = [];
    this.closers = new Map();
    this.extend(text);
  }

  Lines.prototype.extend = function (text) {
    const tail = text.slice(this.lastStart).split('\n');
    this.list.length -= 1;
    for (const line of tail) this.list.push(line);
    this.lastStart = text.length - tail[tail.length - 1].length;
    this.text = text;
  };

  // Where `closer` is in line i; remembered for settled lines, so a formula
  // that runs over many lines is not looked through again on every delta.
  Lines.prototype.find = function (i, closer) {
    const settled = i < this.list.length - 1;
    const key = i + '\u0001' + closer;
    if (settled && this.closers.has(key)) return this.closers.get(key);
    const at = this.list[i].indexOf(closer);
    if (settled) this.closers.set(key, at);
    return at;
  };

  Lines.prototype.fact = function (i) {
    const settled = i < this.list.length - 1;
    let fact = settled ? this.facts[i] : undefined;
    if (fact === undefined) {
      const line = this.list[i];
      const blank = BLANK.test(line);
      fact = { blank: blank, starts: !blank && startsBlock(line), closes: FENCE_CLOSE.test(line) };
      if (settled) this.facts[i] = fact;
    }
    return fact;
  };

  // ---- blocks -----------------------------------------------------------------

  // Whether two readings of a block are the same block with the same source.
  function sameBlock(a, b) {
    if (a.kind !== b.kind) return false;
    switch (a.kind) {
      case 'code': return a.language === b.language && a.source === b.source;
      case 'math': return a.source === b.source;
      case 'heading': return a.level === b.level && a.text === b.text;
      case 'list':
        if (a.ordered !== b.ordered || a.items.length !== b.items.length) return false;
        for (let i = 0; i < a.items.length; i += 1) if (a.items[i] !== b.items[i]) return false;
        return true;
      case 'rule': return true;
      default: return a.text === b.text;
    }
  }

  // Reads blocks from `from` ({line, text}: text stands for that line when a
  // formula closed earlier on it) to the end. Each block records where it
  // starts, where reading goes on after it, and the last line it looked at:
  // a block that looked only at lines before the last is settled.
  function readBlocks(lines, from, depth) {
    const list = lines.list;
    const n = list.length;
    const blocks = [];
    let i = from.line;
    let override = from.text;
    const add = function (b, start, last, next) {
      b.start = start;
      b.last = Math.min(last, n - 1);
      b.next = next;
      blocks.push(b);
    };
    while (i < n) {
      const line = override === null ? list[i] : override;
      const start = { line: i, text: override };
      override = null;
      const info = fenceInfo(line);
      if (info !== null) {
        // Any info string opens a fence ("c++", "objective-c"); the language
        // is its first word.
        const language = info.split(/\s+/)[0] || '';
        let j = i + 1;
        while (j < n && !lines.fact(j).closes) j += 1;
        const text = list.slice(i + 1, j).join('\n');
        if (MATH_LANGUAGES.has(language.toLowerCase())) add({ kind: 'math', source: text }, start, j, { line: j + 1, text: null });
        else add({ kind: 'code', language: language, source: text }, start, j, { line: j + 1, text: null });
        i = j + 1;
        continue;
      }
      const display = DISPLAY_MATH.exec(line);
      if (display) {
        const opener = display[2];
        const environment = display[3];
        const closer = opener === '$$' ? '$$' : environment ? '\\end{' + environment + '}' : '\\]';
        const openEnd = display[0].length;
        const keepOpener = !!environment;
        const parts = [];
        let rest = line.slice(openEnd);
        let prefix = keepOpener ? line.slice(display[1].length, openEnd) : '';
        let j = i;
        let after = null;
        for (;;) {
          const at = j === i ? rest.indexOf(closer) : lines.find(j, closer);
          if (at >= 0) {
            parts.push(prefix + rest.slice(0, at) + (keepOpener ? closer : ''));
            after = rest.slice(at + closer.length);
            break;
          }
          parts.push(prefix + rest);
          prefix = '';
          if (j + 1 >= n) break;
          j += 1;
          rest = list[j];
        }
        const source = parts.join('\n');
        // Text after the closer on its line is read on as a line of its own.
        const next = after !== null && !BLANK.test(after) ? { line: j, text: after } : { line: j + 1, text: null };
        add({ kind: 'math', source: source }, start, j, next);
        i = next.line;
        override = next.text;
        continue;
      }
      const bracketed = bracketedMath(line);
      if (bracketed !== null) {
        add({ kind: 'math', source: bracketed }, start, i, { line: i + 1, text: null });
        i += 1;
        continue;
      }
      if (BLANK.test(line)) {
        i += 1;
        continue;
      }
      const heading = HEADING.exec(line);
      if (heading) {
        const level = Math.min(heading[1].length, 3);
        const text = heading[2].trim();
        add({ kind: 'heading', level: level, text: text }, start, i, { line: i + 1, text: null });
        i += 1;
        continue;
      }
      if (RULE.test(line)) {
        add({ kind: 'rule' }, start, i, { line: i + 1, text: null });
        i += 1;
        continue;
      }
      if (depth < MAX_QUOTE_DEPTH && QUOTE.test(line)) {
        const inner = [line.replace(QUOTE, '')];
        let j = i + 1;
        while (j < n && QUOTE.test(list[j])) inner.push(list[j++].replace(QUOTE, ''));
        const text = inner.join('\n');
        add({ kind: 'quote', text: text }, start, j, { line: j, text: null });
        i = j;
        continue;
      }
      const bullet = BULLET.test(line);
      if (bullet || NUMBERED.test(line)) {
        const marker = bullet ? BULLET : NUMBERED;
        const items = [];
        let j = i;
        let current = line;
        while (j < n && marker.test(current)) {
          let text = current.replace(marker, '').trim();
          j += 1;
          while (j < n && !lines.fact(j).blank && !lines.fact(j).starts) text += ' ' + list[j++].trim();
          items.push(text);
          current = list[j];
        }
        add({ kind: 'list', ordered: !bullet, items: items }, start, j, { line: j, text: null });
        i = j;
        continue;
      }
      // A paragraph. Its first line is always taken, so a line that looks
      // like a block start but no rule claimed still shows its text.
      const taken = [line.trim()];
      let j = i + 1;
      while (j < n && !lines.fact(j).blank && !lines.fact(j).starts) taken.push(list[j++].trim());
      const text = taken.join(' ');
      add({ kind: 'para', text: text }, start, j, { line: j, text: null });
      i = j;
    }
    return blocks;
  }

  // ---- inline ---------------------------------------------------------------
  //
  // A text is scanned left to right; at each point every mark below is
  // looked for in the rest, and the one that starts first wins (on a tie,
  // the one listed first). Each mark is a "finder": where its matches may
  // start, and what starts there. A finder also tells whether what it found
  // could still change when text is appended: a piece is settled once
  // nothing before it could turn into a match, and settled pieces are never
  // looked at again while the text grows.

  // What a candidate is: no match and never will be; no match yet, with
  // where to go on looking for its closer once text is appended; or a match
  // (final: whatever is appended).
  const NO = { valid: false, final: true };
  function open(resume) {
    return { valid: false, final: false, resume: resume };
  }
  // Open, and no later candidate can close either.
  function openAll(resume) {
    return { valid: false, final: false, stop: true, resume: resume };
  }
  function match(end, piece, final, resume) {
    return { valid: true, final: final, end: end, piece: piece, resume: resume };
  }

  function isDigitCode(c) {
    return c >= 48 && c <= 57;
  }
  function charBefore(t, s) {
    const low = t.charCodeAt(s - 1);
    if (low >= 0xdc00 && low <= 0xdfff && s >= 2) {
      const high = t.charCodeAt(s - 2);
      if (high >= 0xd800 && high <= 0xdbff) return t.slice(s - 2, s);
    }
    return t[s - 1];
  }
  function charAt(t, i) {
    return String.fromCodePoint(t.codePointAt(i));
  }

  function looksLikeMath(content) {
    return /[\\^_]/.test(content) ||
      /^[A-Za-z]$/.test(content) ||
      /(?:^|[^A-Za-z])[A-Za-z]\s*\(/.test(content) ||
      /[A-Za-z0-9)]\s*[=+*/<>-]\s*(?:[-+]\s*)?[A-Za-z0-9(.]/.test(content);
  }

  function dollarIsMath(content) {
    if (/^\s|\s$/.test(content)) {
      const t = tex();
      if (!t) return false;
      try {
        return !!t.bare(content);
      } catch (e) {
        return false;
      }
    }
    return looksLikeMath(content);
  }

  // Each reads the candidate mark starting at `s`. `from`, when given, is
  // where an earlier reading of the same candidate left off looking for its
  // closer (nothing before it closes).

  function codeAt(t, s, restStart, from) {
    const close = t.indexOf('`', from === undefined ? s + 1 : from);
    if (close < 0) return open(t.length);
    if (close === s + 1) return NO;
    return match(close + 1, { kind: 'code', text: t.slice(s + 1, close) }, true);
  }

  function pairAt(closer, displayed) {
    return function (t, s, restStart, from) {
      const close = t.indexOf(closer, from === undefined ? s + 2 : from);
      if (close < 0) return openAll(Math.max(s + 2, t.length - 1));
      return match(close + 2, { kind: 'math', source: t.slice(s + 2, close), displayed: displayed, raw: t.slice(s, close + 2) }, true);
    };
  }

  // Where the inside of a mark that may not hold `mark` or a line break ends:
  // -1 when neither comes yet, -2 when a line break comes first. Only the
  // text up to the closer is looked through for a line break.
  function closing(t, from, mark, lines) {
    const close = t.indexOf(mark, from);
    if (close < 0) return lines && t.indexOf('\n', from) >= 0 ? -2 : -1;
    return lines && t.slice(from, close).indexOf('\n') >= 0 ? -2 : close;
  }

  function doubledDollarAt(t, s, restStart, from) {
    const close = closing(t, from === undefined ? s + 2 : from, '$', true);
    if (close === -1) return open(t.length);
    if (close === -2 || close === s + 2) return NO;
    if (close + 1 >= t.length) return open(close);
    if (t[close + 1] !== '$') return NO;
    return match(close + 2, { kind: 'math', source: t.slice(s + 2, close), displayed: true, raw: t.slice(s, close + 2) }, true);
  }

  // "$...$": the closing "$" not followed by a digit, and the guard that tells
  // prices from maths.
  function dollarAt(t, s, restStart, from) {
    const close = closing(t, from === undefined ? s + 1 : from, '$', true);
    if (close === -1) return open(t.length);
    if (close === -2 || close === s + 1) return NO;
    const ends = close + 1 >= t.length;
    if (!ends && isDigitCode(t.charCodeAt(close + 1))) return NO;
    const content = t.slice(s + 1, close);
    if (!dollarIsMath(content)) return NO;
    return match(close + 1, { kind: 'math', source: content, displayed: false, raw: t.slice(s, close + 1) }, !ends, close);
  }

  function doubledAt(mark, kind) {
    return function (t, s, restStart, from) {
      const close = t.indexOf(mark, from === undefined ? s + 2 : from);
      if (close < 0) return open(t.length);
      if (close === s + 2) return NO;
      if (close + 1 >= t.length) return open(close);
      if (t[close + 1] !== mark) return NO;
      return match(close + 2, { kind: kind, text: t.slice(s + 2, close) }, true);
    };
  }

  // Emphasis must not touch a letter, digit, "_" (or, for "*", itself) on
  // the outside; at the very start of the rest nothing is before it.
  function emphasisAt(mark, outside) {
    return function (t, s, restStart, from) {
      if (!restStart && s > 0 && outside.test(charBefore(t, s))) return NO;
      const close = closing(t, from === undefined ? s + 1 : from, mark, true);
      if (close === -1) return open(t.length);
      if (close === -2 || close === s + 1) return NO;
      const piece = { kind: 'em', text: t.slice(s + 1, close) };
      if (close + 1 >= t.length) return match(close + 1, piece, false, close);
      if (outside.test(charAt(t, close + 1))) return NO;
      return match(close + 1, piece, true);
    };
  }

  // One mark's search over a growing text. `skip` remembers runs of
  // candidates that can never match (first of a run -> where to read on), so
  // they are not read again after every delta.
  function Finder(opener, at, contextual) {
    this.opener = opener;
    this.at = at;
    this.contextual = contextual;
    this.skip = new Map();
    // Candidates not settled yet -> where to go on looking for their closer.
    this.resume = new Map();
    this.last = null;
    // From the last search before the text grew: from x, nothing before
    // `to` matches.
    this.clear = null;
  }

  Finder.prototype.read = function (t, s, restStart) {
    const r = this.at(t, s, restStart, this.resume.get(s));
    if (r.final) this.resume.delete(s);
    else if (r.resume !== undefined) this.resume.set(s, r.resume);
    return r;
  };

  // The text grew: a finder's settled answer with nothing unsure before it
  // is kept; otherwise what is known to hold no match (up to `end` when
  // nothing was found) is not looked through again from the same start.
  function grown(finder, end) {
    const last = finder.last;
    if (last && last.hit && last.hit.final && last.unsure > last.hit.start) {
      last.text = null;
      return;
    }
    finder.last = null;
    if (last) finder.clear = { x: last.x, to: Math.min(last.unsure, last.hit ? last.hit.start : end) };
  }

  // Whether a finder's last answer, found from an earlier start in the same
  // text, still answers for x.
  function answers(last, t, x) {
    return !!last && (last.text === t || last.text === null) && last.x <= x &&
      x <= Math.min(last.unsure, last.hit ? last.hit.start : Infinity);
  }

  Finder.prototype.grown = function (oldLength) {
    grown(this, oldLength - this.opener.length + 1);
  };

  Finder.prototype.next = function (t, from) {
    let s = t.indexOf(this.opener, from);
    while (s >= 0 && this.skip.has(s)) s = t.indexOf(this.opener, this.skip.get(s));
    return s;
  };

  // The first match at or after x, x being the start of the rest, and the
  // first place at or after x where appended text could change the answer.
  Finder.prototype.find = function (t, x) {
    const last = this.last;
    if (answers(last, t, x)) {
      last.text = t;
      // Nothing stands before the start of the rest, which can make a
      // candidate there match that did not in the middle of the text.
      if (this.contextual && x > last.x && !(last.hit && last.hit.start === x) && t.startsWith(this.opener, x)) {
        const r = this.read(t, x, true);
        if (r.valid) return { hit: { start: x, end: r.end, piece: r.piece, final: r.final }, unsure: r.final ? last.unsure : x };
        if (!r.final) return { hit: last.hit, unsure: x };
      }
      return last;
    }
    let unsure = Infinity;
    let hit = null;
    let run = -1;
    const endRun = (to) => {
      if (run >= 0 && to > run) this.skip.set(run, to);
      run = -1;
    };
    const clear = this.clear;
    let s = this.next(t, clear && clear.x === x ? Math.max(x, clear.to) : x);
    if (this.contextual && t.startsWith(this.opener, x)) s = x;
    while (s >= 0) {
      const r = this.read(t, s, s === x);
      if (r.final && !r.valid) {
        if (run < 0) run = s;
      } else {
        endRun(s);
      }
      if (r.valid) {
        hit = { start: s, end: r.end, piece: r.piece, final: r.final };
        if (!r.final) unsure = Math.min(unsure, s);
        break;
      }
      if (!r.final) {
        unsure = Math.min(unsure, s);
        if (r.stop) break;
      }
      // An open candidate found no closer before `resume`, and a closer
      // character is what every later candidate starts with.
      s = this.next(t, r.valid || r.final ? s + 1 : Math.max(s + 1, r.resume));
    }
    // A run that reached the end stops where an opener could still be
    // completed by appended text.
    if (s < 0) endRun(t.length - this.opener.length + 1);
    this.last = { text: t, x: x, hit: hit, unsure: unsure };
    return this.last;
  };

  // Maths without delimiters, found by the math renderer.
  function BareFinder() {
    this.words = { last: null };
    this.last = null;
    this.clear = null;
    // A stretch of the text known to hold no backslash; it stays true as
    // the text grows.
    this.none = null;
  }

  // Where the first backslash at or after x is (-1: none yet).
  BareFinder.prototype.backslash = function (t, x) {
    const none = this.none;
    const known = none !== null && none.from <= x && x <= none.to;
    const at = t.indexOf('\\', known ? none.to : x);
    this.none = { from: known ? none.from : x, to: at < 0 ? t.length : at };
    return at;
  };

  BareFinder.prototype.grown = function (oldLength) {
    grown(this, oldLength - 1);
  };

  BareFinder.prototype.find = function (t, x) {
    const last = this.last;
    // A command's word begins no earlier than the rest, so the answer for an
    // earlier start holds only where no word is cut by the new one.
    const cut = x > 0 && x < t.length && !isSpaceCode(t.charCodeAt(x - 1)) && !isSpaceCode(t.charCodeAt(x));
    if (answers(last, t, x) && (last.x === x || !cut)) {
      last.text = t;
      return last;
    }
    const T = tex();
    let hit = null;
    let unsure = Infinity;
    const clear = this.clear;
    const after = clear && clear.x === x ? Math.max(x, clear.to) : x;
    if (T && typeof T.bareFrom === 'function' && this.backslash(t, after) >= 0) {
      let found = null;
      try {
        found = T.bareFrom(t, x, this.words, after);
      } catch (e) {
        found = null;
      }
      if (found) {
        unsure = found.unsure;
        if (found.found && found.found.length > 0) {
          hit = { start: found.found.start, end: found.found.start + found.found.length, final: found.final,
            piece: { kind: 'math', source: found.found.source, displayed: !!found.found.displayed, raw: found.found.source } };
        }
      }
    }
    this.last = { text: t, x: x, hit: hit, unsure: unsure };
    return this.last;
  };

  const WORD_OR_STAR = /[\p{L}\p{N}_*]/u;
  const WORD = /[\p{L}\p{N}_]/u;

  // In order: on a tie the earlier finder wins. Code comes first so markup
  // inside code stays literal; maths before emphasis so "$a_1 * b^2$" stays
  // one formula.
  function finders() {
    return [
      new Finder('`', codeAt, false),
      new Finder('\\(', pairAt('\\)', false), false),
      new Finder('\\[', pairAt('\\]', true), false),
      new Finder('$$', doubledDollarAt, false),
      new Finder('$', dollarAt, false),
      new BareFinder(),
      new Finder('**', doubledAt('*', 'strong'), false),
      new Finder('__', doubledAt('_', 'strong'), false),
      new Finder('*', emphasisAt('*', WORD_OR_STAR), true),
      new Finder('_', emphasisAt('_', WORD), true),
      new Finder('~~', doubledAt('~', 'del'), false),
    ];
  }

  // An inline text split into steps: each step is the text from `x` up to
  // the mark found there (or to the end), then the mark. A step is settled
  // when no text appended later could change it.
  function Split(text) {
    this.text = text;
    this.finders = finders();
    this.steps = [];
    this.unsettled = 0;
    this.carryOn(0);
  }

  Split.prototype.decide = function (x) {
    let best = null;
    let unsure = Infinity;
    for (let f = 0; f < this.finders.length; f += 1) {
      const found = this.finders[f].find(this.text, x);
      if (found.unsure < unsure) unsure = found.unsure;
      if (found.hit && (!best || found.hit.start < best.start)) best = { start: found.hit.start, end: found.hit.end, piece: found.hit.piece, final: found.hit.final, finder: f };
      if (best && best.start === x) break;
    }
    return { x: x, best: best, settled: !!best && best.final && unsure > best.start };
  };

  // Splits from step `k` to the end of the text.
  Split.prototype.carryOn = function (k) {
    this.steps.length = k;
    this.unsettled = Math.min(this.unsettled, k);
    let x = k === 0 ? 0 : this.steps[k - 1].best.end;
    while (x < this.text.length) {
      const step = this.decide(x);
      this.steps.push(step);
      if (!step.best) break;
      x = step.best.end;
    }
    while (this.unsettled < this.steps.length && this.steps[this.unsettled].settled) this.unsettled += 1;
  };

  function sameStep(a, b) {
    if (!a.best || !b.best) return !a.best && !b.best;
    return a.best.start === b.best.start && a.best.end === b.best.end && a.best.finder === b.best.finder;
  }

  // Takes a longer text that begins with the current one. Answers the first
  // step whose mark changed (steps.length when only the text after the last
  // mark grew or new steps were added at the end).
  Split.prototype.grow = function (text) {
    const oldLength = this.text.length;
    this.text = text;
    for (const finder of this.finders) finder.grown(oldLength);
    const steps = this.steps;
    for (let k = this.unsettled; k < steps.length; k += 1) {
      if (steps[k].settled) continue;
      const again = this.decide(steps[k].x);
      if (!sameStep(steps[k], again)) {
        this.carryOn(k);
        return k;
      }
      steps[k] = again;
    }
    const changed = steps.length;
    if (changed === 0 || steps[changed - 1].best) this.carryOn(changed);
    else while (this.unsettled < steps.length && steps[this.unsettled].settled) this.unsettled += 1;
    return changed;
  };

  Split.prototype.pieces = function () {
    const pieces = [];
    for (const step of this.steps) {
      const end = step.best ? step.best.start : this.text.length;
      if (end > step.x) pieces.push({ kind: 'text', text: this.text.slice(step.x, end) });
      if (step.best) pieces.push(step.best.piece);
    }
    return pieces;
  };

  function split(text) {
    return new Split(String(text == null ? '' : text)).pieces();
  }

  // Links become their label and address as text: "[label](url)". Read by
  // hand: the pattern's open-ended label backtracks over long runs of "[".
  function flattenLinks(text) {
    if (text.indexOf('](') < 0) return text;
    let out = '';
    let done = 0;
    let close = -1;
    let end = -1;
    for (let open = text.indexOf('['); open >= 0; open = text.indexOf('[', open + 1)) {
      if (close <= open) {
        close = text.indexOf(']', open + 1);
        if (close < 0) break;
        end = close + 2;
        while (end < text.length && text[end] !== ')' && !isSpaceCode(text.charCodeAt(end))) end += 1;
      }
      if (text[close + 1] !== '(' || end === close + 2 || text[end] !== ')') continue;
      const label = text.slice(open + 1, close);
      const url = text.slice(close + 2, end);
      out += text.slice(done, open) + (label === '' || label === url ? url : label + ' (' + url + ')');
      done = end + 1;
      open = end;
      close = -1;
    }
    return done === 0 ? text : out + text.slice(done);
  }

  // A formula node; `previous` is what an earlier call gave for the same
  // formula still being written, which the math renderer redraws in place.
  function mathNode(doc, piece, previous) {
    const inner = previous && piece.displayed ? previous.firstChild : previous;
    const t = tex();
    let node = null;
    if (t) {
      try {
        node = t.node(piece.source, piece.displayed, inner || null);
      } catch (e) {
        node = null;
      }
    }
    if (!node) node = doc.createTextNode(t ? piece.source : piece.raw);
    if (!piece.displayed) return node;
    if (previous && node === inner) return previous;
    const wrap = doc.createElement('span');
    wrap.className = 'math-block';
    wrap.appendChild(node);
    return wrap;
  }

  function pieceNode(doc, piece) {
    if (piece.kind === 'code') {
      const code = doc.createElement('code');
      code.textContent = piece.text;
      return code;
    }
    if (piece.kind === 'math') return mathNode(doc, piece, null);
    // A mark that changes is drawn anew, never grown in place, so what its
    // element was drawn from is not kept.
    const el = doc.createElement(piece.kind);
    drawAll(el, new Split(piece.text));
    return el;
  }

  // The nodes of step k: the text before its mark, then the mark. `before`
  // is what the same step drew last time, reused where it still fits.
  function drawStep(doc, split, k, before) {
    const step = split.steps[k];
    const end = step.best ? step.best.start : split.text.length;
    let text = null;
    if (end > step.x) {
      const value = flattenLinks(split.text.slice(step.x, end));
      text = before && before.text ? before.text : doc.createTextNode(value);
      if (text.data !== value) text.data = value;
    }
    let mark = null;
    if (step.best) {
      const was = before && before.step.best;
      const piece = step.best.piece;
      if (was && sameStep(before.step, step)) mark = before.mark;
      else if (was && was.piece.kind === 'math' && piece.kind === 'math' && was.piece.displayed === piece.displayed) mark = mathNode(doc, piece, before.mark);
      else mark = pieceNode(doc, piece);
    }
    return { step: step, text: text, mark: mark };
  }

  // Draws every step of `split` into the empty `parent`; answers the steps
  // drawn.
  function drawAll(parent, split) {
    const drawn = [];
    for (let k = 0; k < split.steps.length; k += 1) drawn.push(drawStep(parent.ownerDocument, split, k, null));
    for (const node of nodesOf(drawn, 0)) parent.appendChild(node);
    return drawn;
  }

  function nodesOf(drawn, from) {
    const out = [];
    for (let k = from; k < drawn.length; k += 1) {
      if (drawn[k].text) out.push(drawn[k].text);
      if (drawn[k].mark) out.push(drawn[k].mark);
    }
    return out;
  }

  // Whether `parent` still holds what was last drawn into it (its ends are
  // enough: nothing else edits these elements, and a page that replaced them
  // replaced the ends too).
  function stillHolds(parent, record) {
    return parent.firstChild === record.first && parent.lastChild === record.last;
  }

  function remember(parent, split, drawn) {
    const first = drawn.length ? drawn[0].text || drawn[0].mark : null;
    const end = drawn[drawn.length - 1];
    const last = end ? end.mark || end.text : null;
    built.set(parent, { split: split, drawn: drawn, first: first, last: last });
  }

  // Fills `parent` with the inline rendering of `text`. When the parent holds
  // what an earlier call drew from the start of this text, only the steps
  // from the first one that changed are redrawn. Answers the marks drawn or
  // redrawn, for fitting their formulas.
  function inline(parent, text) {
    const doc = parent.ownerDocument;
    const record = built.get(parent);
    if (record && record.split && stillHolds(parent, record) && text.startsWith(record.split.text)) {
      if (text === record.split.text) return [];
      const split = record.split;
      const count = record.drawn.length;
      const lastHadMark = count > 0 && !!record.drawn[count - 1].step.best;
      let from = split.grow(text);
      // Nothing changed but the text after the last mark: that step redraws.
      if (from === count && count > 0 && !lastHadMark) from -= 1;
      const drawn = record.drawn;
      const before = drawn.splice(from);
      const marks = [];
      for (let k = from; k < split.steps.length; k += 1) {
        drawn.push(drawStep(doc, split, k, before[k - from]));
        if (drawn[k].mark) marks.push(drawn[k].mark);
      }
      // Nodes kept in place stay; the rest of the old ones go and the rest
      // of the new ones follow.
      const was = nodesOf(before, 0);
      const now = nodesOf(drawn, from);
      let same = 0;
      while (same < was.length && same < now.length && was[same] === now[same]) same += 1;
      for (let j = was.length - 1; j >= same; j -= 1) if (was[j].parentNode === parent) parent.removeChild(was[j]);
      for (let j = same; j < now.length; j += 1) parent.appendChild(now[j]);
      remember(parent, split, drawn);
      return marks;
    }
    while (parent.firstChild) parent.removeChild(parent.firstChild);
    const split = new Split(text);
    const drawn = drawAll(parent, split);
    remember(parent, split, drawn);
    return nodesOf(drawn, 0);
  }

  function plain(text) {
    const t = tex();
    return split(String(text == null ? '' : text)).map(function (piece) {
      if (piece.kind === 'text') return flattenLinks(piece.text);
      if (piece.kind === 'code') return piece.text;
      if (piece.kind === 'math') {
        if (!t) return piece.source;
        try {
          return t.text(piece.source).trim();
        } catch (e) {
          return piece.source;
        }
      }
      return plain(piece.text);
    }).join('');
  }

  // ---- icons ----------------------------------------------------------------

  function svg(doc, tag, attrs) {
    const el = doc.createElementNS(SVG, tag);
    for (const key of Object.keys(attrs)) el.setAttribute(key, String(attrs[key]));
    return el;
  }

  function icon(parts) {
    const doc = root.document;
    const el = svg(doc, 'svg', {
      viewBox: '0 0 16 16', width: 13, height: 13, fill: 'none', stroke: 'currentColor',
      'stroke-width': 1.5, 'stroke-linecap': 'round', 'stroke-linejoin': 'round',
      'aria-hidden': 'true', focusable: 'false',
    });
    for (const part of parts) el.appendChild(svg(doc, part[0], part[1]));
    return el;
  }

  function sheetsIcon() {
    return icon([['rect', { x: 5.5, y: 5.5, width: 8, height: 8, rx: 1.5 }], ['path', { d: 'M10.5 3.5v-1h-8v8h1' }]]);
  }
  function tickIcon() {
    return icon([['path', { d: 'M3 8.5l3.5 3.5L13 5' }]]);
  }
  function pictureIcon() {
    return icon([
      ['rect', { x: 2, y: 3, width: 12, height: 10, rx: 1.5 }],
      ['path', { d: 'M2.5 11.5l3.5-3.5 2.5 2.5 1.5-1.5 3.5 3.5' }],
      ['circle', { cx: 10.5, cy: 6.5, r: 1 }],
    ]);
  }

  // ---- code blocks ----------------------------------------------------------

  // Each copy button's block: the source it copies (which grows while the
  // answer streams) and what the button shows.
  const copying = new WeakMap();

  function label(button, text) {
    button.setAttribute('aria-label', text);
    button.title = text;
  }

  function paintCopy(button) {
    const state = copying.get(button);
    const source = state.source;
    const until = copiedUntil.get(source);
    const now = Date.now();
    while (button.firstChild) button.removeChild(button.firstChild);
    if (until && until > now) {
      state.shows = 'tick';
      button.appendChild(tickIcon());
      button.classList.add('is-copied');
      label(button, 'Copied');
      root.setTimeout(function () {
        if (copiedUntil.get(source) === until) copiedUntil.delete(source);
        if (button.isConnected) paintCopy(button);
      }, until - now);
      return;
    }
    if (until) copiedUntil.delete(source);
    state.shows = 'rest';
    button.appendChild(sheetsIcon());
    button.classList.remove('is-copied');
    label(button, 'Copy code');
  }

  function copyFailed(button, code) {
    try {
      const selection = code.ownerDocument.getSelection();
      if (selection) selection.selectAllChildren(code);
    } catch (e) {
      // Nothing more to offer than the hint below.
    }
    copying.get(button).shows = 'failed';
    while (button.firstChild) button.removeChild(button.firstChild);
    button.textContent = 'Ctrl+C';
    button.classList.remove('is-copied');
    label(button, 'Could not reach the clipboard. Press Ctrl+C.');
  }

  function copyCode(button, code) {
    const source = copying.get(button).source;
    const clipboard = root.navigator && root.navigator.clipboard;
    let pending;
    try {
      pending = clipboard && clipboard.writeText ? Promise.resolve(clipboard.writeText(source)) : Promise.reject(new Error('no clipboard'));
    } catch (e) {
      pending = Promise.reject(e);
    }
    return pending.then(function () {
      copiedUntil.set(source, Date.now() + COPIED_MS);
      paintCopy(button);
    }, function () {
      copyFailed(button, code);
    });
  }

  function colour(code, source, language) {
    const h = highlighter();
    if (h) {
      try {
        h.into(code, source, language);
        return;
      } catch (e) {
        // Shown uncoloured below.
      }
    }
    code.textContent = source;
  }

  function codeBlock(doc, language, source) {
    const wrap = doc.createElement('div');
    wrap.className = 'codeblock';
    const pre = doc.createElement('pre');
    const code = doc.createElement('code');
    if (language) code.className = 'lang-' + language.replace(/[^A-Za-z0-9_-]/g, '');
    colour(code, source, language);
    pre.appendChild(code);
    wrap.appendChild(pre);
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'copy';
    copying.set(button, { source: source, shows: null });
    paintCopy(button);
    button.addEventListener('click', function () {
      copyCode(button, code);
    });
    wrap.appendChild(button);
    return wrap;
  }

  // The same block with more source: the code is coloured on from where it
  // was, and the button repainted only when it should now show otherwise.
  function growCode(wrap, language, source) {
    const code = wrap.firstChild && wrap.firstChild.firstChild;
    const button = wrap.lastChild;
    const state = button && copying.get(button);
    if (!code || !state) return false;
    colour(code, source, language);
    state.source = source;
    const until = copiedUntil.get(source);
    if (state.shows !== (until && until > Date.now() ? 'tick' : 'rest')) paintCopy(button);
    return true;
  }

  // ---- building -------------------------------------------------------------

  // The display block of a formula; with `div`, the block on screen for an
  // earlier state of the same formula, whose formula is redrawn in place.
  function mathBlock(doc, source, div) {
    const t = tex();
    const previous = div ? div.firstChild : null;
    let node = null;
    if (t) {
      try {
        node = t.node(source, true, previous);
      } catch (e) {
        node = null;
      }
    }
    if (!node) node = doc.createTextNode(source.trim());
    if (!div) {
      div = doc.createElement('div');
      div.className = 'math-block';
    }
    if (node !== previous) div.replaceChildren(node);
    return div;
  }

  function listItem(doc, text) {
    const li = doc.createElement('li');
    inline(li, text);
    return li;
  }

  function buildBlock(doc, b, depth) {
    switch (b.kind) {
      case 'code': return codeBlock(doc, b.language, b.source);
      case 'math': return mathBlock(doc, b.source, null);
      case 'heading': {
        const h = doc.createElement('h' + b.level);
        inline(h, b.text);
        return h;
      }
      case 'rule': return doc.createElement('hr');
      case 'quote': {
        const quote = doc.createElement('blockquote');
        renderBlocks(quote, b.text, depth + 1);
        return quote;
      }
      case 'list': {
        const list = doc.createElement(b.ordered ? 'ol' : 'ul');
        b.parts = b.items.map(function (text) {
          return list.appendChild(listItem(doc, text));
        });
        return list;
      }
      default: {
        const p = doc.createElement('p');
        inline(p, b.text);
        return p;
      }
    }
  }

  // Brings `node`, built for `was`, up to `b`, a later reading of the same
  // block. Answers the elements to fit again, or null when the block has to
  // be built anew instead.
  function growBlock(doc, node, was, b, depth) {
    if (was.kind !== b.kind) return null;
    switch (b.kind) {
      case 'code': return was.language === b.language && growCode(node, b.language, b.source) ? [] : null;
      case 'math': return [mathBlock(doc, b.source, node)];
      case 'heading': return was.level === b.level ? inline(node, b.text) : null;
      case 'para': return inline(node, b.text);
      case 'quote': return renderBlocks(node, b.text, depth + 1);
      case 'list': {
        const items = was.parts;
        if (was.ordered !== b.ordered || !items || node.lastChild !== (items[items.length - 1] || null)) return null;
        let same = 0;
        while (same < items.length && same < b.items.length && was.items[same] === b.items[same]) same += 1;
        const redrawn = [];
        // The first item that differs is redrawn in place (it is usually the
        // one still growing); the ones after it are built again.
        for (let i = items.length - 1; i >= same; i -= 1) {
          if (i === same && i < b.items.length) redrawn.push.apply(redrawn, inline(items[i], b.items[i]));
          else node.removeChild(items[i]);
        }
        items.length = Math.min(items.length, same + 1, b.items.length);
        b.parts = items;
        for (let i = b.parts.length; i < b.items.length; i += 1) {
          const li = node.appendChild(listItem(doc, b.items[i]));
          b.parts.push(li);
          redrawn.push(li);
        }
        return redrawn;
      }
      default: return null;
    }
  }

  function fitMaths(el) {
    const t = tex();
    if (!t || !t.fit || el.nodeType !== 1) return;
    try {
      t.fit(el);
    } catch (e) {
      // A formula left unfitted is still readable.
    }
  }

  function watch(target) {
    for (const el of Array.from(watched.keys())) {
      if (!el.isConnected) {
        watched.delete(el);
        if (observer) observer.unobserve(el);
      }
    }
    if (watched.has(target)) return;
    const Observer = root.ResizeObserver;
    watched.set(target, Math.round(target.getBoundingClientRect ? target.getBoundingClientRect().width : 0));
    if (typeof Observer !== 'function') return;
    if (!observer) {
      observer = new Observer(function (entries) {
        for (const entry of entries) {
          const width = Math.round(entry.contentRect.width);
          if (!watched.has(entry.target) || watched.get(entry.target) === width) continue;
          watched.set(entry.target, width);
          fitMaths(entry.target);
        }
      });
    }
    observer.observe(target);
  }

  // The blocks built into `target` last time, if it still holds exactly them.
  function previous(target) {
    const record = built.get(target);
    if (!record || !record.blocks) return null;
    let child = target.firstChild;
    for (const b of record.blocks) {
      if (child !== b.node) return null;
      child = child.nextSibling;
    }
    return child === null ? record : null;
  }

  // Renders `text` as blocks into `target`. A text that continues the one
  // rendered last time is read again only from its first unsettled block;
  // any other text is read whole. Either way a block keeps its element when
  // its source did not change, and a block that grew is redrawn in place.
  // Answers the elements whose formulas need fitting.
  function renderBlocks(target, text, depth) {
    const doc = target.ownerDocument;
    let record = previous(target);
    if (record && record.lines.text === text) return [];
    let keep = 0;
    let from = { line: 0, text: null };
    const old = record ? record.blocks : [];
    if (record && text.startsWith(record.lines.text)) {
      const lastLine = record.lines.list.length - 1;
      record.lines.extend(text);
      while (keep < old.length && old[keep].last < lastLine) keep += 1;
      if (keep < old.length) from = old[keep].start;
      else if (keep > 0) from = old[keep - 1].next;
    } else {
      if (!record) while (target.firstChild) target.removeChild(target.firstChild);
      record = { lines: new Lines(text), blocks: null };
    }
    const blocks = old.slice(0, keep);
    const fit = [];
    for (const b of readBlocks(record.lines, from, depth)) {
      const was = old[blocks.length];
      if (was && sameBlock(was, b)) {
        b.node = was.node;
        b.parts = was.parts;
      } else {
        const grown = was ? growBlock(doc, was.node, was, b, depth) : null;
        if (grown) {
          b.node = was.node;
          fit.push.apply(fit, grown);
        } else {
          b.node = buildBlock(doc, b, depth);
          if (was) target.replaceChild(b.node, was.node);
          else target.appendChild(b.node);
          fit.push(b.node);
        }
      }
      blocks.push(b);
    }
    for (let j = old.length - 1; j >= blocks.length; j -= 1) target.removeChild(old[j].node);
    record.blocks = blocks;
    built.set(target, record);
    return fit;
  }

  // Replaces the target's content with the rendered text, fits the formulas
  // of what changed and watches the target's width.
  function render(target, text) {
    for (const el of renderBlocks(target, String(text == null ? '' : text), 0)) fitMaths(el);
    watch(target);
  }

  const Markdown = {
    render: render,
    plain: plain,
    sheetsIcon: sheetsIcon,
    tickIcon: tickIcon,
    pictureIcon: pictureIcon,
    split: split,
    COPIED_MS: COPIED_MS,
  };
  root.Markdown = Markdown;
  if (typeof module !== 'undefined' && module.exports) module.exports = Markdown;
})(typeof window !== 'undefined' ? window : globalThis);
