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

  function scan(source, table) {
    source = String(source == null ? '' : source);
    const runs = [];
    let plainStart = -1;
    const push = function (cls, text) {
      const last = runs[runs.length - 1];
      if (last && last[0] === cls) last[1] += text;
      else runs.push([cls, text]);
    };
    const flushPlain = function (end) {
      if (plainStart >= 0 && end > plainStart) push(null, source.slice(plainStart, end));
      plainStart = -1;
    };
    const coloured = function (cls, start, end) {
      flushPlain(start);
      push(cls, source.slice(start, end));
    };
    if (!table) return source === '' ? [] : [[null, source]];
    let i = 0;
    const n = source.length;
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
        else if (plainStart < 0) plainStart = i;
        i = j;
        continue;
      }
      if (PUNCT.has(c)) {
        coloured('syn-punct', i, i + 1);
        i += 1;
        continue;
      }
      if (plainStart < 0) plainStart = i;
      i += 1;
    }
    flushPlain(n);
    return runs;
  }

  function into(code, source, language) {
    const doc = code.ownerDocument;
    const text = String(source == null ? '' : source);
    while (code.firstChild) code.removeChild(code.firstChild);
    const table = tableFor(language);
    if (!table) {
      code.appendChild(doc.createTextNode(text));
      return;
    }
    for (const run of scan(text, table)) {
      if (run[0] === null) {
        code.appendChild(doc.createTextNode(run[1]));
      } else {
        const span = doc.createElement('span');
        span.className = run[0];
        span.textContent = run[1];
        code.appendChild(span);
      }
    }
  }

  const BorvixHighlight = { into: into, scan: scan, tableFor: tableFor, LANGUAGES: LANGUAGES, FALLBACK: FALLBACK };
  root.BorvixHighlight = BorvixHighlight;
  if (typeof module !== 'undefined' && module.exports) module.exports = BorvixHighlight;
})(typeof window !== 'undefined' ? window : globalThis);
