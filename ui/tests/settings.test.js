'use strict';
// The main window's page against a fake bridge: the one-state-one-render
// cycle, each control's command and write-back, the hotkey recorder, and the
// account, usage, archive, report and update sections.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { JSDOM, VirtualConsole } = require('jsdom');
const { fakeBridge, FakeClock, settle } = require('./page-harness.js');

const UI = path.join(__dirname, '..');
const source = (name) => fs.readFileSync(path.join(UI, name), 'utf8');

function sampleState(overrides = {}) {
  const theme = (id, label, accent, dark) => ({ id, label, dark, tokens: { '--accent': accent, '--bg': '#101010', '--text': '#eeeeee' } });
  return {
    account: { apiUrl: 'http://127.0.0.1:8787', dev: false, limited: false, refused: false, signedIn: true },
    alwaysOnTop: true, archive: true, autostart: false, autostartLabel: 'Start at login',
    captureShortcut: false, captureShortcutWhere: 'applications menu',
    hotkey: { default: 'win+shift+q', forced: false, forcedBy: 'BORVIX_HOTKEY', spec: 'win+shift+q', trigger: 'Win+Shift+Q' },
    maxStreamSpeed: 10, maxTransparency: 50, maxUiScale: 200, minStreamSpeed: 1, minUiScale: 50,
    nativeCorners: false, numberCopies: true, panelScreenshotCost: 'It costs a moment.', panelScreenshotSwitch: true,
    panelScreenshottable: true, streamCharsPerSecond: 0, streamSpeed: 10,
    streamSpeedRates: [25, 50, 75, 100, 125, 150, 175, 200, 225, 0],
    theme: 'dark', themes: [theme('dark', 'Dark', '#4c8dff', true), theme('light', 'Light', '#2255cc', false)],
    tier: 'Fast', tiers: [{ credits: 1, label: 'Fast' }, { credits: 20, label: 'Best' }],
    transparency: 3, uiScale: 100, version: '1.0.25',
    ...overrides,
  };
}

// Loads settings.html with its scripts; `replies` answers commands (a value,
// or a function of the arguments returning a promise).
async function open(replies = {}, options = {}) {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(source('settings.html'), { runScripts: 'outside-only', pretendToBeVisual: true, url: 'https://borvix.localhost/settings.html', virtualConsole });
  const w = dom.window;
  const clock = new FakeClock();
  clock.install(w);
  const bridge = fakeBridge({ settings_state: options.state || sampleState(), update_state: { state: 'unknown' }, ...replies });
  w.__BORVIX__ = bridge;
  if (options.before) options.before(w);
  for (const name of ['theme.js', 'math.js', 'markdown.js', 'settings.js']) w.eval(source(name));
  await settle();
  await settle();
  const $ = (id) => w.document.getElementById(id);
  return { w, d: w.document, $, bridge, clock, errors };
}

const flush = async () => { for (let i = 0; i < 5; i++) await settle(); };
const reject = (text) => () => Promise.reject(text);
function key(w, init) {
  const e = new w.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  w.dispatchEvent(e);
  return e;
}

test('sections switch one at a time and each loading section reads afresh on every arrival', async () => {
  const p = await open({ usage_status: { heading: 'Free', summary: 's', rows: [], note: '' }, archive_list: [], report_diagnostics: 'diag' });
  assert.equal(p.$('account').hidden, false);
  const tab = (name) => p.d.querySelector(`.tab[data-section="${name}"]`);
  assert.equal(tab('account').getAttribute('aria-current'), 'true');
  for (const name of ['usage', 'archive', 'report', 'usage']) {
    tab(name).click();
    await flush();
    for (const id of ['account', 'usage', 'archive', 'capture', 'appearance', 'general', 'report']) {
      assert.equal(p.$(id).hidden, id !== name, `${id} while ${name} is shown`);
    }
    assert.equal(tab(name).getAttribute('aria-current'), 'true');
    assert.equal(p.d.activeElement, p.$(name));
  }
  assert.equal(p.bridge.named('usage_status').length, 2);
  assert.equal(p.bridge.named('archive_list').length, 1);
  assert.equal(p.bridge.named('report_diagnostics').length, 1);
  assert.equal(p.$('report-diagnostics').textContent, 'diag');

  p.bridge.emit('borvix://section', 'capture');
  assert.equal(p.$('capture').hidden, false);
  assert.equal(p.d.activeElement, p.$('hotkey-field'), 'arriving at Capture focuses the recorder');
  assert.deepEqual(p.bridge.named('recording_hotkey').at(-1).args, { active: true });
  assert.deepEqual(p.errors, []);
});

