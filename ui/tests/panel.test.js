'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load, fakeBridge, settle } = require('./page-harness');

const pages = [];
test.afterEach(() => {
  for (const page of pages.splice(0)) assert.deepEqual(page.errors.map(String), [], 'the page threw');
});

function panel(replies) {
  const bridge = fakeBridge(replies);
  const page = load({ page: true, bridge });
  pages.push(page);
  const $ = (id) => page.document.getElementById(id);
  return { ...page, bridge, $ };
}

const CAPTURE = { width: 640, height: 480, kib: 37, local_ms: 12.34, tier: 'Fast', credits: 1, question: 'what is this?' };
const DONE = { input_tokens: 1200, output_tokens: 80, credits_remaining: 41, allowance: null, first_token_ms: 812.6, total_ms: 2345 };

test('a capture streams, finishes and fills the header and footer', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  assert.equal(p.$('region').textContent, '640 x 480  ·  37 KiB  ·  12.3ms  ·  Fast · 1 credit');
  assert.equal(p.$('ask').hidden, false);
  assert.equal(p.$('waiting').hidden, false);
  assert.equal(p.$('question').disabled, true);
  assert.equal(p.$('copy-chat').disabled, true);
  assert.equal(p.$('copy-picture').disabled, false);
  const turn = p.document.querySelector('#thread .turn');
  assert.equal(turn.querySelector('.question').textContent, 'what is this?');

  p.bridge.emit('borvix://delta', { text: '## Heading\n\nSome **bold' });
  p.bridge.emit('borvix://delta', { text: '** text' });
  const answer = turn.querySelector('.answer');
  assert.equal(answer.querySelector('h2').textContent, 'Heading');
  assert.equal(answer.querySelector('strong').textContent, 'bold');
  assert.equal(p.$('waiting').hidden, true);
  assert.equal(p.clock.intervals(), 0, 'no reveal timer at reading speed 0');

  p.bridge.emit('borvix://done', DONE);
  assert.equal(p.$('footer').textContent, '813ms to first token  ·  2.3s total  ·  1200 in / 80 out  ·  41 credits left');
  assert.equal(p.$('question').disabled, false);
  assert.equal(p.$('copy-chat').disabled, false);
  assert.equal(p.$('finishing').hidden, true);
});

test('footer allowance texts and missing timings', () => {
  const cases = [
    [{ unit: 'analyses', remaining_today: 3, per_day: 5 }, '3 of 5 captures left today'],
    [{ unit: 'credits', remaining: 1 }, '1 credit left'],
    [{ unit: 'unlimited' }, 'unlimited credits'],
    [{ unit: 'unknown' }, null],
  ];
  for (const [allowance, text] of cases) {
    const p = panel();
    p.bridge.emit('borvix://capturing', CAPTURE);
    p.bridge.emit('borvix://done', { ...DONE, allowance, first_token_ms: null, total_ms: null });
    const expected = ['1200 in / 80 out'].concat(text ? [text] : []).join('  ·  ');
    assert.equal(p.$('footer').textContent, expected);
  }
});

test('a capture without a local time or tier shows no timing and no tier', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', { ...CAPTURE, local_ms: null, tier: undefined, question: null });
  assert.equal(p.$('region').textContent, '640 x 480  ·  37 KiB');
  assert.equal(p.document.querySelector('#thread .question'), null);
});

test('the reveal shows the chosen rate on average and never splits a surrogate pair', () => {
  const p = panel();
  p.bridge.emit('borvix://stream-speed', 25);
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'a'.repeat(200) });
  const answer = p.document.querySelector('#thread .answer');
  assert.equal(answer.textContent, '');
  p.clock.advance(2000);
  const shown = answer.textContent.length;
  assert.ok(shown >= 48 && shown <= 51, `about 50 characters in 2 s, got ${shown}`);

  const q = panel();
  q.bridge.emit('borvix://stream-speed', 25);
  q.bridge.emit('borvix://capturing', CAPTURE);
  q.bridge.emit('borvix://delta', { text: '😀'.repeat(40) });
  const a2 = q.document.querySelector('#thread .answer');
  for (let i = 0; i < 60; i += 1) {
    q.clock.advance(33);
    assert.doesNotMatch(a2.textContent, /[\uD800-\uDBFF](?![\uDC00-\uDFFF])/, 'a lone high surrogate is on screen');
  }
});

