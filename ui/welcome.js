// The welcome window: one question, whether to sign in. Every way out of it
// (signing in, "Not now", Close) finishes the flow for good, so the screen
// never keeps coming back until somebody signs in.
(function () {
  'use strict';

  const FINISH_AFTER_MS = 3400;

  const main = document.getElementById('main');
  const lede = document.getElementById('lede');
  const signin = document.getElementById('signin');
  const errorLine = document.getElementById('error');
  const hotkeyLine = document.getElementById('hotkey-line');
  const hotkeyKey = document.getElementById('hotkey-key');

  const initialLede = lede.textContent;
  const initialSignin = signin.textContent;
  let finishing = null;

  // Shared with every page through theme.js, which loads first.
  const { invoke, listen, errorText } = window.BorvixBridge;

  function cancelFinishing() {
    if (finishing !== null) {
      window.clearTimeout(finishing);
      finishing = null;
    }
  }

  // Puts the screen back to its first state, so a later showing offers the
  // choice again.
  function reset() {
    cancelFinishing();
    main.classList.remove('done');
    lede.textContent = initialLede;
    signin.textContent = initialSignin;
    errorLine.textContent = '';
  }

  function finish() {
    invoke('finish_welcome').catch(() => {});
  }

  document.getElementById('close').addEventListener('click', finish);
  document.getElementById('not-now').addEventListener('click', finish);

  signin.addEventListener('click', () => {
    errorLine.textContent = '';
    invoke('open_signin').then(
      () => { signin.textContent = 'Waiting for your browser…'; },
      (e) => { errorLine.textContent = errorText(e); });
  });

  for (const button of document.querySelectorAll('[data-legal]')) {
    button.addEventListener('click', () => {
      invoke('open_legal', { document: button.getAttribute('data-legal') })
        .catch(() => console.error('could not open the legal document'));
    });
  }

  listen('borvix://signed-in', (payload) => {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (p.error !== undefined && p.error !== null) {
      errorLine.textContent = errorText(p.error);
      signin.textContent = 'Try signing in again';
      return;
    }
    main.classList.add('done');
    lede.textContent = 'Signed in as ' + (p.account === undefined || p.account === null ? '' : String(p.account)) + '.';
    errorLine.textContent = '';
    // The event can arrive once per window it is emitted through: one timer.
    cancelFinishing();
    finishing = window.setTimeout(() => {
      finishing = null;
      finish();
      reset();
    }, FINISH_AFTER_MS);
  });

  // A sign-out within the 3.4 s must not hide the window it was shown for.
  listen('borvix://signed-out', reset);

  function showHotkey(state) {
    const trigger = state && state.hotkey && typeof state.hotkey.trigger === 'string' ? state.hotkey.trigger : '';
    hotkeyKey.textContent = trigger;
    hotkeyLine.hidden = trigger === '';
  }

  const theme = window.BorvixTheme;
  if (theme && typeof theme.start === 'function') {
    Promise.resolve(theme.start()).then(showHotkey, () => showHotkey(null));
  }
})();