test('render draws every control from the state, and change events re-read it whole', async () => {
  let document = sampleState();
  const p = await open({ settings_state: () => Promise.resolve(document) });
  const tiers = [...p.$('tiers').children];
  assert.deepEqual(tiers.map((b) => b.textContent), ['Fast1 credit', 'Best20 credits']);
  assert.deepEqual(tiers.map((b) => b.classList.contains('chosen')), [true, false]);
  const themes = [...p.$('themes').children];
  assert.deepEqual(themes.map((b) => b.textContent), ['Dark', 'Light']);
  assert.ok(themes[0].classList.contains('chosen'));
  assert.equal(p.$('transparency').value, '3');
  assert.equal(p.$('transparency-readout').textContent, '3%');
  assert.equal(p.$('stream-speed-readout').textContent, 'Instant');
  assert.equal(p.$('ui-scale-readout').textContent, '100%');
  assert.equal(p.$('autostart-label').textContent, 'Start at login');
  assert.equal(p.$('capture-shortcut-where').textContent, 'applications menu');
  assert.equal(p.$('version').textContent, 'v1.0.25');
  assert.equal(p.$('api-url').textContent, 'Talking to http://127.0.0.1:8787');
  assert.equal(p.$('screenshot-cost').textContent, 'It costs a moment.');
  assert.equal(p.$('screenshot-card').hidden, false);
  assert.deepEqual(['archive-keep', 'on-top', 'screenshottable', 'number-copies', 'autostart', 'capture-shortcut'].map((id) => p.$(id).checked),
    [true, true, true, true, false, false]);
  assert.equal(p.$('hotkey-line').hidden, false);
  assert.equal(p.$('hotkey-line-key').textContent, 'Win+Shift+Q');

  // A new document replaces the old one wholesale on either event.
  document = sampleState({ tier: 'Best', theme: 'light', streamSpeed: 3, transparency: 0, panelScreenshotSwitch: false, hotkey: { ...sampleState().hotkey, trigger: '' } });
  p.bridge.calls.length = 0;
  p.bridge.emit('borvix://settings-changed', null);
  await flush();
  assert.equal(p.bridge.named('settings_state').length, 1);
  assert.deepEqual([...p.$('tiers').children].map((b) => b.classList.contains('chosen')), [false, true]);
  assert.ok(p.$('themes').children[1].classList.contains('chosen'));
  assert.equal(p.$('stream-speed-readout').textContent, '75/sec');
  assert.equal(p.$('transparency-readout').textContent, 'Off');
  assert.equal(p.$('screenshot-card').hidden, true);
  assert.equal(p.$('hotkey-line').hidden, true, 'no bound combination, no promise');
});

test('a failed settings read keeps the previous drawing', async () => {
  let fail = false;
  const p = await open({ settings_state: () => (fail ? Promise.reject('down') : Promise.resolve(sampleState())) });
  fail = true;
  p.bridge.emit('borvix://settings-changed', null);
  await flush();
  assert.equal(p.$('tiers').children.length, 2);
  assert.equal(p.$('version').textContent, 'v1.0.25');
});

test('switches call their command with the new state and show the state reached', async () => {
  const table = [
    ['capture-shortcut', 'set_capture_shortcut'], ['number-copies', 'set_number_copies'],
    ['archive-keep', 'set_archive_enabled'], ['on-top', 'set_always_on_top'],
    ['screenshottable', 'set_panel_screenshottable'], ['autostart', 'set_autostart'],
  ];
  const replies = {};
  for (const [, command] of table) replies[command] = false;  // the core could not switch anything on
  const p = await open(replies);
  for (const [id, command] of table) {
    const box = p.$(id);
    box.checked = false;
    box.click();  // now checked, asking for on
    assert.equal(box.checked, true);
    await flush();
    assert.deepEqual(p.bridge.named(command).at(-1).args, { on: true }, command);
    assert.equal(box.checked, false, `${id} shows the answer, not the click`);
  }
});

