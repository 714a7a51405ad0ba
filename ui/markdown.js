// Answer markdown into page elements. Answers are model output read off the
// user's screen, so nothing here builds markup from strings: every element is
// created one by one and every piece of text goes in as a text node; links
// stay text. It is handed the whole answer again on every streamed delta, so
// every half-written state degrades to readable text.
(function (root) {
  'use strict';

  const COPIED_MS = 1400;
  const SVG = 'http://www.w3.org/2000/svg';

  const FENCE = /^\s*```/;
  const FENCE_OPEN = /^\s*```\s*([^`]*?)\s*$/;
  const FENCE_CLOSE = /^\s*```\s*$/;
  const DISPLAY_MATH = /^(\s*)(\$\$|\\\[|\\begin\{([A-Za-z]+\*?)\})/;
  const BRACKETED = /^\s*\[\s*(.*\\[A-Za-z]{2,}.*?)\s*\]\s*$/;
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
  const built = new WeakMap();

  function tex() {
    return root.TeX || null;
  }
  function highlighter() {
    return root.BorvixHighlight || null;
  }

  function bracketedMath(line) {
    const m = BRACKETED.exec(line);
    if (!m || !tex()) return null;
    try {
      return tex().bare(m[1]) ? m[1] : null;
    } catch (e) {
      return null;
    }
  }

  function startsBlock(line) {
    return FENCE.test(line) || DISPLAY_MATH.test(line) || HEADING.test(line) || RULE.test(line) ||
      QUOTE.test(line) || BULLET.test(line) || NUMBERED.test(line) || bracketedMath(line) !== null;
  }

  // ---- blocks ---------------------------------------------------------------

  function block(kind, data, keyParts) {
    data.kind = kind;
    data.key = kind + '\u0001' + keyParts.join('\u0001');
    return data;
  }

  function parseBlocks(lines) {
    const blocks = [];
    let i = 0;
    while (i < lines.length) {
      const line = lines[i];
      const fence = FENCE_OPEN.exec(line);
      if (fence) {
        // Any info string opens a fence ("c++", "objective-c"); the language
        // is its first word.
        const language = fence[1].split(/\s+/)[0] || '';
        const body = [];
        i += 1;
        while (i < lines.length && !FENCE_CLOSE.test(lines[i])) body.push(lines[i++]);
        i += 1;
        const text = body.join('\n');
        if (MATH_LANGUAGES.has(language.toLowerCase())) blocks.push(block('math', { source: text }, [text]));
        else blocks.push(block('code', { language: language, source: text }, [language, text]));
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
          const at = rest.indexOf(closer);
          if (at >= 0) {
            parts.push(prefix + rest.slice(0, at) + (keepOpener ? closer : ''));
            after = rest.slice(at + closer.length);
            break;
          }
          parts.push(prefix + rest);
          prefix = '';
          j += 1;
          if (j >= lines.length) break;
          rest = lines[j];
        }
        const source = parts.join('\n');
        blocks.push(block('math', { source: source }, [source]));
        // Text after the closer on its line is read on as a line of its own.
        if (after !== null && !BLANK.test(after)) {
          lines[j] = after;
          i = j;
        } else {
          i = j + 1;
        }
        continue;
      }
      const bracketed = bracketedMath(line);
      if (bracketed !== null) {
        blocks.push(block('math', { source: bracketed }, [bracketed]));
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
        blocks.push(block('heading', { level: level, text: text }, [level, text]));
        i += 1;
        continue;
      }
      if (RULE.test(line)) {
        blocks.push(block('rule', {}, []));
        i += 1;
        continue;
      }
      if (QUOTE.test(line)) {
        const inner = [];
        while (i < lines.length && QUOTE.test(lines[i])) inner.push(lines[i++].replace(QUOTE, ''));
        blocks.push(block('quote', { lines: inner }, inner));
        continue;
      }
      const bullet = BULLET.test(line);
      if (bullet || NUMBERED.test(line)) {
        const marker = bullet ? BULLET : NUMBERED;
        const items = [];
        while (i < lines.length && marker.test(lines[i])) {
          let text = lines[i].replace(marker, '').trim();
          i += 1;
          while (i < lines.length && !BLANK.test(lines[i]) && !startsBlock(lines[i])) {
            text += ' ' + lines[i].trim();
            i += 1;
          }
          items.push(text);
        }
        blocks.push(block('list', { ordered: !bullet, items: items }, [bullet ? 'u' : 'o'].concat(items)));
        continue;
      }
      // A paragraph. Its first line is always taken, so a line that looks
      // like a block start but no rule claimed still shows its text.
      const taken = [line.trim()];
      i += 1;
      while (i < lines.length && !BLANK.test(lines[i]) && !startsBlock(lines[i])) taken.push(lines[i++].trim());
      const text = taken.join(' ');
      blocks.push(block('para', { text: text }, [text]));
    }
    return blocks;
  }

  // ---- inline ---------------------------------------------------------------

  const WORD = /[\p{L}\p{N}_]/u;

  function looksLikeMath(content) {
    return /[\\^_]/.test(content) ||
      /^[A-Za-z]$/.test(content) ||
      /(?:^|[^A-Za-z])[A-Za-z]\s*\(/.test(content) ||
      /[A-Za-z0-9)]\s*[=+*/<>-]\s*[-+]?\s*[A-Za-z0-9(.]/.test(content);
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

  function earlier(best, candidate) {
    return candidate && (!best || candidate.index < best.index) ? candidate : best;
  }

  function findDelimitedMath(rest) {
    let best = null;
    const pairs = [['\\(', '\\)', false], ['\\[', '\\]', true]];
    for (const pair of pairs) {
      const open = rest.indexOf(pair[0]);
      if (open < 0) continue;
      const close = rest.indexOf(pair[1], open + 2);
      if (close < 0) continue;
      best = earlier(best, { index: open, length: close + 2 - open, piece: { kind: 'math', source: rest.slice(open + 2, close), displayed: pair[2], raw: rest.slice(open, close + 2) } });
    }
    const doubled = /\$\$([^$\n]+)\$\$/.exec(rest);
    if (doubled) {
      best = earlier(best, { index: doubled.index, length: doubled[0].length, piece: { kind: 'math', source: doubled[1], displayed: true, raw: doubled[0] } });
    }
    const single = /\$([^$\n]+)\$(?!\d)/g;
    let from = 0;
    for (;;) {
      single.lastIndex = from;
      const m = single.exec(rest);
      if (!m) break;
      if (dollarIsMath(m[1])) {
        best = earlier(best, { index: m.index, length: m[0].length, piece: { kind: 'math', source: m[1], displayed: false, raw: m[0] } });
        break;
      }
      // One price early in a sentence must not hide a real formula later.
      from = m.index + 1;
    }
    return best;
  }

  function findBareMath(rest) {
    const t = tex();
    if (!t || rest.indexOf('\\') < 0) return null;
    let found;
    try {
      found = t.bare(rest);
    } catch (e) {
      return null;
    }
    if (!found || found.length <= 0) return null;
    return { index: found.start, length: found.length, piece: { kind: 'math', source: found.source, displayed: !!found.displayed, raw: found.source } };
  }

  function findPattern(rest, re, kind) {
    const m = re.exec(rest);
    if (!m) return null;
    return { index: m.index, length: m[0].length, piece: { kind: kind, text: m[1] } };
  }

  const PATTERNS = [
    function (rest) { return findPattern(rest, /`([^`]+)`/, 'code'); },
    findDelimitedMath,
    findBareMath,
    function (rest) { return findPattern(rest, /\*\*([^*]+)\*\*/, 'strong'); },
    function (rest) { return findPattern(rest, /__([^_]+)__/, 'strong'); },
    function (rest) { return findPattern(rest, /(?<![\p{L}\p{N}_*])\*([^*\n]+)\*(?![\p{L}\p{N}_*])/u, 'em'); },
    function (rest) { return findPattern(rest, /(?<![\p{L}\p{N}_])_([^_\n]+)_(?![\p{L}\p{N}_])/u, 'em'); },
    function (rest) { return findPattern(rest, /~~([^~]+)~~/, 'del'); },
  ];

  function split(text) {
    const pieces = [];
    let rest = text;
    while (rest.length > 0) {
      let best = null;
      for (const pattern of PATTERNS) {
        const candidate = pattern(rest);
        if (candidate && candidate.length > 0 && (!best || candidate.index < best.index)) best = candidate;
        if (best && best.index === 0) break;
      }
      if (!best) {
        pieces.push({ kind: 'text', text: rest });
        break;
      }
      if (best.index > 0) pieces.push({ kind: 'text', text: rest.slice(0, best.index) });
      pieces.push(best.piece);
      rest = rest.slice(best.index + best.length);
    }
    return pieces;
  }

  function flattenLinks(text) {
    return text.replace(/\[([^\]]*)\]\(([^\s)]+)\)/g, function (all, label, url) {
      return label === '' || label === url ? url : label + ' (' + url + ')';
    });
  }

  function mathNode(doc, piece) {
    const t = tex();
    let node;
    if (t) {
      try {
        node = t.node(piece.source, piece.displayed);
      } catch (e) {
        node = null;
      }
    }
    if (!node) node = doc.createTextNode(t ? piece.source : piece.raw);
    if (!piece.displayed) return node;
    const wrap = doc.createElement('span');
    wrap.className = 'math-block';
    wrap.appendChild(node);
    return wrap;
  }

  function inline(parent, text) {
    const doc = parent.ownerDocument;
    for (const piece of split(text)) {
      if (piece.kind === 'text') {
        parent.appendChild(doc.createTextNode(flattenLinks(piece.text)));
      } else if (piece.kind === 'code') {
        const code = doc.createElement('code');
        code.textContent = piece.text;
        parent.appendChild(code);
      } else if (piece.kind === 'math') {
        parent.appendChild(mathNode(doc, piece));
      } else {
        const el = doc.createElement(piece.kind);
        inline(el, piece.text);
        parent.appendChild(el);
      }
    }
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

  function label(button, text) {
    button.setAttribute('aria-label', text);
    button.title = text;
  }

  function paintCopy(button, source) {
    while (button.firstChild) button.removeChild(button.firstChild);
    const until = copiedUntil.get(source);
    const now = Date.now();
    if (until && until > now) {
      button.appendChild(tickIcon());
      button.classList.add('is-copied');
      label(button, 'Copied');
      root.setTimeout(function () {
        if (copiedUntil.get(source) === until) copiedUntil.delete(source);
        if (button.isConnected) paintCopy(button, source);
      }, until - now);
      return;
    }
    if (until) copiedUntil.delete(source);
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
    while (button.firstChild) button.removeChild(button.firstChild);
    button.textContent = 'Ctrl+C';
    button.classList.remove('is-copied');
    label(button, 'Could not reach the clipboard. Press Ctrl+C.');
  }

  function copyCode(button, code, source) {
    const clipboard = root.navigator && root.navigator.clipboard;
    let pending;
    try {
      pending = clipboard && clipboard.writeText ? Promise.resolve(clipboard.writeText(source)) : Promise.reject(new Error('no clipboard'));
    } catch (e) {
      pending = Promise.reject(e);
    }
    return pending.then(function () {
      copiedUntil.set(source, Date.now() + COPIED_MS);
      paintCopy(button, source);
    }, function () {
      copyFailed(button, code);
    });
  }

  function codeBlock(doc, language, source) {
    const wrap = doc.createElement('div');
    wrap.className = 'codeblock';
    const pre = doc.createElement('pre');
    const code = doc.createElement('code');
    if (language) code.className = 'lang-' + language.replace(/[^A-Za-z0-9_-]/g, '');
    const h = highlighter();
    let coloured = false;
    if (h) {
      try {
        h.into(code, source, language);
        coloured = true;
      } catch (e) {
        coloured = false;
      }
    }
    if (!coloured) code.textContent = source;
    pre.appendChild(code);
    wrap.appendChild(pre);
    const button = doc.createElement('button');
    button.type = 'button';
    button.className = 'copy';
    paintCopy(button, source);
    button.addEventListener('click', function () {
      copyCode(button, code, source);
    });
    wrap.appendChild(button);
    return wrap;
  }

  // ---- building -------------------------------------------------------------

  function buildBlock(doc, b) {
    switch (b.kind) {
      case 'code': return codeBlock(doc, b.language, b.source);
      case 'math': {
        const div = doc.createElement('div');
        div.className = 'math-block';
        const t = tex();
        let node = null;
        if (t) {
          try {
            node = t.node(b.source, true);
          } catch (e) {
            node = null;
          }
        }
        div.appendChild(node || doc.createTextNode(b.source.trim()));
        return div;
      }
      case 'heading': {
        const h = doc.createElement('h' + b.level);
        inline(h, b.text);
        return h;
      }
      case 'rule': return doc.createElement('hr');
      case 'quote': {
        const quote = doc.createElement('blockquote');
        for (const inner of parseBlocks(b.lines.slice())) quote.appendChild(buildBlock(doc, inner));
        return quote;
      }
      case 'list': {
        const list = doc.createElement(b.ordered ? 'ol' : 'ul');
        for (const text of b.items) {
          const li = doc.createElement('li');
          inline(li, text);
          list.appendChild(li);
        }
        return list;
      }
      default: {
        const p = doc.createElement('p');
        inline(p, b.text);
        return p;
      }
    }
  }

  function fitMaths(el) {
    const t = tex();
    if (!t || !t.fit) return;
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

  // The blocks built last time, if the target still holds exactly them.
  function previous(target) {
    const record = built.get(target);
    if (!record) return null;
    let child = target.firstChild;
    for (const node of record.nodes) {
      if (child !== node) return null;
      child = child.nextSibling;
    }
    return child === null ? record : null;
  }

  // Replaces the target's content with the rendered text. Blocks whose source
  // did not change keep their elements, so a growing answer costs only the
  // blocks at its end.
  function render(target, text) {
    const doc = target.ownerDocument;
    const blocks = parseBlocks(String(text == null ? '' : text).split('\n'));
    const before = previous(target);
    let same = 0;
    if (before) {
      while (same < blocks.length && same < before.keys.length && before.keys[same] === blocks[same].key) same += 1;
      for (let i = before.nodes.length - 1; i >= same; i -= 1) target.removeChild(before.nodes[i]);
    } else {
      while (target.firstChild) target.removeChild(target.firstChild);
    }
    const nodes = before ? before.nodes.slice(0, same) : [];
    const fresh = [];
    for (let i = same; i < blocks.length; i += 1) {
      const el = buildBlock(doc, blocks[i]);
      target.appendChild(el);
      nodes.push(el);
      fresh.push(el);
    }
    built.set(target, { keys: blocks.map(function (b) { return b.key; }), nodes: nodes });
    for (const el of fresh) {
      if (el.querySelector && el.querySelector('.math-root')) fitMaths(el);
    }
    watch(target);
  }

  const Markdown = {
    render: render,
    plain: plain,
    sheetsIcon: sheetsIcon,
    tickIcon: tickIcon,
    pictureIcon: pictureIcon,
    parseBlocks: parseBlocks,
    split: split,
    COPIED_MS: COPIED_MS,
  };
  root.Markdown = Markdown;
  if (typeof module !== 'undefined' && module.exports) module.exports = Markdown;
})(typeof window !== 'undefined' ? window : globalThis);
