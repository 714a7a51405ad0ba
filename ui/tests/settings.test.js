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
    supportEmail: 'help@example.org', transparency: 3, uiScale: 100, version: '1.0.25',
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

test('the capture shortcut card names what a Linux desktop has, before and after the first state', async () => {
  const cardText = (d) => d.getElementById('capture-shortcut').closest('.card').textContent.replace(/\s+/g, ' ');
  const markup = new JSDOM(source('settings.html')).window.document;
  const p = await open();
  for (const [when, text] of [['markup', cardText(markup)], ['rendered', cardText(p.d)]]) {
    for (const windowsOnly of [/taskbar/i, /start menu/i, /\bpin\b/i, /\bWindows\b/]) {
      assert.doesNotMatch(text, windowsOnly, when);
    }
    assert.match(text, /to your applications menu\./, when);
    assert.match(text, /panel or dock, or to the desktop\./, when);
  }
});

test('the recorder classifies keys by physical code and modifiers in a fixed order', async () => {
  const p = await open();
  const field = p.$('hotkey-field');
  field.focus();
  const cases = [
    // [init, spec recorded or null, field text, error line]
    [{ code: 'Space', key: ' ', ctrlKey: true, shiftKey: true }, 'ctrl+shift+space', 'Ctrl + Shift + Space', ''],
    [{ code: 'Digit1', key: '!', ctrlKey: true, shiftKey: true }, 'ctrl+shift+1', 'Ctrl + Shift + 1', ''],
    [{ code: 'KeyA', key: 'q', ctrlKey: true }, 'ctrl+a', 'Ctrl + A', ''],
    [{ code: 'KeyK', key: 'k', metaKey: true, altKey: true, ctrlKey: true }, 'ctrl+alt+win+k', 'Ctrl + Alt + Win + K', ''],
    [{ code: 'F24', key: 'F24', altKey: true }, 'alt+f24', 'Alt + F24', ''],
    [{ code: 'ArrowLeft', key: 'ArrowLeft', ctrlKey: true }, 'ctrl+left', 'Ctrl + Left', ''],
    [{ code: 'NumpadEnter', key: 'Enter', ctrlKey: true }, 'ctrl+enter', 'Ctrl + Enter', ''],
    [{ code: 'Tab', key: 'Tab', ctrlKey: true }, 'ctrl+tab', 'Ctrl + Tab', ''],
    [{ code: 'Numpad1', key: '1', ctrlKey: true }, null, null, "That key can't be bound. Try a letter, digit, F-key, or arrow."],
    [{ code: 'F25', key: 'F25', ctrlKey: true }, null, null, "That key can't be bound. Try a letter, digit, F-key, or arrow."],
    [{ code: 'F13', key: 'F13' }, null, null, "F13 alone won't do — add Ctrl, Alt, Shift or Win."],
    // Shift alone is no modifier for keys that type a character (the text is
    // the one the binding itself gives); it is for the rest.
    [{ code: 'KeyW', key: 'W', shiftKey: true }, null, null, 'W has no modifier — a bare global hotkey would swallow that key in every application'],
    [{ code: 'Digit7', key: '/', shiftKey: true }, null, null, '7 has no modifier — a bare global hotkey would swallow that key in every application'],
    [{ code: 'Space', key: ' ', shiftKey: true }, null, null, 'Space has no modifier — a bare global hotkey would swallow that key in every application'],
    [{ code: 'F5', key: 'F5', shiftKey: true }, 'shift+f5', 'Shift + F5', ''],
    [{ code: 'Home', key: 'Home', shiftKey: true }, 'shift+home', 'Shift + Home', ''],
    [{ code: 'ArrowUp', key: 'ArrowUp', shiftKey: true }, 'shift+up', 'Shift + Up', ''],
    [{ code: 'KeyW', key: 'W', shiftKey: true, altKey: true }, 'alt+shift+w', 'Alt + Shift + W', ''],
    [{ code: 'Escape', key: 'Escape', shiftKey: true }, 'shift+esc', 'Shift + Esc', ''],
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

test('the Super key counts as Win by its own press and release, as WebKitGTK reports it', async () => {
  const p = await open();
  const field = p.$('hotkey-field');
  const up = (init) => p.w.dispatchEvent(new p.w.KeyboardEvent('keyup', { bubbles: true, ...init }));
  field.focus();
  // WebKitGTK: key "Super", code "OSLeft", and no modifier flag on any event.
  key(p.w, { code: 'OSLeft', key: 'Super' });
  assert.equal(field.textContent, 'Win + …');
  key(p.w, { code: 'ShiftLeft', key: 'Shift', shiftKey: true });
  assert.equal(field.textContent, 'Shift + Win + …');
  key(p.w, { code: 'KeyW', key: 'W', shiftKey: true });
  assert.equal(field.textContent, 'Shift + Win + W');
  up({ code: 'OSLeft', key: 'Super' });
  key(p.w, { code: 'KeyQ', key: 'q', ctrlKey: true });
  assert.equal(field.textContent, 'Ctrl + Q', 'released, Super no longer counts');
  // Held while the window loses the keyboard, its release never arrives.
  key(p.w, { code: 'OSRight', key: 'Super' });
  p.w.dispatchEvent(new p.w.Event('blur'));
  key(p.w, { code: 'KeyE', key: 'e', altKey: true });
  assert.equal(field.textContent, 'Alt + E');
  // The Alt key pressed after Shift comes as "Meta" with the Meta flag: it is Alt.
  key(p.w, { code: 'ShiftLeft', key: 'Shift', shiftKey: true });
  key(p.w, { code: 'AltLeft', key: 'Meta', shiftKey: true, metaKey: true });
  assert.equal(field.textContent, 'Alt + Shift + …');
  key(p.w, { code: 'KeyK', key: 'K', shiftKey: true, altKey: true });
  assert.equal(field.textContent, 'Alt + Shift + K');
  up({ code: 'AltLeft', key: 'Meta', shiftKey: true, altKey: true });
  key(p.w, { code: 'OSLeft', key: 'Super' });
  key(p.w, { code: 'KeyQ', key: 'Q', shiftKey: true });
  p.$('hotkey-save').click();
  await flush();
  assert.deepEqual(p.bridge.named('set_hotkey').map((c) => c.args.spec), ['shift+win+q']);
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

const withAccount = (account) => sampleState({ account: { ...sampleState().account, ...account } });

test('account card by standing: development, refused, signed in, limited', async () => {
  const cases = [
    [{ dev: true }, 'Using the development token', 'Sign in', { data: true, devices: true, web: true, manual: false }],
    [{ refused: true }, 'Signed out', 'Sign in', { data: true, devices: true, web: true, manual: false }],
    [{}, 'Signed in', 'Sign out', { data: false, devices: false, web: false, manual: true, email: true }],
    [{ limited: true }, 'Signed in', 'Sign out', { data: false, devices: false, web: false, manual: true, email: false }],
    [{ signedIn: false }, 'Not signed in', 'Sign in', { data: true, devices: true, web: true, manual: false }],
  ];
  for (const [account, line, action, hidden] of cases) {
    const p = await open({ account_status: { plan: 'free', credits: 3, unlimited: false, subscribed: null }, devices: { devices: [], limit: 3 } }, { state: withAccount(account) });
    await flush();
    const label = JSON.stringify(account);
    assert.equal(p.$('account-state').textContent, line, label);
    assert.equal(p.$('account-action').textContent, action, label);
    assert.equal(p.$('data-card').hidden, hidden.data, label);
    assert.equal(p.$('delete-card').hidden, hidden.data, label);
    assert.equal(p.$('devices-card').hidden, hidden.devices, label);
    assert.equal(p.$('web-account-row').hidden, hidden.web, label);
    assert.equal(p.$('manual').hidden, hidden.manual, label);
    if ('email' in hidden) assert.equal(p.$('email-signin-row').hidden, hidden.email, label);
    // The plan is asked whenever a token is present, even a refused or development one.
    assert.equal(p.bridge.named('account_status').length, account.signedIn === false ? 0 : 1, label);
  }
});

test('plan card texts and buttons follow the account status', async () => {
  const cases = [
    [{ plan: 'free', credits: 3, unlimited: false, subscribed: null }, {}, 'Free plan', /^Three captures a day/, [false, false, true]],
    [{ plan: 'dovi', credits: 2400, unlimited: false, subscribed: null }, {}, 'Borvix Dovi', /each billing month/, [true, true, false]],
    [{ plan: 'dovi', credits: 2400, unlimited: false, subscribed: false }, {}, 'Borvix Dovi', /no subscription on this account to manage\.$/, [true, true, true]],
    [{ plan: 'free', credits: 50, unlimited: false, subscribed: null }, { dev: true }, 'Free plan', /^50 credits left this month, on the development account/, [true, true, true]],
    [{ plan: 'free', credits: 0, unlimited: true, subscribed: null }, { dev: true }, 'Development proxy', /^Unlimited credits\./, [true, true, true]],
  ];
  for (const [status, account, title, detail, hidden] of cases) {
    const p = await open({ account_status: status, devices: { devices: [], limit: 3 } }, { state: withAccount(account) });
    await flush();
    assert.equal(p.$('plan-card').hidden, false);
    assert.equal(p.$('plan-name').textContent, title);
    assert.match(p.$('plan-detail').textContent, detail);
    assert.deepEqual(['upgrade', 'upgrade-annual', 'manage'].map((id) => p.$(id).hidden), hidden, JSON.stringify(status));
  }
  const failed = await open({ account_status: reject('offline') });
  await flush();
  assert.equal(failed.$('plan-card').hidden, true);
});

test('hand-off buttons wait for the browser and get their first label back on focus', async () => {
  let checkout = () => Promise.resolve(null);
  const p = await open({ account_status: { plan: 'free', credits: 3, unlimited: false, subscribed: null }, devices: { devices: [], limit: 3 }, start_checkout: (a) => checkout(a) });
  await flush();
  const upgrade = p.$('upgrade');
  upgrade.click();
  assert.equal(upgrade.textContent, 'Opening…');
  assert.equal(p.$('upgrade-annual').disabled, true);
  await flush();
  assert.deepEqual(p.bridge.named('start_checkout')[0].args, { term: 'monthly' });
  assert.equal(upgrade.textContent, 'Waiting for your browser…');
  upgrade.click();
  await flush();
  assert.equal(upgrade.textContent, 'Waiting for your browser…');
  const plans = p.bridge.named('account_status').length;
  p.w.dispatchEvent(new p.w.Event('focus'));
  await flush();
  assert.equal(upgrade.textContent, 'Upgrade to Dovi');
  assert.equal(p.bridge.named('account_status').length, plans + 1, 'focus after a hand-off renders again');
  p.w.dispatchEvent(new p.w.Event('focus'));
  await flush();
  assert.equal(p.bridge.named('account_status').length, plans + 1, 'a focus with nothing handed off does nothing');

  checkout = () => Promise.reject('Checkout is not available.');
  p.$('upgrade-annual').click();
  await flush();
  assert.equal(p.$('upgrade-annual').textContent, 'Or $99/year');
  assert.equal(p.$('upgrade-annual').disabled, false);
  assert.equal(p.$('account-error').textContent, 'Checkout is not available.');
});

test('the plan is read again whenever the Account section opens', async () => {
  let credits = 47;
  const p = await open({ account_status: () => Promise.resolve({ plan: 'free', credits, unlimited: false, subscribed: null }), devices: { devices: [], limit: 3 }, usage_status: { heading: 'Free', summary: 's', rows: [], note: '' } }, { state: withAccount({ dev: true }) });
  await flush();
  assert.match(p.$('plan-detail').textContent, /^47 credits left/);

  credits = 29;
  p.d.querySelector('.tab[data-section="usage"]').click();
  await flush();
  assert.match(p.$('plan-detail').textContent, /^47 credits left/);
  p.d.querySelector('.tab[data-section="account"]').click();
  await flush();
  assert.match(p.$('plan-detail').textContent, /^29 credits left/, 'the Account section opened');
  credits = 13;
  p.bridge.emit('borvix://section', 'account');  // a refused capture opens it from the core
  await flush();
  assert.match(p.$('plan-detail').textContent, /^13 credits left/);
});

test('devices list: rows, dates, the current device, removal and failures', async () => {
  let forget = () => Promise.resolve({ devices: [], limit: 3 });
  const list = {
    limit: 3,
    devices: [
      { id: 1, name: 'Desk <b>box</b>', added: '2026-03-04T10:00:00+02', last_used: null, current: true },
      { id: 2, name: '', added: 'garbage-dateT12', last_used: '2026-05-06T00:00:00Z', current: false },
    ],
  };
  const p = await open({ account_status: reject('x'), devices: list, forget_device: (a) => forget(a) });
  await flush();
  assert.equal(p.$('devices-note').textContent, '2 of 3 devices. Borvix can be signed in on 3 at once — remove one to make room for another.');
  const rows = [...p.$('devices-list').children];
  assert.equal(rows.length, 2);
  assert.equal(rows[0].querySelector('strong').textContent, 'Desk <b>box</b>', 'names stay text');
  assert.equal(rows[0].querySelector('b'), null);
  assert.equal(rows[0].querySelector('.device-here').textContent, 'This device');
  const facts0 = rows[0].querySelector('p').textContent;
  assert.match(facts0, /^Signed in .*2026 · not used yet$/);
  assert.doesNotMatch(facts0, /Invalid/);
  assert.equal(rows[1].querySelector('strong').textContent, 'Unnamed device');
  assert.match(rows[1].querySelector('p').textContent, /^Signed in garbage-date · last used .*2026$/);
  assert.deepEqual(rows.map((r) => r.querySelector('button').textContent), ['Sign out', 'Remove']);

  forget = () => Promise.reject('That device is already gone.');
  const remove = rows[1].querySelector('button');
  remove.click();
  assert.equal(remove.textContent, 'Removing…');
  await flush();
  assert.deepEqual(p.bridge.named('forget_device')[0].args, { id: 2 });
  assert.equal(remove.textContent, 'Remove');
  assert.equal(remove.disabled, false);
  assert.equal(p.$('devices-error').hidden, false);
  assert.equal(p.$('devices-error').textContent, 'That device is already gone.');

  forget = () => Promise.resolve({ devices: [], limit: 5 });
  remove.click();
  await flush();
  assert.equal(p.$('devices-error').hidden, true);
  assert.equal(p.$('devices-list').children.length, 0);
  assert.equal(p.$('devices-note').textContent, 'No devices are signed in yet. Borvix can be signed in on 5 at once.');
});

test('a failed device read shows its text beside a fixed note', async () => {
  const p = await open({ account_status: reject('x'), devices: reject('Sign in first.') });
  await flush();
  assert.equal(p.$('devices-note').textContent, 'Could not read your devices.');
  assert.equal(p.$('devices-error').textContent, 'Sign in first.');
  assert.equal(p.$('devices-error').hidden, false);
});

test('deletion asks twice within ten seconds; export shows Saved then comes back', async () => {
  const p = await open({ account_status: reject('x'), devices: { devices: [], limit: 3 }, export_account: '/tmp/borvix-export.json', delete_account: reject('Sign in by email first.') });
  await flush();
  p.$('delete-account').click();
  assert.equal(p.$('delete-confirm').hidden, false);
  assert.equal(p.$('delete-account').hidden, true);
  p.clock.advance(10000);
  assert.equal(p.$('delete-confirm').hidden, true);
  assert.equal(p.$('delete-account').hidden, false);

  p.$('delete-account').click();
  p.$('delete-really').click();
  assert.equal(p.$('delete-really').textContent, 'Deleting…');
  await flush();
  assert.equal(p.$('account-error').textContent, 'Sign in by email first.');
  assert.equal(p.$('delete-confirm').hidden, true);
  assert.equal(p.$('delete-really').textContent, 'Delete permanently');

  const download = p.$('export-data');
  download.click();
  assert.equal(download.textContent, 'Preparing…');
  await flush();
  assert.equal(download.textContent, 'Saved');
  assert.equal(download.title, '/tmp/borvix-export.json');
  assert.equal(p.$('account-error').textContent, '');
  p.clock.advance(2000);
  assert.equal(download.textContent, 'Download');
  assert.equal(download.disabled, false);
});

test('pasted token: trimmed, checked, kept on failure; sign-in errors open the box', async () => {
  let save = () => Promise.reject('That token was not accepted.');
  const p = await open({ save_token: (a) => save(a), account_status: reject('x') }, { state: withAccount({ signedIn: false }) });
  const form = p.$('token-form');
  p.$('token').value = '   ';
  form.dispatchEvent(new p.w.Event('submit', { cancelable: true }));
  assert.equal(p.bridge.named('save_token').length, 0);
  p.$('token').value = '  bvx_abc  ';
  form.dispatchEvent(new p.w.Event('submit', { cancelable: true }));
  assert.equal(p.$('finish').textContent, 'Checking…');
  await flush();
  assert.deepEqual(p.bridge.named('save_token')[0].args, { token: 'bvx_abc' });
  assert.equal(p.$('account-error').textContent, 'That token was not accepted.');
  assert.equal(p.$('token').value, '  bvx_abc  ');
  assert.equal(p.$('finish').textContent, 'Use this token');
  save = () => Promise.resolve(null);
  p.$('manual').open = true;
  form.dispatchEvent(new p.w.Event('submit', { cancelable: true }));
  await flush();
  assert.equal(p.$('token').value, '');
  assert.equal(p.$('manual').open, false);

  const reads = p.bridge.named('settings_state').length;
  p.bridge.emit('borvix://signed-in', { error: 'The sign-in link has expired.' });
  await flush();
  assert.equal(p.$('account-error').textContent, 'The sign-in link has expired.');
  assert.equal(p.$('manual').open, true);
  assert.equal(p.bridge.named('settings_state').length, reads + 1);
});

test('usage: rows and meters from the report, fixed notes otherwise', async () => {
  const report = {
    heading: 'Free plan', summary: '2 of 3 today', note: 'Days end at midnight UTC.', unlimited: false,
    rows: [
      { label: 'Today', value: '2 of 3', used: 2, limit: 3 },
      { label: 'This week', value: '12 of 10', used: 12, limit: 10 },
      { label: '<i>Best</i>', value: '4', used: 4, limit: null },
      { label: 'Zero', value: '0', used: 0, limit: 0 },
    ],
  };
  const p = await open({ usage_status: report, account_status: reject('x'), devices: { devices: [], limit: 3 } });
  p.d.querySelector('.tab[data-section="usage"]').click();
  await flush();
  assert.equal(p.$('usage-plan').textContent, 'Free plan');
  assert.equal(p.$('usage-note').textContent, '2 of 3 today');
  assert.equal(p.$('usage-windows').textContent, 'Days end at midnight UTC.');
  const stats = [...p.$('usage-stats').children];
  assert.deepEqual(stats.map((s) => s.querySelector('.stat-line').textContent), ['Today2 of 3', 'This week12 of 10', '<i>Best</i>4', 'Zero0']);
  assert.deepEqual(stats.map((s) => (s.querySelector('.meter-fill') || { style: { width: null } }).style.width), ['67%', '100%', null, null]);
  assert.ok(stats[1].querySelector('.meter-fill').classList.contains('over'));
  assert.ok(!stats[0].querySelector('.meter-fill').classList.contains('over'));

  const cases = [
    [{ usage_status: reject('The service is unreachable.') }, {}, 'Could not read your usage.', 'The service is unreachable.', 1],
    [{ usage_status: { heading: 'x', summary: 'y', rows: [], note: 'z' } }, {}, 'This proxy is too old to describe your usage.', '', 1],
    [{}, { refused: true }, 'Sign in again to see what this account has used.', '', 0],
    [{}, { signedIn: false }, 'Sign in to see what this account has used.', '', 0],
  ];
  for (const [replies, account, note, error, calls] of cases) {
    const q = await open({ account_status: reject('x'), devices: { devices: [], limit: 3 }, ...replies }, { state: withAccount(account) });
    q.d.querySelector('.tab[data-section="usage"]').click();
    await flush();
    assert.equal(q.$('usage-plan').textContent, 'Usage');
    assert.equal(q.$('usage-note').textContent, note);
    assert.equal(q.$('usage-error').textContent, error);
    assert.equal(q.$('usage-error').hidden, error === '');
    assert.equal(q.$('usage-stats').children.length, 0);
    assert.equal(q.bridge.named('usage_status').length, calls, note);
  }
});

const entry = (id, extra = {}) => ({ id, created_ms: 0, updated_ms: Date.UTC(2020, 0, 2, 9, 5), width: 1024, height: 768, bytes: 10, tier: 'Fast', turns: 1, asks_left: 2, title: 'Chat ' + id, excerpt: null, ...extra });

async function openArchive(replies, options) {
  const p = await open({ account_status: reject('x'), devices: { devices: [], limit: 3 }, ...replies }, options);
  p.d.querySelector('.tab[data-section="archive"]').click();
  await flush();
  return p;
}

test('archive rows: model text stays text, facts line, summary and empty texts', async () => {
  const now = 1_700_000_000_000 - 60_000;  // the page's fake clock reads 1_700_000_000_000
  const entries = [
    entry('a', { title: '**Bold** <img src=x onerror=alert(1)> and $x^2$', updated_ms: now, tier: 'Fast', asks_left: 10, excerpt: '…<script>bad()</script> match…' }),
    entry('b', { title: '', asks_left: 1, tier: 'Best' }),
    entry('c', { asks_left: 0 }),
  ];
  const p = await openArchive({ archive_list: entries });
  assert.deepEqual(p.bridge.named('archive_list')[0].args, { query: null });
  const rows = [...p.$('archive-list').children];
  assert.equal(rows.length, 3);
  const title = rows[0].querySelector('strong').textContent;
  assert.ok(title.startsWith('Bold <img src=x onerror=alert(1)> and '), title);
  assert.equal(p.$('archive-list').querySelectorAll('script, img:not(.archive-shot), b').length, 0);
  assert.equal(rows[0].querySelector('.archive-excerpt').textContent, '…<script>bad()</script> match…');
  const facts = rows[0].querySelector('.archive-meta').textContent.split(' · ');
  assert.match(facts[0], /^Today, \d{1,2}[:.]\d\d/);
  assert.deepEqual(facts.slice(1), ['1024x768', 'Fast', '10 follow-ups left']);
  assert.equal(rows[1].querySelector('strong').textContent, 'Untitled chat');
  assert.match(rows[1].querySelector('.archive-meta').textContent, /, 2020, .* · 1024x768 · Best · 1 follow-up left$/);
  assert.match(rows[2].querySelector('.archive-meta').textContent, / · no follow-ups left$/);
  assert.equal(rows[1].querySelector('button.quiet').getAttribute('aria-label'), 'Remove untitled chat');
  assert.equal(rows[1].querySelector('.archive-excerpt'), null);
  assert.equal(p.$('archive-summary').textContent, '3 chats, kept on this computer.');
  assert.equal(p.$('archive-clear').hidden, false);
  assert.equal(p.$('archive-empty').hidden, true);

  for (const [list, summary] of [[[entry('a')], '1 chat, kept on this computer.'], [[], 'Kept on this computer, never uploaded.']]) {
    const q = await openArchive({ archive_list: list });
    assert.equal(q.$('archive-summary').textContent, summary);
    assert.equal(q.$('archive-empty').hidden, list.length > 0);
    assert.equal(q.$('archive-clear').hidden, list.length === 0);
  }
  const failed = await openArchive({ archive_list: reject('The archive folder cannot be read.') });
  assert.equal(failed.$('archive-error').hidden, false);
  assert.equal(failed.$('archive-error').textContent, 'The archive folder cannot be read.');
  assert.equal(failed.$('archive-list').children.length, 0);
});

test('archive search debounces typing, drops late answers and clears on Escape', async () => {
  const pending = [];
  const p = await openArchive({
    archive_list: (args) => new Promise((resolve) => pending.push({ args, resolve })),
  });
  pending.shift().resolve([entry('a'), entry('b')]);
  await flush();
  const search = p.$('archive-search');
  for (const text of ['a', 'ab', 'abc']) {
    search.value = text;
    search.dispatchEvent(new p.w.Event('input'));
    p.clock.advance(100);
  }
  assert.equal(pending.length, 0);
  p.clock.advance(40);
  assert.deepEqual(pending.map((c) => c.args), [{ query: 'abc' }], 'one read, 140 ms after the last letter');

  // Escape before the filtered answer arrives: the full list wins.
  const esc = new p.w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  search.dispatchEvent(esc);
  assert.equal(esc.defaultPrevented, true);
  assert.equal(search.value, '');
  assert.equal(p.bridge.named('hide_window').length, 0, 'Escape with text only clears the box');
  assert.deepEqual(pending[1].args, { query: null });
  pending[1].resolve([entry('a'), entry('b')]);
  await flush();
  pending[0].resolve([]);
  await flush();
  assert.equal(p.$('archive-list').children.length, 2);
  assert.equal(p.$('archive-summary').textContent, '2 chats, kept on this computer.');

  search.value = 'xyz';
  search.dispatchEvent(new p.w.Event('input'));
  p.clock.advance(140);
  pending[2].resolve([]);
  await flush();
  assert.equal(p.$('archive-empty').textContent, 'No chats match "xyz". Press Escape to see them all.');
  assert.equal(p.$('archive-summary').textContent, '0 of your chats match.');
  assert.equal(p.$('archive-clear').hidden, true);

  search.value = '';
  search.dispatchEvent(new p.w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  assert.equal(p.bridge.named('hide_window').length, 1, 'Escape in an empty box hides the window');
});

test('archive buttons: one armed at a time, removal, clearing, opening a vanished chat', async () => {
  let open_ = () => Promise.resolve(null);
  const p = await openArchive({
    archive_list: [entry('a'), entry('b')],
    archive_remove: reject('That chat is no longer in the archive.'),
    archive_open: (a) => open_(a),
  });
  const removes = () => [...p.$('archive-list').children].map((r) => r.querySelector('button.quiet'));
  const [first, second] = removes();
  first.click();
  assert.equal(first.textContent, 'Remove?');
  assert.ok(first.classList.contains('danger'));
  second.click();
  assert.equal(first.textContent, 'Remove');
  assert.ok(!first.classList.contains('danger'));
  assert.equal(second.textContent, 'Remove?');
  second.click();
  await flush();
  assert.deepEqual(p.bridge.named('archive_remove')[0].args, { id: 'b' });
  assert.equal(p.$('archive-error').textContent, 'That chat is no longer in the archive.');
  assert.equal(p.$('archive-error').hidden, false, 'the redraw keeps the failure on screen');
  assert.equal(p.bridge.named('archive_list').length, 2, 'the list is read again after a removal');

  const clear = p.$('archive-clear');
  clear.click();
  assert.equal(clear.textContent, 'Delete every chat?');
  p.d.querySelector('.tab[data-section="usage"]').click();
  assert.equal(clear.textContent, 'Clear archive', 'a tab press disarms Clear archive');
  p.d.querySelector('.tab[data-section="archive"]').click();
  await flush();
  p.$('archive-clear').click();
  p.$('archive-clear').click();
  await flush();
  assert.equal(p.bridge.named('archive_clear').length, 1);

  open_ = () => Promise.reject('That chat is no longer in the archive.');
  const reads = p.bridge.named('archive_list').length;
  const openButton = p.$('archive-list').querySelector('.archive-open');
  openButton.click();
  assert.equal(openButton.disabled, true);
  await flush();
  assert.deepEqual(p.bridge.named('archive_open')[0].args, { id: 'a' });
  assert.equal(p.$('archive-error').hidden, false);
  assert.equal(p.bridge.named('archive_list').length, reads + 1);
});

test('archive changes redraw only while the section is shown', async () => {
  const p = await openArchive({ archive_list: [] });
  p.bridge.emit('borvix://archive-changed', null);
  await flush();
  assert.equal(p.bridge.named('archive_list').length, 2);
  p.d.querySelector('.tab[data-section="usage"]').click();
  p.bridge.emit('borvix://archive-changed', null);
  await flush();
  assert.equal(p.bridge.named('archive_list').length, 2);
});

test('archive pictures load when near the view, once, and a failure stays silent', async () => {
  const observed = [];
  let observerCallback = null;
  const before = (w) => {
    w.IntersectionObserver = class {
      constructor(cb, options) { observerCallback = cb; this.options = options; w.__observerOptions = options; }
      observe(el) { observed.push(el); }
      unobserve(el) { observed.splice(observed.indexOf(el), 1); }
    };
  };
  const p = await openArchive({
    archive_list: [entry('a'), entry('b')],
    archive_picture: (a) => (a.id === 'a' ? Promise.resolve('data:image/png;base64,AAAA') : Promise.reject('gone')),
  }, { before });
  assert.equal(p.w.__observerOptions.rootMargin, '400px 0px 400px 0px');
  assert.equal(observed.length, 2);
  observerCallback(observed.map((el) => ({ target: el, isIntersecting: true })));
  await flush();
  const shots = [...p.$('archive-list').querySelectorAll('.archive-shot')];
  assert.equal(shots[0].getAttribute('src'), 'data:image/png;base64,AAAA');
  assert.equal(shots[1].getAttribute('src'), null);
  assert.equal(p.$('archive-error').hidden, true);
  // Redrawn rows take the cached picture without asking again.
  p.bridge.emit('borvix://archive-changed', null);
  await flush();
  assert.equal(p.$('archive-list').querySelector('.archive-shot').getAttribute('src'), 'data:image/png;base64,AAAA');
  assert.equal(p.bridge.named('archive_picture').length, 2);
});

test('update strip: asked at start, told by the start-up check, installs only when the button said so', async () => {
  let status = { state: 'unknown' };
  let install = () => new Promise(() => {});
  const p = await open({
    update_state: () => Promise.resolve(status),
    check_for_update: () => Promise.resolve({ state: 'upToDate' }),
    install_update: () => install(),
  });
  const text = p.$('update-state');
  const button = p.$('update-action');
  assert.equal(text.textContent, '');
  assert.equal(button.textContent, 'Check for updates');
  assert.equal(button.hidden, false);
  p.bridge.emit('borvix://update-state', { state: 'upToDate' });
  assert.equal(text.textContent, 'Borvix is up to date.');
  assert.equal(button.textContent, 'Check again');

  // A later check found a release: the press shows it and does not install.
  status = { state: 'available', version: '1.1.0', notes: '<b>notes</b>', date: null };
  button.click();
  await flush();
  assert.equal(text.textContent, 'Version 1.1.0 is available.');
  assert.equal(button.textContent, 'Install and restart');
  assert.equal(p.bridge.named('install_update').length, 0);
  assert.doesNotMatch(p.$('general').textContent, /notes/);

  p.bridge.emit('borvix://update-progress', { downloaded: 5, total: 10 });
  assert.equal(text.textContent, 'Version 1.1.0 is available.', 'progress from elsewhere changes nothing');
  button.click();
  await flush();
  assert.equal(p.bridge.named('install_update').length, 1);
  assert.equal(text.textContent, 'Downloading…');
  assert.equal(button.hidden, true);
  for (const [payload, shown] of [
    [{ downloaded: 5, total: null }, 'Downloading…'],
    [{ downloaded: 999, total: 1000 }, 'Downloading… 99%'],
    [{ downloaded: 0, total: 0, installing: true }, 'Installing… Borvix will restart.'],
  ]) {
    p.bridge.emit('borvix://update-progress', payload);
    assert.equal(text.textContent, shown);
  }
  p.bridge.emit('borvix://update-state', { state: 'upToDate' });
  assert.equal(button.hidden, true, 'while installing the button stays hidden');
});

test('update strip: a failed install offers Try again, which installs again; a check with no release rechecks', async () => {
  let status = { state: 'available', version: '2.0.0' };
  const p = await open({
    update_state: () => Promise.resolve(status),
    install_update: reject('The update could not be installed: the signature does not match'),
    check_for_update: () => Promise.resolve({ state: 'unavailable', reason: 'The update service did not answer.' }),
  });
  const text = p.$('update-state');
  const button = p.$('update-action');
  assert.equal(button.textContent, 'Install and restart');
  button.click();
  await flush();
  assert.equal(text.textContent, 'The update could not be installed: the signature does not match');
  assert.equal(button.textContent, 'Try again');
  button.click();
  await flush();
  assert.equal(p.bridge.named('install_update').length, 2);

  status = { state: 'upToDate' };
  button.click();
  await flush();
  assert.equal(p.bridge.named('check_for_update').length, 1);
  assert.equal(text.textContent, 'The update service did not answer.');
  assert.equal(button.textContent, 'Check for updates');
});

test('report a bug: diagnostics on every arrival, send and copy outcomes, status hides after 6 s', async () => {
  let diagnostics = () => Promise.resolve('version 1.0.25\napi http://127.0.0.1');
  let send = () => Promise.resolve(null);
  let clipboardWorks = true;
  const copied = [];
  const p = await open({
    report_diagnostics: () => diagnostics(),
    send_report: () => send(),
    report_text: (a) => Promise.resolve('REPORT\n' + a.description),
  }, {
    before: (w) => {
      Object.defineProperty(w.navigator, 'clipboard', {
        value: { writeText: (t) => (clipboardWorks ? (copied.push(t), Promise.resolve()) : Promise.reject(new Error('denied'))) },
      });
    },
  });
  const tab = p.d.querySelector('.tab[data-section="report"]');
  tab.click();
  await flush();
  assert.equal(p.$('report-diagnostics').textContent, 'version 1.0.25\napi http://127.0.0.1');
  diagnostics = () => Promise.reject('no state');
  p.d.querySelector('.tab[data-section="general"]').click();
  tab.click();
  await flush();
  assert.equal(p.$('report-diagnostics').textContent, 'Could not read diagnostics: no state');

  const status = p.$('report-status');
  p.$('report-description').value = 'It <b>broke</b>';
  p.$('report-send').click();
  assert.equal(status.textContent, 'Opening your mail app…');
  await flush();
  assert.deepEqual(p.bridge.named('send_report')[0].args, { description: 'It <b>broke</b>' });
  assert.equal(status.textContent, 'Your mail app should be open with the report in it.');
  send = () => Promise.reject('xdg-open failed');
  p.$('report-send').click();
  await flush();
  assert.equal(status.textContent, 'Could not open a mail app. Use Copy report and paste it into an email.');

  p.clock.advance(3000);
  p.$('report-copy').click();
  await flush();
  assert.deepEqual(copied, ['REPORT\nIt <b>broke</b>']);
  assert.equal(status.textContent, 'Report copied. Send it to help@example.org.', 'the address the core gives');
  p.clock.advance(5999);
  assert.equal(status.hidden, false, 'the second message gets its own 6 s');
  p.clock.advance(1);
  assert.equal(status.hidden, true);

  clipboardWorks = false;
  p.$('report-copy').click();
  await flush();
  assert.equal(p.$('report-description').value, 'REPORT\nIt <b>broke</b>');
  assert.equal(p.d.activeElement, p.$('report-description'));
  assert.equal(status.textContent, 'Could not reach the clipboard. The report is selected above - press Ctrl+C.');
});

test('bottom fade follows the remaining scroll', async () => {
  const p = await open();
  const pane = p.$('pane');
  const metrics = { scrollHeight: 1000, clientHeight: 400, scrollTop: 0 };
  for (const name of Object.keys(metrics)) Object.defineProperty(pane, name, { get: () => metrics[name], configurable: true });
  for (const [top, opacity] of [[0, '1'], [564, '0.5'], [600, '0'], [700, '0']]) {
    metrics.scrollTop = top;
    pane.dispatchEvent(new p.w.Event('scroll'));
    assert.equal(p.$('fade').style.opacity, opacity, `scroll top ${top}`);
  }
});