test('sliders: transparency previews every step, saves once and falls back on failure', async () => {
  let answer = (args) => Promise.resolve(args.percent);
  const previews = [];
  const p = await open({ set_transparency: (args) => answer(args) });
  const slider = p.$('transparency');
  // BorvixTheme is frozen, so observe the repaint through the root's ground token.
  const bg = () => p.d.documentElement.style.getPropertyValue('--bg');
  for (let v = 0; v <= 30; v += 10) {
    slider.value = String(v);
    slider.dispatchEvent(new p.w.Event('input'));
    previews.push(bg());
  }
  assert.equal(p.$('transparency-readout').textContent, '30%');
  assert.equal(new Set(previews).size, 4, 'each step repaints');
  assert.equal(p.bridge.named('set_transparency').length, 0);
  slider.dispatchEvent(new p.w.Event('change'));
  await flush();
  assert.deepEqual(p.bridge.named('set_transparency').map((c) => c.args), [{ percent: 30 }]);
  assert.equal(bg(), 'rgba(16, 16, 16, 0.7)');

  answer = () => Promise.reject('no config directory to save the transparency in');
  slider.value = '45';
  slider.dispatchEvent(new p.w.Event('input'));
  slider.dispatchEvent(new p.w.Event('change'));
  await flush();
  assert.equal(slider.value, '30');
  assert.equal(p.$('transparency-readout').textContent, '30%');
  assert.equal(bg(), 'rgba(16, 16, 16, 0.7)', 'the paint returns to the saved value');
});

test('sliders: reading speed and scale send their value and show the answer in force', async () => {
  const p = await open({ set_stream_speed: 4, set_ui_scale: () => Promise.reject('nope') });
  const speed = p.$('stream-speed');
  speed.value = '3';
  speed.dispatchEvent(new p.w.Event('input'));
  assert.equal(p.$('stream-speed-readout').textContent, '75/sec');
  speed.dispatchEvent(new p.w.Event('change'));
  await flush();
  assert.deepEqual(p.bridge.named('set_stream_speed')[0].args, { stop: 3 });
  assert.equal(speed.value, '4');
  assert.equal(p.$('stream-speed-readout').textContent, '100/sec');

  const scale = p.$('ui-scale');
  scale.value = '150';
  scale.dispatchEvent(new p.w.Event('input'));
  assert.equal(p.$('ui-scale-readout').textContent, '150%');
  assert.equal(p.bridge.named('set_ui_scale').length, 0, 'no resize under the pointer');
  scale.dispatchEvent(new p.w.Event('change'));
  await flush();
  assert.deepEqual(p.bridge.named('set_ui_scale')[0].args, { percent: 150 });
  assert.equal(scale.value, '100');
  assert.equal(p.$('ui-scale-readout').textContent, '100%');

  const before = p.bridge.named('settings_state').length;
  p.bridge.emit('borvix://ui-scale', 120);
  assert.equal(scale.value, '120');
  assert.equal(p.$('ui-scale-readout').textContent, '120%');
  assert.equal(p.bridge.named('settings_state').length, before, 'no refresh for a chord');
});

test('tier and theme buttons save, then re-read the state; title bar and legal buttons', async () => {
  const p = await open({ set_theme: reject('bad theme'), open_legal: reject('no browser') });
  const logged = [];
  p.w.console.error = (text) => logged.push(text);
  p.$('tiers').children[1].click();
  p.$('themes').children[1].click();
  await flush();
  assert.deepEqual(p.bridge.named('set_tier')[0].args, { label: 'Best' });
  assert.deepEqual(p.bridge.named('set_theme')[0].args, { id: 'light' });
  assert.equal(p.bridge.named('settings_state').length, 3);
  p.$('minimize').click();
  p.$('close').click();
  p.$('logs').click();
  p.d.querySelector('#general [data-legal="refunds"]').click();
  await flush();
  assert.deepEqual(p.bridge.calls.slice(-4).map((c) => c.name), ['minimize_window', 'hide_window', 'open_logs', 'open_legal']);
  assert.deepEqual(p.bridge.named('open_legal')[0].args, { document: 'refunds' });
  assert.deepEqual(logged, ['could not open the legal document']);
});

