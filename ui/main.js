// The result panel: one capture's conversation, streamed in at the reader's
// chosen speed, kept in view while it grows, and fitted to the window by
// asking the core for heights. Answers and questions only ever go in as text.
(function () {
  'use strict';

  // ---- the core -------------------------------------------------------------
  // The shell injects one global; everything here goes through these three.
  const bridge = window.__BORVIX__ || null;

  function invoke(name, args) {
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject('The app is not reachable.');
    try {
      return Promise.resolve(bridge.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  // Listeners are handed {event, payload}; handlers here take the payload.
  function listen(name, handler) {
    if (!bridge || typeof bridge.listen !== 'function') return;
    bridge.listen(name, function (message) {
      handler(message && typeof message === 'object' && 'payload' in message ? message.payload : null);
    });
  }
  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // ---- constants and state ----------------------------------------------------

  const FOLLOW_SLACK = 120;
  const REVEAL_TICK_MS = 33;
  const QUIET_MS = 330;
  const READER_SCROLL_MS = 600;
  const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End', ' ']);
  const COPIED_MS = 1400;
  const GROW_STEP = 24;
  const OURS_FOR_MS = 750;
  const FLASH_MS = 600;
  const FIT_DELAY_MS = 32;
  const REFIT_DELAY_MS = 64;
  const QUESTION_LIMIT = 2000;
  const TOO_LONG = 'That question is too long. Shorten it a little and ask again.';
  const NO_FOLLOW_UPS = {
    thread: 'This chat is full — take a fresh capture',
    plan: 'No follow-ups left on your plan — take a fresh capture',
    week: 'No free follow-ups left this week — they reset Monday at 00:00 UTC',
  };
  const UPGRADE_TEXT = 'Upgrade to Dovi';

  const $ = function (id) {
    return document.getElementById(id);
  };
  const region = $('region');
  const copyChat = $('copy-chat');
  const copyPicture = $('copy-picture');
  const minimize = $('minimize');
  const closeButton = $('close');
  const box = $('body');
  const jump = $('jump');
  const thread = $('thread');
  const waiting = $('waiting');
  const errorLine = $('error');
  const checkoutError = $('checkout-error');
  const upgrade = $('upgrade');
  const ask = $('ask');
  const question = $('question');
  const finishing = $('finishing');
  const footer = $('footer');

  let follows = 'start';
  let anchor = null;
  let streaming = null;
  let streamingSource = '';
  let pendingSource = '';
  let revealRate = 0;
  let revealTimer = null;
  let pendingDone = null;
  let revealDebt = 0;
  let quietTimer = null;
  let readerScrolledAt = 0;
  let readerHolding = false;
  let copyComplaint = null;
  let followUpsLeft = null;
  let followUpsLimit = 'thread';
  let askedNow = null;
  let appliedHeight = 0;
  let requestedHeight = 0;
  let atCeiling = false;
  let atFloor = false;
  let requestedAt = 0;
  let sizedByHand = false;
  let fitQueued = false;
  let fitQueuedExact = false;
  let parked = false;
  let sizedByHandBeforePark = false;
  let flashTimer = null;

  function now() {
    return Date.now();
  }
  function present(value) {
    return value !== undefined && value !== null;
  }
  function finite(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }
  function cost(n) {
    return n === 1 ? n + ' credit' : n + ' credits';
  }
  function clear(el) {
    while (el.firstChild) el.removeChild(el.firstChild);
  }
  function setError(text) {
    errorLine.textContent = text;
  }

  // ---- rendering --------------------------------------------------------------

  function renderInto(answer, source) {
    if (window.Markdown && typeof window.Markdown.render === 'function') {
      try {
        window.Markdown.render(answer, source);
        return;
      } catch (e) {
        // Fall through to plain text: the answer must stay readable.
      }
    }
    answer.textContent = source;
  }

  function renderStreaming() {
    if (streaming) renderInto(streaming, streamingSource);
  }

  function makeTurn(questionText) {
    const turn = document.createElement('div');
    turn.className = 'turn';
    if (present(questionText)) {
      const q = document.createElement('p');
      q.className = 'question';
      q.textContent = String(questionText);
      turn.appendChild(q);
    }
    const answer = document.createElement('div');
    answer.className = 'answer';
    turn.appendChild(answer);
    thread.appendChild(turn);
    return { turn: turn, answer: answer };
  }

  function beginTurn(questionText) {
    const made = makeTurn(questionText);
    streaming = made.answer;
    streamingSource = '';
    follows = 'start';
    anchor = made.turn;
    stopReveal();
    pendingSource = '';
    pendingDone = null;
    setError('');
    upgrade.hidden = true;
    clearCheckoutError();
    footer.textContent = '';
    stopQuiet();
    waiting.hidden = false;
    question.disabled = true;
    offerCopy();
    follow();
  }

  function endTurn() {
    streaming = null;
    jump.hidden = true;
    stopQuiet();
    if (followUpsLeft !== 0) question.disabled = false;
    offerCopy();
    stopReveal();
    pendingSource = '';
    pendingDone = null;
  }

  function renderTurn(questionText, answerText) {
    const made = makeTurn(questionText);
    renderInto(made.answer, String(answerText == null ? '' : answerText));
    return made.turn;
  }

  function resetFitState() {
    sizedByHand = false;
    sizedByHandBeforePark = false;
    atCeiling = false;
    atFloor = false;
    requestedAt = 0;
    requestedHeight = 0;
  }

  // ---- events from the core ---------------------------------------------------

  function onCapturing(p) {
    p = p || {};
    clear(thread);
    box.scrollTop = 0;
    question.value = '';
    clearInvalid();
    ask.hidden = false;
    followUpsLeft = null;
    followUpsLimit = 'thread';
    askedNow = null;
    question.disabled = false;
    offerFollowUps();
    let line = p.width + ' x ' + p.height + '  ·  ' + p.kib + ' KiB';
    // A capture whose local time is unknown shows no timing.
    if (finite(p.local_ms)) line += '  ·  ' + p.local_ms.toFixed(1) + 'ms';
    if (present(p.tier)) line += '  ·  ' + p.tier + ' · ' + cost(p.credits);
    region.textContent = line;
    beginTurn(present(p.question) ? p.question : null);
    resetFitState();
    fit(true);
  }

  function onRestored(p) {
    p = p || {};
    streaming = null;
    streamingSource = '';
    stopReveal();
    pendingSource = '';
    pendingDone = null;
    clear(thread);
    box.scrollTop = 0;
    question.value = '';
    clearInvalid();
    ask.hidden = false;
    setError('');
    upgrade.hidden = true;
    clearCheckoutError();
    stopQuiet();
    region.textContent = p.width + ' x ' + p.height + '  ·  ' + p.kib + ' KiB  ·  ' + p.tier + ' · ' + cost(p.credits);
    let last = null;
    for (const turn of Array.isArray(p.turns) ? p.turns : []) {
      last = renderTurn(turn && present(turn.question) ? turn.question : null, turn ? turn.answer : '');
    }
    offerCopy();
    follows = 'start';
    anchor = last;
    follow();
    followUpsLeft = finite(p.asksLeft) ? p.asksLeft : null;
    followUpsLimit = p.limitedBy || 'thread';
    askedNow = null;
    question.disabled = p.asksLeft === 0;
    offerFollowUps();
    const n = p.asksLeft;
    if (n === 0) footer.textContent = 'From your archive · no follow-ups left';
    else footer.textContent = 'From your archive · ' + n + (n === 1 ? ' follow-up left' : ' follow-ups left');
    resetFitState();
    fit(true);
  }

  function onAsked(p) {
    p = p || {};
    if (present(p.tier)) region.textContent = p.tier + ' · ' + cost(p.credits) + ' · follow-up';
    question.value = '';
    askedNow = present(p.question) ? String(p.question) : null;
    beginTurn(askedNow);
    fit(true);
  }

  function onDelta(p) {
    const text = p && typeof p.text === 'string' ? p.text : '';
    answerMoved();
    askedNow = null;
    if (streaming) {
      if (revealRate === 0) {
        streamingSource += text;
        renderStreaming();
      } else {
        pendingSource += text;
        startReveal();
      }
    }
    follow();
    fit(false);
  }

  function onDone(p) {
    if (pendingSource !== '') pendingDone = p || {};
    else finishTurn(p || {});
  }

  function allowanceText(p) {
    const a = p.allowance;
    if (!present(a)) return cost(p.credits_remaining) + ' left';
    if (a.unit === 'analyses') return a.remaining_today + ' of ' + a.per_day + ' captures left today';
    if (a.unit === 'credits') return cost(a.remaining) + ' left';
    if (a.unit === 'unlimited') return 'unlimited credits';
    return null;
  }

  function finishTurn(p) {
    askedNow = null;
    endTurn();
    const parts = [];
    if (finite(p.first_token_ms)) parts.push(Math.round(p.first_token_ms) + 'ms to first token');
    if (finite(p.total_ms)) parts.push((p.total_ms / 1000).toFixed(1) + 's total');
    parts.push(p.input_tokens + ' in / ' + p.output_tokens + ' out');
    const left = allowanceText(p);
    if (left !== null) parts.push(left);
    footer.textContent = parts.join('  ·  ');
    follow();
    fit(true);
  }

  function onFailed(p) {
    p = p || {};
    flush();
    if (p.capture_failed) {
      clear(thread);
      ask.hidden = true;
      region.textContent = '';
    }
    endTurn();
    if (askedNow !== null && !p.capture_failed && question.value === '') question.value = askedNow;
    askedNow = null;
    setError(present(p.message) ? String(p.message) : '');
    clearCheckoutError();
    upgrade.hidden = !p.upgrade;
    if (p.upgrade) {
      upgrade.disabled = false;
      upgrade.textContent = UPGRADE_TEXT;
    }
    footer.textContent = p.retryable ? 'Nothing was charged. Try the hotkey again.' : 'Nothing was charged.';
    if (follows === 'start') follows = 'end';
    follow();
  }

  function notice(text) {
    setError(present(text) ? String(text) : '');
    follow();
    fit(true);
  }

  function onAsksLeft(p) {
    p = p || {};
    const wasFull = followUpsLeft === 0;
    followUpsLeft = finite(p.asksLeft) ? p.asksLeft : null;
    followUpsLimit = p.limitedBy || 'thread';
    offerFollowUps();
    if (wasFull && followUpsLeft !== 0 && !streaming && !ask.hidden) question.disabled = false;
  }

  function offerFollowUps() {
    if (followUpsLeft === 0) {
      question.placeholder = NO_FOLLOW_UPS[followUpsLimit] || NO_FOLLOW_UPS.thread;
      question.disabled = true;
    } else if (followUpsLeft === null) {
      question.placeholder = 'Ask a follow-up';
    } else {
      question.placeholder = 'Ask a follow-up · ' + followUpsLeft + ' left';
    }
  }

  // ---- follow-ups ---------------------------------------------------------------

  function utf8Length(text) {
    let bytes = 0;
    for (const ch of text) {
      const code = ch.codePointAt(0);
      bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    return bytes;
  }
  function clearInvalid() {
    question.setCustomValidity('');
    question.removeAttribute('aria-invalid');
  }

  function submitFollowUp(event) {
    event.preventDefault();
    const text = question.value.trim();
    if (text === '' || streaming || question.disabled) return;
    if (utf8Length(text) > QUESTION_LIMIT) {
      question.setCustomValidity(TOO_LONG);
      question.setAttribute('aria-invalid', 'true');
      notice(TOO_LONG);
      return;
    }
    // Two fast presses of Enter must not send twice.
    question.disabled = true;
    invoke('follow_up', { question: text }).catch(function (e) {
      // A refused call sends no event, so the box would stay shut for good.
      if (!streaming && askedNow === null) {
        if (followUpsLeft !== 0) question.disabled = false;
        notice(errorText(e));
      }
    });
  }

  // ---- reading speed ------------------------------------------------------------

  function startReveal() {
    if (revealTimer !== null || revealRate === 0) return;
    revealTimer = window.setInterval(revealTick, REVEAL_TICK_MS);
  }

  function stopReveal() {
    revealDebt = 0;
    if (revealTimer !== null) window.clearInterval(revealTimer);
    revealTimer = null;
  }

  function revealTick() {
    if (pendingSource === '') {
      stopReveal();
      if (pendingDone) {
        const done = pendingDone;
        pendingDone = null;
        finishTurn(done);
      }
      return;
    }
    revealDebt += (revealRate * REVEAL_TICK_MS) / 1000;
    let take = Math.floor(revealDebt);
    if (take === 0) return;
    revealDebt -= take;
    if (take < pendingSource.length) {
      const high = pendingSource.charCodeAt(take - 1);
      const low = pendingSource.charCodeAt(take);
      if (high >= 0xd800 && high <= 0xdbff && low >= 0xdc00 && low <= 0xdfff) take += 1;
    }
    streamingSource += pendingSource.slice(0, take);
    pendingSource = pendingSource.slice(take);
    renderStreaming();
    answerMoved();
    follow();
    fit(false);
  }

  function flush() {
    stopReveal();
    if (pendingSource !== '') {
      streamingSource += pendingSource;
      pendingSource = '';
      renderStreaming();
      answerMoved();
      follow();
      fit(false);
    }
    if (pendingDone) {
      const done = pendingDone;
      pendingDone = null;
      finishTurn(done);
    }
  }

  function onStreamSpeed(rate) {
    revealRate = finite(rate) && rate > 0 ? rate : 0;
    if (revealRate === 0) flush();
    else if (pendingSource !== '') startReveal();
  }

  // ---- quiet dots ---------------------------------------------------------------

  function answerMoved() {
    waiting.hidden = true;
    finishing.hidden = true;
    if (quietTimer !== null) window.clearTimeout(quietTimer);
    quietTimer = window.setTimeout(quietFired, QUIET_MS);
  }

  function quietFired() {
    quietTimer = null;
    if (streaming && pendingSource === '' && document.visibilityState === 'visible') finishing.hidden = false;
  }

  function stopQuiet() {
    if (quietTimer !== null) window.clearTimeout(quietTimer);
    quietTimer = null;
    waiting.hidden = true;
    finishing.hidden = true;
  }

  // ---- scroll following ---------------------------------------------------------

  function slack() {
    return box.scrollHeight - box.scrollTop - box.clientHeight;
  }

  function paddingOf(side) {
    const value = parseFloat(window.getComputedStyle(box)[side]);
    return Number.isFinite(value) ? value : 14;
  }

  function updateJump() {
    jump.hidden = !(streaming && slack() >= FOLLOW_SLACK);
  }

  function follow() {
    if (follows === 'end') {
      box.scrollTop = box.scrollHeight;
    } else if (follows === 'start' && anchor && anchor.isConnected) {
      const bottom = box.scrollHeight - box.clientHeight;
      const top = anchor.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop - paddingOf('paddingTop');
      const target = Math.min(bottom, top);
      if (target > box.scrollTop + 0.5) box.scrollTop = target;
    }
    updateJump();
  }

  function readerInput() {
    readerScrolledAt = now();
  }

  function onScroll() {
    if (readerHolding || now() - readerScrolledAt < READER_SCROLL_MS) {
      follows = slack() < FOLLOW_SLACK ? 'end' : 'free';
    }
    updateJump();
  }

  function releaseHold() {
    if (!readerHolding) return;
    readerHolding = false;
    readerInput();
  }

  // ---- fitting the window -------------------------------------------------------

  function contentHeight() {
    const top = box.getBoundingClientRect().top;
    let bottom = 0;
    for (const child of Array.from(box.children)) {
      if (child.getClientRects().length === 0) continue;
      bottom = Math.max(bottom, child.getBoundingClientRect().bottom - top + box.scrollTop);
    }
    return bottom + paddingOf('paddingBottom');
  }

  function fit(exact) {
    if (sizedByHand || parked) return;
    if (fitQueued) {
      if (exact) fitQueuedExact = true;
      return;
    }
    fitQueued = true;
    fitQueuedExact = !!exact;
    window.setTimeout(measure, FIT_DELAY_MS);
  }

  function measure() {
    const exact = fitQueuedExact;
    fitQueued = false;
    fitQueuedExact = false;
    if (sizedByHand || parked) return;
    const wanted = Math.floor(window.innerHeight + contentHeight() - box.clientHeight + 0.5);
    if (Math.abs(wanted - appliedHeight) < (exact ? 1 : GROW_STEP)) return;
    if (!exact && wanted < appliedHeight) return;
    if (atCeiling && wanted > appliedHeight) return;
    if (atFloor && wanted < appliedHeight) return;
    requestedHeight = wanted;
    requestedAt = now();
    invoke('resize_panel', { height: wanted }).catch(function () {});
  }

  function onPanelHeight(height) {
    appliedHeight = Number(height) || 0;
    if (requestedHeight === 0) {
      atCeiling = false;
      atFloor = false;
      return;
    }
    atCeiling = appliedHeight < requestedHeight - 0.5;
    atFloor = appliedHeight > requestedHeight + 0.5;
  }

  function onWindowResize() {
    if (parked || window.innerHeight === 0) return;
    if (requestedAt !== 0 && now() - requestedAt > OURS_FOR_MS) sizedByHand = true;
    follow();
  }

  function onUiScale() {
    sizedByHand = false;
    requestedAt = now();
    atCeiling = false;
    atFloor = false;
    window.setTimeout(function () { fit(true); }, REFIT_DELAY_MS);
  }

  function onParked(value) {
    if (value === true) {
      sizedByHandBeforePark = sizedByHand;
      parked = true;
      return;
    }
    parked = false;
    sizedByHand = sizedByHandBeforePark;
    requestedAt = now();
    window.setTimeout(function () { fit(true); }, REFIT_DELAY_MS);
  }

  // ---- copying ------------------------------------------------------------------

  function label(button, text) {
    button.title = text;
    button.setAttribute('aria-label', text);
  }

  function icon(name) {
    const md = window.Markdown;
    if (!md || typeof md[name] !== 'function') return null;
    try {
      return md[name]();
    } catch (e) {
      return null;
    }
  }

  function copier(button, restIcon, restLabel, action) {
    let timer = null;
    const paint = function (copied) {
      clear(button);
      const drawing = icon(copied ? 'tickIcon' : restIcon);
      if (drawing) button.appendChild(drawing);
      button.classList.toggle('is-copied', copied);
      label(button, copied ? 'Copied — paste it into your agent' : restLabel);
    };
    paint(false);
    button.addEventListener('click', function () {
      action().then(function (failure) {
        if (failure === null) {
          if (copyComplaint !== null && errorLine.textContent === copyComplaint) setError('');
          copyComplaint = null;
          paint(true);
          if (timer !== null) window.clearTimeout(timer);
          timer = window.setTimeout(function () {
            timer = null;
            paint(false);
          }, COPIED_MS);
        } else {
          copyComplaint = failure;
          notice(failure);
        }
      });
    });
  }

  function copyChatText() {
    return invoke('handoff_text').then(function (text) {
      const clipboard = navigator.clipboard;
      if (!clipboard || typeof clipboard.writeText !== 'function') return 'Could not reach the clipboard. Nothing was copied.';
      return Promise.resolve()
        .then(function () { return clipboard.writeText(String(text)); })
        .then(function () { return null; }, function () { return 'Could not reach the clipboard. Nothing was copied.'; });
    }, errorText);
  }

  function copyScreenshot() {
    return invoke('copy_picture').then(function () { return null; }, errorText);
  }

  function offerCopy() {
    const answered = Array.from(thread.querySelectorAll('.answer')).some(function (a) {
      return a.firstChild !== null;
    });
    copyChat.disabled = !!streaming || !answered;
    copyPicture.disabled = ask.hidden;
  }

  // ---- upgrade ------------------------------------------------------------------

  function stopFlash() {
    if (flashTimer !== null) window.clearTimeout(flashTimer);
    flashTimer = null;
    checkoutError.classList.remove('flash');
  }

  function clearCheckoutError() {
    stopFlash();
    checkoutError.textContent = '';
    checkoutError.hidden = true;
  }

  function reportCheckoutFailure(text) {
    const message = String(present(text) ? text : '').trim() || 'Could not open checkout.';
    const same = !checkoutError.hidden && checkoutError.textContent === message;
    stopFlash();
    if (same) {
      void checkoutError.offsetWidth; // restart the animation
      checkoutError.classList.add('flash');
      flashTimer = window.setTimeout(stopFlash, FLASH_MS);
      return;
    }
    checkoutError.textContent = message;
    checkoutError.hidden = false;
  }

  function onUpgrade() {
    const remembered = upgrade.textContent;
    upgrade.disabled = true;
    upgrade.textContent = 'Opening…';
    invoke('start_checkout').then(function () {
      upgrade.textContent = 'Waiting for your browser…';
      clearCheckoutError();
    }, function (e) {
      reportCheckoutFailure(errorText(e));
      upgrade.textContent = remembered;
    }).then(function () {
      upgrade.disabled = false;
      fit(true);
    });
  }

  // ---- keys and pointer ---------------------------------------------------------

  function onKeyDown(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      if (document.activeElement === question) question.blur();
      else invoke('dismiss').catch(function () {});
      return;
    }
    if (!ask.hidden && !question.disabled && typeof event.key === 'string' && Array.from(event.key).length === 1 &&
      !event.ctrlKey && !event.metaKey && !event.altKey) {
      if (document.activeElement !== question) question.focus();
      return;
    }
    if (SCROLL_KEYS.has(event.key) && document.activeElement !== question) readerInput();
  }

  // The header is the window's drag region (the shell drags on a press whose
  // target carries the marker); a press on a button must not reach it.
  for (const button of [copyChat, copyPicture, minimize, closeButton]) {
    button.addEventListener('mousedown', function (event) { event.stopPropagation(); });
    button.addEventListener('pointerdown', function (event) { event.stopPropagation(); });
  }
  closeButton.addEventListener('click', function () { invoke('dismiss').catch(function () {}); });
  minimize.addEventListener('click', function () { invoke('minimize_panel').catch(function () {}); });
  copier(copyChat, 'sheetsIcon', 'Copy chat', copyChatText);
  copier(copyPicture, 'pictureIcon', 'Copy screenshot', copyScreenshot);
  upgrade.addEventListener('click', onUpgrade);
  jump.addEventListener('click', function () {
    follows = 'end';
    box.scrollTop = box.scrollHeight;
    jump.hidden = true;
  });
  ask.addEventListener('submit', submitFollowUp);
  question.addEventListener('input', clearInvalid);
  box.addEventListener('wheel', readerInput, { passive: true });
  box.addEventListener('touchmove', readerInput, { passive: true });
  box.addEventListener('pointerdown', function () { readerHolding = true; });
  window.addEventListener('pointerup', releaseHold);
  window.addEventListener('pointercancel', releaseHold);
  window.addEventListener('blur', releaseHold);
  box.addEventListener('scroll', onScroll, { passive: true });
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('resize', onWindowResize);

  listen('borvix://capturing', onCapturing);
  listen('borvix://restored', onRestored);
  listen('borvix://asked', onAsked);
  listen('borvix://delta', onDelta);
  listen('borvix://done', onDone);
  listen('borvix://failed', onFailed);
  listen('borvix://asks-left', onAsksLeft);
  listen('borvix://notice', notice);
  listen('borvix://dismissed', stopQuiet);
  listen('borvix://parked', onParked);
  listen('borvix://panel-height', onPanelHeight);
  listen('borvix://ui-scale', onUiScale);
  listen('borvix://stream-speed', onStreamSpeed);

  // The theme script's start comes last and is not awaited.
  const theme = window.BorvixTheme;
  if (theme && typeof theme.start === 'function') {
    Promise.resolve()
      .then(function () { return theme.start(); })
      .then(function (state) {
        if (!state) return;
        if (finite(state.streamCharsPerSecond)) onStreamSpeed(state.streamCharsPerSecond);
        if (state.nativeCorners === true) document.documentElement.setAttribute('data-native-corners', '');
      })
      .catch(function () {});
  }
})();
