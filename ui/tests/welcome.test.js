'use strict';
// The welcome page against a fake bridge: every exit finishes the flow, the
// signed-in screen puts itself away once, and a sign-out puts it back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { JSDOM, VirtualConsole } = require('jsdom');
const { fakeBridge, FakeClock, settle } = require('./page-harness.js');

const UI = path.join(__dirname, '..');
const source = (name) => fs.readFileSync(path.join(UI, name), 'utf8');
const flush = async () => { for (let i = 0; i < 5; i++) await settle(); };

async function open(replies = {}, trigger = 'Win+Shift+Q') {
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(source('welcome.html'), { runScripts: 'outside-only', pretendToBeVisual: true, url: 'https://borvix.localhost/welcome.html', virtualConsole });
  const w = dom.window;
  const clock = new FakeClock();
  clock.install(w);
  const bridge = fakeBridge({ settings_state: { theme: 'dark', themes: [], transparency: 0, hotkey: { trigger } }, ...replies });
  w.__BORVIX__ = bridge;
  w.eval(source('theme.js'));
  w.eval(source('welcome.js'));
  await flush();
  return { w, d: w.document, $: (id) => w.document.getElementById(id), bridge, clock, errors };
}

test('Close and Not now both finish the flow', async () => {
  for (const id of ['close', 'not-now']) {
    const p = await open();
    p.$(id).click();
    await flush();
    assert.equal(p.bridge.named('finish_welcome').length, 1, id);
  }
});

test('the hotkey line shows the bound combination, or nothing', async () => {
  const bound = await open();
  assert.equal(bound.$('hotkey-line').hidden, false);
  assert.equal(bound.$('hotkey-key').textContent, 'Win+Shift+Q');
  const none = await open({}, '');
  assert.equal(none.$('hotkey-line').hidden, true);
  const down = await open({ settings_state: () => Promise.reject('unreachable') });
  assert.equal(down.$('hotkey-line').hidden, true);
});

test('sign-in: waiting, a failure to open the browser, and a refused link', async () => {
  let signin = () => Promise.reject('could not open https://example.invalid: no browser');
  const p = await open({ open_signin: () => signin() });
  const button = p.$('signin');
  button.click();
  await flush();
  assert.equal(p.$('error').textContent, 'could not open https://example.invalid: no browser');
  assert.equal(button.textContent, 'Sign in or create an account');
  signin = () => Promise.resolve(null);
  button.click();
  assert.equal(p.$('error').textContent, '', 'pressing again clears the error');
  await flush();
  assert.equal(button.textContent, 'Waiting for your browser…');

  p.bridge.emit('borvix://signed-in', { error: 'That sign-in link has expired.' });
  assert.equal(p.$('error').textContent, 'That sign-in link has expired.');
  assert.equal(button.textContent, 'Try signing in again');
  assert.ok(!p.$('main').classList.contains('done'));
  button.click();
  assert.equal(p.$('error').textContent, '');
  await flush();
  assert.equal(p.bridge.named('open_signin').length, 3);
});

test('a good sign-in shows the account for 3.4 s once, then finishes and resets', async () => {
  const p = await open();
  p.bridge.emit('borvix://signed-in', { account: '<b>ada@example.com</b>' });
  p.clock.advance(1000);
  p.bridge.emit('borvix://signed-in', { account: '<b>ada@example.com</b>' });
  assert.ok(p.$('main').classList.contains('done'));
  assert.equal(p.$('lede').textContent, 'Signed in as <b>ada@example.com</b>.');
  assert.equal(p.$('lede').querySelector('b'), null, 'the account stays text');
  p.clock.advance(3399);
  assert.equal(p.bridge.named('finish_welcome').length, 0, 'the second event restarted the one timer');
  p.clock.advance(1);
  assert.equal(p.bridge.named('finish_welcome').length, 1);
  p.clock.advance(10000);
  assert.equal(p.bridge.named('finish_welcome').length, 1, 'one timer, not two');
  assert.ok(!p.$('main').classList.contains('done'));
  assert.equal(p.$('lede').textContent, 'Press a hotkey, drag a box over anything confusing, and get a plain-English answer.');
  assert.equal(p.$('signin').textContent, 'Sign in or create an account');
});

test('a sign-out within the 3.4 s cancels the hiding and shows the first state', async () => {
  const p = await open();
  p.bridge.emit('borvix://signed-in', { account: 'ada@example.com' });
  p.clock.advance(2000);
  p.bridge.emit('borvix://signed-out', null);
  assert.ok(!p.$('main').classList.contains('done'));
  p.clock.advance(5000);
  assert.equal(p.bridge.named('finish_welcome').length, 0);
});

test('legal links open their documents; a failure is only logged', async () => {
  const p = await open({ open_legal: () => Promise.reject('no browser') });
  const logged = [];
  p.w.console.error = (text) => logged.push(text);
  for (const b of p.d.querySelectorAll('[data-legal]')) b.click();
  await flush();
  assert.deepEqual(p.bridge.named('open_legal').map((c) => c.args), [{ document: 'terms' }, { document: 'privacy' }]);
  assert.deepEqual(logged, ['could not open the legal document', 'could not open the legal document']);
  assert.equal(p.$('error').textContent, '');
});