test('the recorder classifies keys by physical code and modifiers in a fixed order', async () => {
  const p = await open();
  const field = p.$('hotkey-field');
  field.focus();
  const cases = [
    // [init, spec recorded or null, field text, error line]
    [{ code: 'Space', key: ' ', ctrlKey: true, shiftKey: true }, 'ctrl+shift+space', 'Ctrl + Shift + Space', ''],
    [{ code: 'Digit1', key: '!', shiftKey: true }, 'shift+1', 'Shift + 1', ''],
    [{ code: 'KeyA', key: 'q', ctrlKey: true }, 'ctrl+a', 'Ctrl + A', ''],
    [{ code: 'KeyK', key: 'k', metaKey: true, altKey: true, ctrlKey: true }, 'ctrl+alt+win+k', 'Ctrl + Alt + Win + K', ''],
    [{ code: 'F24', key: 'F24', altKey: true }, 'alt+f24', 'Alt + F24', ''],
    [{ code: 'ArrowLeft', key: 'ArrowLeft', ctrlKey: true }, 'ctrl+left', 'Ctrl + Left', ''],
    [{ code: 'NumpadEnter', key: 'Enter', ctrlKey: true }, 'ctrl+enter', 'Ctrl + Enter', ''],
    [{ code: 'Tab', key: 'Tab', ctrlKey: true }, 'ctrl+tab', 'Ctrl + Tab', ''],
    [{ code: 'Escape', key: 'Escape', shiftKey: true }, 'shift+esc', 'Shift + Esc', ''],
    [{ code: 'Numpad1', key: '1', ctrlKey: true }, null, null, "That key can't be bound. Try a letter, digit, F-key, or arrow."],
    [{ code: 'F25', key: 'F25', ctrlKey: true }, null, null, "That key can't be bound. Try a letter, digit, F-key, or arrow."],
    [{ code: 'F13', key: 'F13' }, null, null, "F13 alone won't do — add Ctrl, Alt, Shift or Win."],
  ];
  let last = null;
  for (const [init, spec, text, error] of cases) {
    const e = key(p.w, init);
    assert.equal(e.defaultPrevented, true, init.code);
    assert.equal(p.$('hotkey-error').textContent, error, init.code);
    if (spec) last = text;
    assert.equal(field.textContent, last, init.code);
  }
  p.$('hotkey-save').click();
  await flush();
  assert.deepEqual(p.bridge.named('set_hotkey')[0].args, { spec: 'shift+esc' });
});

test('the recorder leaves Tab and Space to the page, shows held modifiers and takes Ctrl+R', async () => {
  const p = await open();
  const field = p.$('hotkey-field');
  field.focus();
  assert.equal(p.$('hotkey-status').textContent, 'Ctrl, Alt, Shift or Win, plus one key.');
  assert.equal(key(p.w, { code: 'Tab', key: 'Tab' }).defaultPrevented, false);
  assert.equal(key(p.w, { code: 'Space', key: ' ' }).defaultPrevented, false);
  key(p.w, { code: 'ControlLeft', key: 'Control', ctrlKey: true });
  key(p.w, { code: 'AltLeft', key: 'Alt', ctrlKey: true, altKey: true });
  assert.equal(field.textContent, 'Ctrl + Alt + …');
  assert.equal(p.$('hotkey-status').textContent, 'Now the key.');
  p.w.dispatchEvent(new p.w.KeyboardEvent('keyup', { code: 'AltLeft', key: 'Alt' }));
  assert.equal(field.textContent, 'Win+Shift+Q', 'releasing redraws the bound combination');
  // Ctrl - records rather than zooms: the theme's chord is stood down.
  assert.equal(key(p.w, { code: 'Minus', key: '-', ctrlKey: true }).defaultPrevented, true);
  assert.equal(p.bridge.named('nudge_ui_scale').length, 0);
  assert.equal(key(p.w, { code: 'KeyR', key: 'r', ctrlKey: true }).defaultPrevented, true);
  assert.equal(field.textContent, 'Ctrl + R');
  assert.equal(p.$('hotkey-status').textContent, 'Replacing Win+Shift+Q.');
  assert.equal(p.$('hotkey-save').disabled, false);
  // Key repeats are ignored.
  key(p.w, { code: 'KeyT', key: 't', ctrlKey: true, repeat: true });
  assert.equal(field.textContent, 'Ctrl + R');
});

test('Escape while recording gives the keyboard back; a second Escape hides the window', async () => {
  const p = await open();
  p.$('hotkey-field').focus();
  key(p.w, { code: 'KeyK', key: 'k', ctrlKey: true });
  key(p.w, { code: 'Escape', key: 'Escape' });
  assert.notEqual(p.d.activeElement, p.$('hotkey-field'));
  assert.deepEqual(p.bridge.named('recording_hotkey').map((c) => c.args.active), [true, false]);
  assert.equal(p.bridge.named('hide_window').length, 0);
  assert.equal(p.$('hotkey-field').textContent, 'Win+Shift+Q', 'the recorded chord is forgotten');
  key(p.w, { code: 'Escape', key: 'Escape' });
  assert.equal(p.bridge.named('hide_window').length, 1);
});