test('done while text is held back waits for the reveal; speed 0 then ends the turn', () => {
  const p = panel();
  p.bridge.emit('borvix://stream-speed', 25);
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'x'.repeat(50) });
  p.bridge.emit('borvix://done', DONE);
  p.clock.advance(500);
  assert.equal(p.$('footer').textContent, '');
  assert.equal(p.$('question').disabled, true);
  p.clock.advance(3000);
  assert.equal(p.document.querySelector('#thread .answer').textContent, 'x'.repeat(50));
  assert.match(p.$('footer').textContent, /1200 in \/ 80 out/);
  assert.equal(p.$('question').disabled, false);

  const q = panel();
  q.bridge.emit('borvix://stream-speed', 25);
  q.bridge.emit('borvix://capturing', CAPTURE);
  q.bridge.emit('borvix://delta', { text: 'y'.repeat(500) });
  q.bridge.emit('borvix://done', DONE);
  q.bridge.emit('borvix://stream-speed', 0);
  assert.equal(q.document.querySelector('#thread .answer').textContent, 'y'.repeat(500));
  assert.match(q.$('footer').textContent, /in \/ 80 out/);
  assert.equal(q.clock.intervals(), 0);
});

test('a failure during a throttled answer first shows everything that arrived', () => {
  const p = panel();
  p.bridge.emit('borvix://stream-speed', 25);
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'partial answer that is long' });
  p.bridge.emit('borvix://failed', { message: 'The answer stalled.', retryable: true, capture_failed: false, upgrade: true });
  assert.equal(p.document.querySelector('#thread .answer').textContent, 'partial answer that is long');
  assert.equal(p.$('error').textContent, 'The answer stalled.');
  assert.equal(p.$('footer').textContent, 'Nothing was charged. Try the hotkey again.');
  assert.equal(p.$('upgrade').hidden, false);
  assert.equal(p.$('upgrade').textContent, 'Upgrade to Dovi');
  assert.equal(p.$('question').disabled, false);
});

test('a failed capture removes the thread and the follow-up box', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://failed', { message: 'Could not capture.', retryable: false, capture_failed: true });
  assert.equal(p.$('thread').children.length, 0);
  assert.equal(p.$('ask').hidden, true);
  assert.equal(p.$('region').textContent, '');
  assert.equal(p.$('copy-picture').disabled, true);
  assert.equal(p.$('footer').textContent, 'Nothing was charged.');
  assert.equal(p.$('upgrade').hidden, true);
});

test('follow-ups: one send per question, the box refills on refusal unless retyped', async () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://done', DONE);
  const form = p.$('ask');
  const input = p.$('question');
  const submit = () => form.dispatchEvent(new p.window.Event('submit', { cancelable: true }));

  input.value = '  and then?  ';
  submit();
  submit();
  assert.deepEqual(p.bridge.named('follow_up').map((c) => c.args), [{ question: 'and then?' }]);
  assert.equal(input.disabled, true);
  assert.equal(input.value, '  and then?  ', 'the text stays until the core accepts it');

  p.bridge.emit('borvix://asked', { question: 'and then?', tier: 'Best', credits: 20 });
  assert.equal(input.value, '');
  assert.equal(p.$('region').textContent, 'Best · 20 credits · follow-up');
  const turns = p.document.querySelectorAll('#thread .turn');
  assert.equal(turns.length, 2);
  assert.equal(turns[1].querySelector('.question').textContent, 'and then?');

  p.bridge.emit('borvix://failed', { message: 'Follow-up limit reached for this chat.', retryable: false, capture_failed: false });
  assert.equal(input.value, 'and then?');
  assert.equal(input.disabled, false);

  // Something new typed before the refusal is kept.
  input.value = 'third';
  submit();
  p.bridge.emit('borvix://asked', { question: 'third', tier: 'Fast', credits: 1 });
  input.value = 'typed meanwhile';
  p.bridge.emit('borvix://failed', { message: 'no', retryable: false, capture_failed: false });
  assert.equal(input.value, 'typed meanwhile');

  // An answer that started keeps its question in the thread; no refill.
  input.value = 'fourth';
  submit();
  p.bridge.emit('borvix://asked', { question: 'fourth', tier: 'Fast', credits: 1 });
  p.bridge.emit('borvix://delta', { text: 'half' });
  p.bridge.emit('borvix://failed', { message: 'stalled', retryable: true, capture_failed: false });
  assert.equal(input.value, '');
  await settle();
});

