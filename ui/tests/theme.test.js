'use strict';
// The shared theme script: transparency thinning, the palette cache, the
// UI-scale chords and adopting the settings state.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, fakeBridge, settle } = require('./page-harness');

const DARK = {
  id: 'dark',
  label: 'Default (dark)',
  dark: true,
  tokens: {
    '--bg': '#1b1e24', '--surface': '#22262e', '--edge': '#2f343d', '--hover': '#2a2f38', '--text': '#eef1f6',
    '--dim': '#98a1b0', '--accent': '#21c9f0', '--on-accent': '#05202a', '--bad': '#ff9d8a',
    '--code-bg': '#16191f', '--code-inline-bg': '#23272f', '--syn-keyword': '#c678dd', '--syn-string': '#98c379',
    '--syn-number': '#d19a66', '--syn-comment': '#7f8b9c', '--syn-punct': '#98a1b0',
  },
};
const NORD = { id: 'nord', label: 'Nord', dark: true, tokens: { ...DARK.tokens, '--bg': '#2e3440', '--accent': '#88c0d0' } };
const STATE = { theme: 'dark', transparency: 3, themes: [DARK, NORD], uiScale: 100 };

const pages = [];
test.afterEach(() => {
  for (const page of pages.splice(0)) assert.deepEqual(page.errors.map(String), [], 'the page threw');
});

function page(options = {}) {
  const bridge = options.bridge || fakeBridge(options.replies || { settings_state: STATE });
  const p = load({ renderers: ['theme.js'], bridge, before: options.before });
  pages.push(p);
  const token = (name) => p.document.documentElement.style.getPropertyValue(name);
  const stored = () => JSON.parse(p.window.localStorage.getItem('borvix-theme-tokens'));
  return { ...p, bridge, token, stored, theme: p.window.BorvixTheme };
}

test('transparency thins the ground colours only', () => {
  const p = page();
  p.theme.apply(DARK, 0);
  for (const [name, value] of Object.entries(DARK.tokens)) assert.equal(p.token(name), value, name);
  assert.equal(p.token('--scroll-thumb'), 'rgba(238, 241, 246, 0.35)');
  assert.equal(p.token('--scroll-thumb-hover'), 'rgba(238, 241, 246, 0.55)');

  p.theme.apply(DARK, 20);
  assert.equal(p.token('--bg'), 'rgba(27, 30, 36, 0.8)');
  assert.equal(p.token('--surface'), 'rgba(34, 38, 46, 0.8)');
  assert.equal(p.token('--hover'), 'rgba(42, 47, 56, 0.8)');
  assert.equal(p.token('--code-bg'), 'rgba(22, 25, 31, 0.8)');
  assert.equal(p.token('--code-inline-bg'), 'rgba(35, 39, 47, 0.8)');
  for (const ink of ['--text', '--dim', '--accent', '--on-accent', '--bad', '--edge', '--syn-keyword', '--syn-punct'])
    assert.equal(p.token(ink), DARK.tokens[ink], ink);
  assert.equal(p.token('--scroll-thumb'), 'rgba(238, 241, 246, 0.35)', 'the thumb does not thin');

  p.theme.apply(DARK, 7);
  assert.equal(p.token('--bg'), 'rgba(27, 30, 36, 0.93)', 'whole percents give exact alphas');
  p.theme.apply(DARK, 150);
  assert.equal(p.token('--bg'), 'rgba(27, 30, 36, 0)', 'beyond 100 counts as 100');
});

test('ground tokens that are not #rrggbb are painted unchanged; hex digits in either case thin', () => {
  const p = page();
  p.theme.apply({ id: 'odd', tokens: { '--bg': 'teal', '--surface': ' #A0B0C0 ', '--text': '#fff' } }, 50);
  assert.equal(p.token('--bg'), 'teal');
  assert.equal(p.token('--surface'), 'rgba(160, 176, 192, 0.5)');
  assert.equal(p.token('--scroll-thumb'), '#fff');
});

test('apply keeps the transparency in force when none is given; setTransparency needs a palette', () => {
  const p = page();
  p.theme.setTransparency(40);
  assert.equal(p.token('--bg'), '', 'nothing before a palette');
  assert.equal(p.window.localStorage.getItem('borvix-theme-tokens'), null);
  p.theme.apply(DARK, 30);
  p.theme.apply(NORD);
  assert.equal(p.token('--bg'), 'rgba(46, 52, 64, 0.7)');
  assert.equal(p.document.documentElement.getAttribute('data-theme'), 'nord');
  p.theme.setTransparency(0);
  assert.equal(p.token('--bg'), '#2e3440');
  p.theme.apply(null);
  p.theme.apply({ id: 'empty' });
  assert.equal(p.document.documentElement.getAttribute('data-theme'), 'nord');
});