test('a hotkey forced by the environment ignores keys and disables both buttons', async () => {
  const state = sampleState({ hotkey: { ...sampleState().hotkey, forced: true, trigger: 'Ctrl+Alt+J' } });
  const p = await open({}, { state });
  p.$('hotkey-field').focus();
  key(p.w, { code: 'KeyK', key: 'k', ctrlKey: true });
  assert.equal(p.$('hotkey-field').textContent, 'Ctrl+Alt+J');
  assert.equal(p.$('hotkey-status').textContent, 'BORVIX_HOTKEY is set, so it decides the hotkey this run. Unset it and restart to choose here.');
  assert.equal(p.$('hotkey-save').disabled, true);
  assert.equal(p.$('hotkey-reset').disabled, true);
});

test('saving skips the put-back report, ends on its own, and says when the desktop bound another chord', async () => {
  let document = sampleState();
  const p = await open({ settings_state: () => Promise.resolve(document) });
  p.$('hotkey-field').focus();
  key(p.w, { code: 'KeyK', key: 'k', ctrlKey: true, altKey: true });
  key(p.w, { code: 'Enter', key: 'Enter' });
  assert.notEqual(p.d.activeElement, p.$('hotkey-field'), 'saving takes the focus off the field first');
  assert.equal(p.$('hotkey-status').textContent, 'Binding Ctrl + Alt + K…');
  await flush();
  assert.deepEqual(p.bridge.named('set_hotkey')[0].args, { spec: 'ctrl+alt+k' });
  const reads = p.bridge.named('settings_state').length;
  p.bridge.emit('borvix://hotkey', { trigger: 'Win+Shift+Q', spec: 'win+shift+q', error: null, kind: null });
  await flush();
  assert.equal(p.bridge.named('settings_state').length, reads, 'the put-back binding is not the answer');
  assert.equal(p.$('hotkey-status').textContent, 'Binding Ctrl + Alt + K…');

  document = sampleState({ hotkey: { ...sampleState().hotkey, spec: 'ctrl+alt+k', trigger: 'Ctrl+Alt+L' } });
  p.bridge.emit('borvix://hotkey', { trigger: 'Ctrl+Alt+L', spec: 'ctrl+alt+k', error: null, kind: null });
  await flush();
  assert.equal(p.$('hotkey-status').textContent, 'Your desktop bound Ctrl+Alt+L instead — that combination was probably already taken.');
  assert.equal(p.$('hotkey-save').disabled, true);
});

test('hotkey failures: a refusal is a note, a failed save is loud and keeps the chord', async () => {
  const p = await open({ set_hotkey: reject('the capture thread is not running') });
  p.$('hotkey-field').focus();
  key(p.w, { code: 'KeyK', key: 'k', ctrlKey: true });
  p.$('hotkey-save').click();
  await flush();
  assert.equal(p.$('hotkey-error').textContent, 'the capture thread is not running');
  assert.ok(p.$('hotkey-error').classList.contains('bad'));
  assert.equal(p.$('hotkey-field').textContent, 'Ctrl + K');
  assert.equal(p.$('hotkey-save').disabled, false);

  p.bridge.emit('borvix://hotkey', { trigger: '', spec: 'ctrl+k', error: 'Ctrl+K is taken', kind: 'refused' });
  await flush();
  assert.equal(p.$('hotkey-error').textContent, 'Ctrl+K is taken');
  assert.ok(p.$('hotkey-error').classList.contains('note'));
  p.$('hotkey-reset').click();
  await flush();
  assert.equal(p.bridge.named('reset_hotkey').length, 1);
  assert.equal(p.$('hotkey-status').textContent, 'Going back to the default…');
  assert.equal(p.$('hotkey-error').textContent, '');
  p.bridge.emit('borvix://hotkey', { trigger: 'Win+Shift+Q', spec: 'win+shift+q', error: null, kind: null });
  await flush();
  assert.equal(p.$('hotkey-field').textContent, 'Win+Shift+Q', 'the reset chord is no longer recorded');
});