test('a question over 2000 UTF-8 bytes is refused on the page and stays', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://done', DONE);
  const input = p.$('question');
  input.value = '€'.repeat(700);
  p.$('ask').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
  assert.equal(p.bridge.named('follow_up').length, 0);
  assert.equal(p.$('error').textContent, 'That question is too long. Shorten it a little and ask again.');
  assert.equal(input.getAttribute('aria-invalid'), 'true');
  assert.equal(input.value, '€'.repeat(700));
  input.dispatchEvent(new p.window.Event('input'));
  assert.equal(input.getAttribute('aria-invalid'), null);
});

test('a follow-up call the bridge refuses reopens the box and says why', async () => {
  const p = panel({ follow_up: () => Promise.reject('Command follow_up is not allowed.') });
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://done', DONE);
  p.$('question').value = 'why?';
  p.$('ask').dispatchEvent(new p.window.Event('submit', { cancelable: true }));
  await settle();
  assert.equal(p.$('question').disabled, false);
  assert.equal(p.$('error').textContent, 'Command follow_up is not allowed.');
});

test('Escape leaves the box first and dismisses on the second press; typing focuses the box', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://done', DONE);
  const key = (k, extra = {}) => p.window.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: k, ...extra }));
  key('a');
  assert.equal(p.document.activeElement, p.$('question'));
  key('Escape');
  assert.notEqual(p.document.activeElement, p.$('question'));
  assert.equal(p.bridge.named('dismiss').length, 0);
  key('Escape');
  assert.equal(p.bridge.named('dismiss').length, 1);
  key('c', { ctrlKey: true });
  assert.notEqual(p.document.activeElement, p.$('question'), 'a chord does not steal focus');
});

test('follow-up counts set the placeholder and only a count reopens a full box', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://done', DONE);
  const input = p.$('question');
  p.bridge.emit('borvix://asks-left', { asksLeft: 3, limitedBy: 'thread' });
  assert.equal(input.placeholder, 'Ask a follow-up · 3 left');
  for (const [limit, text] of [
    ['week', 'No free follow-ups left this week — they reset Monday at 00:00 UTC'],
    ['plan', 'No follow-ups left on your plan — take a fresh capture'],
    ['thread', 'This chat is full — take a fresh capture'],
    [undefined, 'This chat is full — take a fresh capture'],
  ]) {
    p.bridge.emit('borvix://asks-left', { asksLeft: 0, limitedBy: limit });
    assert.equal(input.placeholder, text);
    assert.equal(input.disabled, true);
  }
  p.bridge.emit('borvix://asks-left', { asksLeft: 2, limitedBy: 'thread' });
  assert.equal(input.disabled, false);
});

test('a reopened conversation renders every turn and its follow-up state', () => {
  const p = panel();
  p.bridge.emit('borvix://restored', {
    asksLeft: 0, limitedBy: 'week', width: 300, height: 200, kib: 12, tier: 'Best', credits: 20,
    turns: [{ answer: 'First **answer**' }, { question: 'more?', answer: '- item' }],
  });
  assert.equal(p.$('region').textContent, '300 x 200  ·  12 KiB  ·  Best · 20 credits');
  const turns = p.document.querySelectorAll('#thread .turn');
  assert.equal(turns.length, 2);
  assert.equal(turns[0].querySelector('.question'), null);
  assert.equal(turns[0].querySelector('strong').textContent, 'answer');
  assert.equal(turns[1].querySelector('li').textContent, 'item');
  assert.equal(p.$('question').disabled, true);
  assert.equal(p.$('question').placeholder, 'No free follow-ups left this week — they reset Monday at 00:00 UTC');
  assert.equal(p.$('footer').textContent, 'From your archive · no follow-ups left');
  assert.equal(p.$('copy-chat').disabled, false);

  p.bridge.emit('borvix://restored', { asksLeft: 1, limitedBy: 'thread', width: 1, height: 1, kib: 0, tier: 'Fast', credits: 1, turns: [{ answer: 'a' }] });
  assert.equal(p.$('footer').textContent, 'From your archive · 1 follow-up left');
  assert.equal(p.$('question').disabled, false);
});