test('the palette cache paints the next window before it starts', () => {
  const first = page();
  first.theme.apply(NORD, 10);
  const cached = first.window.localStorage.getItem('borvix-theme-tokens');
  assert.equal(first.stored()['--bg'], 'rgba(46, 52, 64, 0.9)');
  assert.equal(first.stored()['--scroll-thumb'], 'rgba(238, 241, 246, 0.35)');

  const next = page({ before: (w) => w.localStorage.setItem('borvix-theme-tokens', cached) });
  assert.equal(next.token('--bg'), 'rgba(46, 52, 64, 0.9)');
  assert.equal(next.token('--accent'), '#88c0d0');
  assert.equal(next.bridge.calls.length, 0, 'painted from the cache alone');

  for (const corrupt of ['{not json', '"a string"', '[1,2]', 'null']) {
    const p = page({ before: (w) => w.localStorage.setItem('borvix-theme-tokens', corrupt) });
    assert.equal(p.token('--bg'), '', corrupt);
  }
});

test('a storage that refuses the cache still paints', () => {
  const p = page({
    before: (w) => {
      Object.defineProperty(w, 'localStorage', { get() { throw new Error('storage disabled'); } });
    },
  });
  p.theme.apply(DARK, 0);
  assert.equal(p.token('--bg'), '#1b1e24');
});

test('zoom chords', async () => {
  const p = page();
  await p.theme.start();
  const cases = [
    [{ key: '+', code: 'Equal', ctrlKey: true, shiftKey: true }, 1],
    [{ key: '=', code: 'Equal', ctrlKey: true }, 1],
    [{ key: '+', code: 'NumpadAdd', ctrlKey: true }, 1],
    [{ key: '-', code: 'Minus', ctrlKey: true }, -1],
    [{ key: '-', code: 'NumpadSubtract', ctrlKey: true }, -1],
    [{ key: '0', code: 'Digit0', ctrlKey: true }, 0],
    [{ key: '0', code: 'Numpad0', ctrlKey: true }, 0],
    [{ key: '=', code: 'Digit0', ctrlKey: true }, 0],  // a layout whose 0 key types something else
    [{ key: '-', code: 'Minus', ctrlKey: true, altKey: true }, null],
    [{ key: '+', code: 'Equal', ctrlKey: true, metaKey: true }, null],
    [{ key: '+', code: 'Equal' }, null],
    [{ key: 'k', code: 'KeyK', ctrlKey: true }, null],
  ];
  for (const [init, steps] of cases) {
    p.bridge.calls.length = 0;
    const e = new p.window.KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    p.document.body.dispatchEvent(e);
    const nudges = p.bridge.named('nudge_ui_scale');
    if (steps === null) {
      assert.equal(nudges.length, 0, JSON.stringify(init));
      assert.equal(e.defaultPrevented, false, JSON.stringify(init));
    } else {
      assert.deepEqual(nudges.map((c) => c.args), [{ steps }], JSON.stringify(init));
      assert.equal(e.defaultPrevented, true, 'the web view must not zoom as well');
    }
  }
});

test('a field that stops keys cannot swallow a chord; suspended chords do nothing', async () => {
  const p = page();
  await p.theme.start();
  const input = p.document.createElement('input');
  p.document.body.appendChild(input);
  input.addEventListener('keydown', (e) => e.stopPropagation());
  const press = () => {
    const e = new p.window.KeyboardEvent('keydown', { key: '-', code: 'Minus', ctrlKey: true, bubbles: true, cancelable: true });
    input.dispatchEvent(e);
    return e;
  };
  press();
  assert.equal(p.bridge.named('nudge_ui_scale').length, 1);
  p.theme.suspendZoom(true);
  assert.equal(press().defaultPrevented, false);
  assert.equal(p.bridge.named('nudge_ui_scale').length, 1);
  p.theme.suspendZoom(false);
  press();
  assert.equal(p.bridge.named('nudge_ui_scale').length, 2);
  await p.theme.start();
  press();
  assert.equal(p.bridge.named('nudge_ui_scale').length, 3, 'starting twice binds the chords once');
});

test('start adopts the settings state, then follows theme and transparency events', async () => {
  let state = STATE;
  const bridge = fakeBridge({ settings_state: () => Promise.resolve(state) });
  const p = page({ bridge });
  const answered = await p.theme.start();
  assert.equal(answered, state);
  assert.equal(p.token('--bg'), 'rgba(27, 30, 36, 0.97)');
  assert.equal(p.document.documentElement.getAttribute('data-theme'), 'dark');

  p.bridge.emit('borvix://transparency', 20);
  assert.equal(p.token('--bg'), 'rgba(27, 30, 36, 0.8)');
  assert.equal(p.bridge.named('settings_state').length, 1, 'transparency keeps the palette');

  state = { ...STATE, theme: 'nord', transparency: 0 };
  p.bridge.emit('borvix://theme', 'nord');
  await settle();
  assert.equal(p.bridge.named('settings_state').length, 2, 'the state is read afresh');
  assert.equal(p.token('--bg'), '#2e3440');
  assert.equal(p.stored()['--accent'], '#88c0d0');
});

test('start without an answer keeps the cached paint and resolves to null', async () => {
  const bridge = fakeBridge({ settings_state: () => Promise.reject('the app bridge is unavailable') });
  const p = page({
    bridge,
    before: (w) => w.localStorage.setItem('borvix-theme-tokens', JSON.stringify({ '--bg': '#2e3440' })),
  });
  assert.equal(await p.theme.start(), null);
  assert.equal(p.token('--bg'), '#2e3440');

  const none = load({ renderers: ['theme.js'] });  // no bridge at all
  pages.push(none);
  assert.equal(await none.window.BorvixTheme.start(), null);
});
