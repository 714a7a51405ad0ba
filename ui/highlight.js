// Code colouring for answer code blocks: a one-pass lexer with a small table
// per language. It runs on every streamed delta over half-arrived code, so
// unterminated strings and comments simply run on, and nothing here throws.
(function (root) {
  'use strict';

  function words(text) {
    return new Set(text.split(/\s+/).filter(Boolean));
  }

  function quote(open, close, escape, stopsAtNewline) {
    return { open: open, close: close, escape: escape || null, stopsAtNewline: !!stopsAtNewline };
  }

  const PY_QUOTES = [
    quote('"""', '"""', '\\', false),
    quote("'''", "'''", '\\', false),
    quote('"', '"', '\\', true),
    quote("'", "'", '\\', true),
  ];
  const C_QUOTES = [quote('"', '"', '\\', true), quote("'", "'", '\\', true)];
  const JS_QUOTES = [quote('`', '`', '\\', false)].concat(C_QUOTES);

  const LANGUAGES = {
    python: {
      aliases: ['py', 'python3', 'py3'],
      line: ['#'],
      block: null,
      quotes: PY_QUOTES,
      keywords: words('and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield'),
      constants: words('True False None self cls __name__ __main__'),
      caseInsensitive: false,
    },
    javascript: {
      aliases: ['js', 'jsx', 'mjs', 'cjs', 'typescript', 'ts', 'tsx'],
      line: ['//'],
      block: ['/*', '*/'],
      quotes: JS_QUOTES,
      keywords: words('async await break case catch class const continue default delete do else export extends finally for from function if import in instanceof interface let new of return static switch throw try type typeof var void while yield'),
      constants: words('true false null undefined this NaN Infinity'),
      caseInsensitive: false,
    },
    rust: {
      aliases: ['rs'],
      line: ['//'],
      block: ['/*', '*/'],
      quotes: C_QUOTES,
      keywords: words('as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub ref return struct trait type unsafe use where while'),
      constants: words('true false Some None Ok Err self Self'),
      caseInsensitive: false,
    },
    shell: {
      aliases: ['sh', 'bash', 'zsh', 'console', 'shell-session', 'terminal'],
      line: ['#'],
      block: null,
      quotes: C_QUOTES,
      keywords: words('case do done elif else esac export fi for function if in local return then until while'),
      constants: words('true false'),
      caseInsensitive: false,
    },
    sql: {
      aliases: [],
      line: ['--'],
      block: ['/*', '*/'],
      quotes: C_QUOTES,
      keywords: words('alter and as asc between by case create delete desc distinct drop else end exists from group having in inner insert into join left limit not null on or order outer right select set table then union update values where when with'),
      constants: words('true false null'),
      caseInsensitive: true,
    },
    json: {
      aliases: [],
      line: [],
      block: null,
      quotes: [quote('"', '"', '\\', true)],
      keywords: new Set(),
      constants: words('true false null'),
      caseInsensitive: false,
    },
  };

  const FALLBACK = {
    aliases: [],
    line: ['#', '//'],
    block: ['/*', '*/'],
    quotes: C_QUOTES,
    keywords: new Set(),
    constants: new Set(),
    caseInsensitive: false,
  };

  const UNCOLOURED = new Set(['text', 'plain', 'plaintext', 'txt']);
  const BY_NAME = new Map();
  for (const name of Object.keys(LANGUAGES)) {
    BY_NAME.set(name, LANGUAGES[name]);
    for (const alias of LANGUAGES[name].aliases) BY_NAME.set(alias, LANGUAGES[name]);
  }

  function tableFor(language) {
    const name = String(language == null ? '' : language).trim().toLowerCase();
    if (name === '') return FALLBACK;
    if (UNCOLOURED.has(name)) return null;
    return BY_NAME.get(name) || FALLBACK;
  }

  const PUNCT = new Set('{}[]()<>.,;:+-*/%=!&|^~?@'.split(''));

  function isDigit(c) {
    return c >= '0' && c <= '9';
  }
  function isWordStart(c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c === '_' || c === '$';
  }
  function isWordPart(c) {
    return isWordStart(c) || isDigit(c);
  }
  function isNumberPart(c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
      'xXoObB_.eE'.indexOf(c) >= 0;
  }

  // Length of a string starting at i with the given quote, closer included
  // when present.
  function stringLength(source, i, q) {
    let j = i + q.open.length;
    while (j < source.length) {
      const c = source[j];
      if (q.escape && c === q.escape) {
        j += 2;
        continue;
      }
      if (c === '\n' && q.stopsAtNewline) return j - i;
      if (source.startsWith(q.close, j)) return j + q.close.length - i;
      j += 1;
    }
    return source.length - i;
  }

  // How far a decision at one position may look ahead: the longest opener
  // of any table (a triple quote).
  const LONGEST_OPENER = 3;

  // Lexes `source` from `from` (a token start), appending to `runs`, which
  // must hold the runs of everything before `from`. Also returns where the
  // first token begins that text appended to the source could still change
  // (one that runs to the end, or whose reading looked at the end).
  function lexFrom(source, table, from, runs) {
    let plainStart = -1;
    let open = -1;
    const n = source.length;
    const push = function (cls, text) {
      const last = runs[runs.length - 1];
      if (last && last[0] === cls) last[1] += text;
      else runs.push([cls, text]);
    };
    const flushPlain = function (end) {
      if (plainStart >= 0 && end > plainStart) push(null, source.slice(plainStart, end));
      plainStart = -1;
    };
    const token = function (start, end) {
      if (open < 0 && (end >= n || start + LONGEST_OPENER > n)) open = start;
    };
    const coloured = function (cls, start, end) {
      token(start, end);
      flushPlain(start);
      push(cls, source.slice(start, end));
    };
    const plain = function (start, end) {
      token(start, end);
      if (plainStart < 0) plainStart = start;
    };
    let i = from;
    outer: while (i < n) {
      for (const marker of table.line) {
        if (source.startsWith(marker, i)) {
          let end = source.indexOf('\n', i);
          if (end < 0) end = n;
          coloured('syn-comment', i, end);
          i = end;
          continue outer;
        }
      }
      if (table.block && source.startsWith(table.block[0], i)) {
        const close = source.indexOf(table.block[1], i + table.block[0].length);
        const end = close < 0 ? n : close + table.block[1].length;
        coloured('syn-comment', i, end);
        i = end;
        continue;
      }
      for (const q of table.quotes) {
        if (source.startsWith(q.open, i)) {
          const end = Math.min(n, i + stringLength(source, i, q));
          coloured('syn-string', i, end);
          i = end;
          continue outer;
        }
      }
      const c = source[i];
      if (isDigit(c) || (c === '.' && i + 1 < n && isDigit(source[i + 1]))) {
        let j = i + 1;
        while (j < n) {
          const d = source[j];
          if (isNumberPart(d)) j += 1;
          else if ((d === '+' || d === '-') && (source[j - 1] === 'e' || source[j - 1] === 'E')) j += 1;
          else break;
        }
        coloured('syn-number', i, j);
        i = j;
        continue;
      }
      if (isWordStart(c)) {
        let j = i + 1;
        while (j < n && isWordPart(source[j])) j += 1;
        const word = source.slice(i, j);
        const key = table.caseInsensitive ? word.toLowerCase() : word;
        if (table.keywords.has(key)) coloured('syn-keyword', i, j);
        else if (table.constants.has(key)) coloured('syn-number', i, j);
        else plain(i, j);
        i = j;
        continue;
      }
      if (PUNCT.has(c)) {
        coloured('syn-punct', i, i + 1);
        i += 1;
        continue;
      }
      plain(i, i + 1);
      i += 1;
    }
    flushPlain(n);
    return { runs: runs, open: open < 0 ? n : open };
  }

  function scan(source, table) {
    source = String(source == null ? '' : source);
    if (!table) return source === '' ? [] : [[null, source]];
    return lexFrom(source, table, 0, []).runs;
  }

  function runNode(doc, run) {
    if (run[0] === null) return doc.createTextNode(run[1]);
    const span = doc.createElement('span');
    span.className = run[0];
    span.textContent = run[1];
    return span;
  }

  // What was last drawn into each code element: a block that grows while an
  // answer streams is lexed again only from its last unsettled token, and
  // only the runs from there on are redrawn.
  const drawn = new WeakMap();

  // How many leading characters two texts share.
  function agreement(a, b) {
    if (a.startsWith(b)) return b.length;
    const n = Math.min(a.length, b.length);
    let i = 0;
    while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
    return i;
  }

  // Where lexing must start again for `text`, given what was drawn for
  // `before`: a token start. Text that extends the old source needs only the
  // last unsettled token lexed again. Text that parts from it (a fence that
  // closes after a line end drops the line the backticks were arriving on)
  // keeps every token that read nothing past the shared part: those end, and
  // their openers were decided, before its last LONGEST_OPENER characters.
  function restartPoint(before, text) {
    if (text.startsWith(before.source)) return before.open;
    const at = Math.max(0, agreement(before.source, text) - LONGEST_OPENER);
    if (at >= before.open) return before.open;
    const starts = before.starts;
    let k = starts.length - 1;
    while (k > 0 && starts[k] > at) k -= 1;
    return k < 0 ? 0 : starts[k];
  }

  function into(code, source, language) {
    const doc = code.ownerDocument;
    const text = String(source == null ? '' : source);
    const table = tableFor(language);
    const before = drawn.get(code);
    drawn.delete(code);
    if (!table) {
      while (code.firstChild) code.removeChild(code.firstChild);
      code.appendChild(doc.createTextNode(text));
      return;
    }
    const nodes = before ? before.nodes : [];
    const intact = !!before && before.table === table && code.firstChild === (nodes[0] || null) &&
      code.lastChild === (nodes[nodes.length - 1] || null);
    let runs = [];
    let starts = [];
    let from = 0;
    let keep = 0;
    if (intact) {
      // Keep the runs before the restart point; the one it falls in is cut
      // there and lexing carries on into it.
      runs = before.runs;
      starts = before.starts;
      from = restartPoint(before, text);
      keep = runs.length;
      while (keep > 0 && starts[keep - 1] >= from) keep -= 1;
      if (keep > 0 && starts[keep - 1] + runs[keep - 1][1].length > from) {
        keep -= 1;
        runs[keep] = [runs[keep][0], runs[keep][1].slice(0, from - starts[keep])];
        runs.length = keep + 1;
        starts.length = keep + 1;
      } else {
        runs.length = keep;
        starts.length = keep;
      }
    } else {
      while (code.firstChild) code.removeChild(code.firstChild);
      nodes.length = 0;
    }
    const lexed = lexFrom(text, table, from, runs);
    // Runs whose kind did not change keep their node, with the text
    // replaced; from the first that changed kind on, nodes are made anew.
    // The last run kept may have grown too: new text of its kind joins it.
    let i = Math.max(0, keep - 1);
    for (; i < runs.length && i < nodes.length; i += 1) {
      const node = nodes[i];
      const cls = node.nodeType === 3 ? null : node.className;
      if (cls !== runs[i][0]) break;
      const textNode = cls === null ? node : node.firstChild;
      if (textNode.data !== runs[i][1]) textNode.data = runs[i][1];
    }
    for (let j = nodes.length - 1; j >= i; j -= 1) code.removeChild(nodes[j]);
    nodes.length = i;
    for (; i < runs.length; i += 1) nodes.push(code.appendChild(runNode(doc, runs[i])));
    for (let j = starts.length; j < runs.length; j += 1) starts.push(j === 0 ? 0 : starts[j - 1] + runs[j - 1][1].length);
    drawn.set(code, { source: text, table: table, runs: runs, starts: starts, open: lexed.open, nodes: nodes });
  }

  const BorvixHighlight = { into: into, scan: scan, tableFor: tableFor, LANGUAGES: LANGUAGES, FALLBACK: FALLBACK };
  root.BorvixHighlight = BorvixHighlight;
  if (typeof module !== 'undefined' && module.exports) module.exports = BorvixHighlight;
})(typeof window !== 'undefined' ? window : globalThis);
