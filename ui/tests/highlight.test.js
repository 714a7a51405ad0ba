'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('../highlight.js');
const { load, random } = require('./page-harness');

const runs = (source, language) => H.scan(source, H.tableFor(language)).map(([cls, text]) => [cls || '-', text]);

test('scan table', () => {
  const cases = [
    ['unclosed block comment runs to the end', 'a /* b\nc', 'js', [['-', 'a '], ['syn-comment', '/* b\nc']]],
    ['unclosed double quote stops at its line', 'x = "ab\ny', 'python', [['-', 'x '], ['syn-punct', '='], ['-', ' '], ['syn-string', '"ab'], ['-', '\ny']]],
    ['triple quotes span lines', '"""a\nb""" c', 'py', [['syn-string', '"""a\nb"""'], ['-', ' c']]],
    ['single quote stops at newline', "'a\nb'", 'python', [['syn-string', "'a"], ['-', '\nb'], ['syn-string', "'"]]],
    ['minus is punctuation, not part of a number', 'x-1', 'js', [['-', 'x'], ['syn-punct', '-'], ['syn-number', '1']]],
    ['exponent with a sign is one number', '1e-5+2', 'js', [['syn-number', '1e-5'], ['syn-punct', '+'], ['syn-number', '2']]],
    ['hex and separators', '0xFF_ff 1_000.5', 'rust', [['syn-number', '0xFF_ff'], ['-', ' '], ['syn-number', '1_000.5']]],
    ['keywords and constants', 'def f(): return None', 'python', [['syn-keyword', 'def'], ['-', ' f'], ['syn-punct', '():'], ['-', ' '], ['syn-keyword', 'return'], ['-', ' '], ['syn-number', 'None']]],
    ['sql keywords in any case', 'SeLeCt a FROM t', 'sql', [['syn-keyword', 'SeLeCt'], ['-', ' a '], ['syn-keyword', 'FROM'], ['-', ' t']]],
    ['sql line comment', 'a -- note\nb', 'sql', [['-', 'a '], ['syn-comment', '-- note'], ['-', '\nb']]],
    ['unlabelled: comments, strings, numbers, no keywords', 'if x # c\n// d\n"s" 3', '', [['-', 'if x '], ['syn-comment', '# c'], ['-', '\n'], ['syn-comment', '// d'], ['-', '\n'], ['syn-string', '"s"'], ['-', ' '], ['syn-number', '3']]],
    ['unknown language uses the fallback', 'return 1', 'c++', [['-', 'return '], ['syn-number', '1']]],
    ['backtick strings span lines in js', '`a\n${b}` x', 'ts', [['syn-string', '`a\n${b}`'], ['-', ' x']]],
    ['escapes skip the next character', '"a\\"b" c', 'json', [['syn-string', '"a\\"b"'], ['-', ' c']]],
    ['escape at the very end', '"ab\\', 'js', [['syn-string', '"ab\\']]],
    ['json constants', '{"a": true}', 'json', [['syn-punct', '{'], ['syn-string', '"a"'], ['syn-punct', ':'], ['-', ' '], ['syn-number', 'true'], ['syn-punct', '}']]],
    ['shell alias', 'if [ -f x ]; then echo; fi', 'bash', [['syn-keyword', 'if'], ['-', ' '], ['syn-punct', '['], ['-', ' '], ['syn-punct', '-'], ['-', 'f x '], ['syn-punct', '];'], ['-', ' '], ['syn-keyword', 'then'], ['-', ' echo'], ['syn-punct', ';'], ['-', ' '], ['syn-keyword', 'fi']]],
  ];
  for (const [name, source, language, expected] of cases) {
    const got = runs(source, language);
    assert.deepEqual(got, expected, name);
    assert.equal(got.map((r) => r[1]).join(''), source, name + ': every character exactly once');
  }
});

test('text blocks are one uncoloured text node; coloured runs are spans of text', () => {
  const { document } = load({ renderers: ['highlight.js'] });
  const w = document.defaultView;
  const code = document.createElement('code');
  w.BorvixHighlight.into(code, 'a = 1 <b>', 'text');
  assert.equal(code.childNodes.length, 1);
  assert.equal(code.firstChild.nodeType, 3);
  w.BorvixHighlight.into(code, 'x = "<img src=x onerror=alert(1)>"', 'js');
  assert.equal(code.querySelectorAll('img').length, 0);
  assert.equal(code.textContent, 'x = "<img src=x onerror=alert(1)>"');
  assert.deepEqual([...code.querySelectorAll('span')].map((s) => s.className), ['syn-punct', 'syn-string']);
});

test('every prefix of a code sample scans without losing a character', () => {
  const sample = 'def f(x):\n    """doc\n    string"""\n    return x ** 2e-3 # done\n/* c */ `t` \'q\\\'\' 0x1F';
  for (const language of ['python', 'js', 'sql', 'json', '', 'text']) {
    for (let n = 0; n <= sample.length; n += 1) {
      const prefix = sample.slice(0, n);
      assert.equal(H.scan(prefix, H.tableFor(language)).map((r) => r[1]).join(''), prefix);
    }
  }
});

test('a code block that grows or is cut back is coloured as the whole block is', () => {
  const { document } = load({ renderers: ['highlight.js'] });
  const w = document.defaultView;
  const pieces = ['a', 'if', 'int', ' ', '\n', '"', "'", '"""', '`', '/', '*', '#', '-', '\\', '1', 'e', '.', 'x', '+', '(', '/*', '*/', '--', '0x', '_'];
  const pick = random(5);
  for (let k = 0; k < 600; k += 1) {
    let source = '';
    for (let n = 5 + pick(40); n > 0; n -= 1) source += pieces[pick(pieces.length)];
    const language = ['python', 'js', 'sql', 'json', '', 'rust', 'text'][k % 7];
    const code = document.createElement('code');
    const draw = (text) => {
      w.BorvixHighlight.into(code, text, language);
      const whole = document.createElement('code');
      w.BorvixHighlight.into(whole, text, language);
      assert.ok(code.isEqualNode(whole), `${language}: ${JSON.stringify(text)}`);
    };
    for (let end = 0, step = 0; end < source.length; step += 1) {
      // Every third step the text first loses its last few characters, as a
      // block does when a fence closes it, then goes on differently.
      if (step % 3 === 2) {
        const kept = source.slice(0, Math.max(0, end - 1 - pick(6)));
        draw(kept);
        draw(kept + pieces[pick(pieces.length)]);
      }
      end = Math.min(source.length, end + 1 + pick(5));
      draw(source.slice(0, end));
    }
  }
});