test('fitting asks once per burst, honours the clamp and stops after a hand resize', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://panel-height', 200);
  for (let i = 0; i < 5; i += 1) p.bridge.emit('borvix://delta', { text: 'word ' });
  p.clock.advance(40);
  const asked = p.bridge.named('resize_panel');
  assert.equal(asked.length, 1, 'a burst folds into one measurement');
  const wanted = asked[0].args.height;
  assert.ok(Number.isInteger(wanted));

  // The core clamps to a ceiling: no more asking for more.
  p.bridge.emit('borvix://panel-height', wanted - 100);
  p.bridge.emit('borvix://done', DONE);
  p.clock.advance(40);
  assert.equal(p.bridge.named('resize_panel').length, 1);

  // The first height of a new placement clears the clamp.
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://panel-height', 200);
  p.clock.advance(40);
  assert.equal(p.bridge.named('resize_panel').length, 2);

  // A resize long after the last request is the user's: fitting stops.
  p.clock.advance(1000);
  p.window.dispatchEvent(new p.window.Event('resize'));
  p.bridge.emit('borvix://panel-height', 150);
  p.bridge.emit('borvix://notice', 'hello');
  p.clock.advance(100);
  assert.equal(p.bridge.named('resize_panel').length, 2);

  // Parking keeps the hand-set choice; a UI scale change clears it.
  p.bridge.emit('borvix://parked', true);
  p.bridge.emit('borvix://parked', false);
  p.clock.advance(100);
  assert.equal(p.bridge.named('resize_panel').length, 2);
  p.bridge.emit('borvix://ui-scale', null);
  p.clock.advance(100);
  assert.equal(p.bridge.named('resize_panel').length, 3);
});

test('copy buttons tick on success and report failures on the error line', async () => {
  let handoff = Promise.reject('There is nothing to copy until an answer arrives.');
  handoff.catch(() => {});
  const p = panel({ handoff_text: () => handoff });
  const written = [];
  Object.defineProperty(p.window.navigator, 'clipboard', { value: { writeText: (t) => { written.push(t); return Promise.resolve(); } } });
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'answer' });
  p.bridge.emit('borvix://done', DONE);
  const button = p.$('copy-chat');
  assert.equal(button.getAttribute('aria-label'), 'Copy chat');
  button.click();
  await settle();
  assert.equal(p.$('error').textContent, 'There is nothing to copy until an answer arrives.');
  assert.equal(written.length, 0);

  handoff = Promise.resolve('<borvix_capture>…</borvix_capture>');
  button.click();
  await settle();
  assert.deepEqual(written, ['<borvix_capture>…</borvix_capture>']);
  assert.equal(p.$('error').textContent, '', 'the earlier complaint is cleared');
  assert.ok(button.classList.contains('is-copied'));
  assert.equal(button.title, 'Copied — paste it into your agent');
  p.clock.advance(1400);
  assert.ok(!button.classList.contains('is-copied'));
  assert.equal(button.title, 'Copy chat');

  // A notice that replaced the complaint is not cleared by a later success.
  p.$('copy-picture').click();
  await settle();
  assert.ok(p.$('copy-picture').classList.contains('is-copied'));
});

test('three failed upgrade presses show the message once and flash it twice', async () => {
  const p = panel({ start_checkout: () => Promise.reject('  Checkout is down.  ') });
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://failed', { message: 'Out of credits.', retryable: false, capture_failed: false, upgrade: true });
  const upgrade = p.$('upgrade');
  const line = p.$('checkout-error');
  let flashes = 0;
  const watch = new p.window.MutationObserver(() => {
    if (line.classList.contains('flash')) flashes += 1;
  });
  watch.observe(line, { attributes: true, attributeFilter: ['class'] });
  for (let i = 0; i < 3; i += 1) {
    upgrade.click();
    assert.equal(upgrade.textContent, 'Opening…');
    assert.equal(upgrade.disabled, true);
    await settle();
    assert.equal(upgrade.textContent, 'Upgrade to Dovi');
    assert.equal(upgrade.disabled, false);
  }
  assert.equal(line.textContent, 'Checkout is down.');
  assert.equal(line.hidden, false);
  assert.equal(flashes, 2);
  p.clock.advance(600);
  assert.ok(!line.classList.contains('flash'));
});

test('the waiting dots give way to the finishing dots after a quiet spell', () => {
  const p = panel();
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'a' });
  assert.equal(p.$('finishing').hidden, true);
  p.clock.advance(340);
  assert.equal(p.$('finishing').hidden, false);
  p.bridge.emit('borvix://dismissed', null);
  assert.equal(p.$('finishing').hidden, true);
  assert.equal(p.$('waiting').hidden, true);
});

test('markup in questions, answers, errors and notices stays text', () => {
  const p = panel();
  const payload = '<img src=x onerror="window.pwned=1"><script>window.pwned=1</script>';
  p.bridge.emit('borvix://capturing', { ...CAPTURE, question: payload, tier: payload });
  p.bridge.emit('borvix://delta', { text: payload + '\n\n[x](javascript:alert(1))' });
  p.bridge.emit('borvix://notice', payload);
  p.bridge.emit('borvix://failed', { message: payload, retryable: false, capture_failed: false });
  const doc = p.document;
  assert.equal(doc.querySelectorAll('img, script:not([src]), a, iframe').length, 0);
  assert.equal(doc.querySelector('#thread .question').textContent, payload);
  assert.ok(doc.querySelector('#thread .answer').textContent.includes(payload));
  assert.equal(p.$('error').textContent, payload);
  assert.equal(p.window.pwned, undefined);
});

test('the theme document sets the reading rate and native corners', async () => {
  const bridge = fakeBridge();
  const p = load({
    page: true,
    bridge,
    before: (w) => {
      w.BorvixTheme = { start: () => Promise.resolve({ streamCharsPerSecond: 50, nativeCorners: true }) };
    },
  });
  await settle();
  assert.equal(p.document.documentElement.hasAttribute('data-native-corners'), true);
  bridge.emit('borvix://capturing', CAPTURE);
  bridge.emit('borvix://delta', { text: 'z'.repeat(100) });
  const answer = p.document.querySelector('#thread .answer');
  assert.equal(answer.textContent, '', 'text is held back at a non-zero rate');
  p.clock.advance(1000);
  assert.ok(answer.textContent.length >= 48 && answer.textContent.length <= 51);
});

test('scroll following: the reader scrolling away frees the view, jump returns to the end', () => {
  const p = panel();
  const box = p.$('body');
  let top = 0;
  let height = 400;
  Object.defineProperty(box, 'scrollHeight', { get: () => height });
  Object.defineProperty(box, 'clientHeight', { get: () => 200 });
  Object.defineProperty(box, 'scrollTop', { get: () => top, set: (v) => { top = Math.max(0, Math.min(v, height - 200)); } });
  p.bridge.emit('borvix://capturing', CAPTURE);
  p.bridge.emit('borvix://delta', { text: 'line\n\n'.repeat(50) });
  assert.equal(top, 0, '"start" keeps the new exchange at the top');
  assert.equal(p.$('jump').hidden, false, 'far from the end while streaming: jump is offered');

  // A scroll that is not the reader's own changes nothing.
  top = 150;
  box.dispatchEvent(new p.window.Event('scroll'));
  height = 1000;
  p.bridge.emit('borvix://delta', { text: 'more' });
  assert.equal(top, 150);

  // The reader's wheel near the end follows the end from then on.
  box.dispatchEvent(new p.window.Event('wheel'));
  top = 790;
  box.dispatchEvent(new p.window.Event('scroll'));
  height = 1500;
  p.bridge.emit('borvix://delta', { text: 'more' });
  assert.equal(top, 1300, '"end" keeps the bottom in view');

  // Scrolling far up frees the view; jump brings it back.
  box.dispatchEvent(new p.window.Event('wheel'));
  top = 100;
  box.dispatchEvent(new p.window.Event('scroll'));
  height = 2000;
  p.bridge.emit('borvix://delta', { text: 'more' });
  assert.equal(top, 100);
  assert.equal(p.$('jump').hidden, false);
  p.$('jump').click();
  assert.equal(top, 1800);
  assert.equal(p.$('jump').hidden, true);
  p.clock.advance(1000);
  height = 2500;
  p.bridge.emit('borvix://delta', { text: 'more' });
  assert.equal(top, 2300);
  p.bridge.emit('borvix://done', DONE);
  assert.equal(p.$('jump').hidden, true, 'no jump once the turn is over');
});
