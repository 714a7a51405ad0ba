// The main window: a sidebar of sections over one settings state. The page
// keeps one `state` (the settings-state document, replaced whole by
// `refresh`) and one `render` that draws every section from it; the Usage,
// Archive and Report sections load their own data whenever they are shown.
// Every element is built with DOM calls and every text set as text: titles,
// excerpts, device names and service messages are not ours.
(function () {
  'use strict';

  const FADE_OVER = 72;
  const SEARCH_DEBOUNCE_MS = 140;
  const REPORT_STATUS_MS = 6000;
  const DELETE_CONFIRM_MS = 10000;
  const EXPORT_LABEL_MS = 2000;
  const WAITING = 'Waiting for your browser…';

  const $ = (id) => document.getElementById(id);

  // ---- bridge -------------------------------------------------------------

  // Shared with every page through theme.js, which loads first.
  const { invoke, listen, errorText } = window.BorvixBridge;
  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function setText(node, text) {
    node.textContent = text === undefined || text === null ? '' : String(text);
  }

  // ---- state, sections, render ------------------------------------------

  let state = null;
  let currentSection = 'account';
  const sectionIds = ['account', 'usage', 'archive', 'capture', 'appearance', 'general', 'report'];
  const tabs = Array.from(document.querySelectorAll('.tab[data-section]'));

  function showSection(name) {
    if (sectionIds.indexOf(name) < 0) return;
    currentSection = name;
    for (const tab of tabs) tab.setAttribute('aria-current', tab.dataset.section === name ? 'true' : 'false');
    for (const id of sectionIds) $(id).hidden = id !== name;
    // The sections share one scroll box: a section opens at its top, not at
    // the place the last one was read to.
    $('pane').scrollTop = 0;
    $(name).focus({ preventScroll: true });
    if (name === 'usage') loadUsage();
    else if (name === 'archive') showArchive();
    else if (name === 'report') loadDiagnostics();
    else if (name === 'account') loadPlan();
  }

  for (const tab of tabs) {
    tab.addEventListener('click', () => {
      resetClearButton();
      showSection(tab.dataset.section);
    });
  }

  function refresh() {
    return invoke('settings_state').then((answer) => {
      if (answer && typeof answer === 'object') {
        state = answer;
        render();
      }
    }, () => {});
  }

  function render() {
    if (!state) return;
    renderAccount();
    renderHotkey();
    renderTiers();
    renderThemes();
    renderTransparency(state.transparency);
    renderStreamSpeed();
    renderUiScale();
    loadPlan();
    loadDevices();
    renderSwitchesAndTexts();
  }

  // ---- Capture, Appearance, General -------------------------------------

  function choice(label, chosen, onClick) {
    const button = make('button', 'choice' + (chosen ? ' chosen' : ''));
    button.type = 'button';
    button.setAttribute('aria-pressed', chosen ? 'true' : 'false');
    button.addEventListener('click', onClick);
    if (label !== null) button.append(document.createTextNode(label));
    return button;
  }

  function renderTiers() {
    const box = $('tiers');
    const tiers = Array.isArray(state.tiers) ? state.tiers : [];
    box.replaceChildren(...tiers.map((tier) => {
      const label = String(tier.label);
      const button = choice(label, label === state.tier, () => {
        invoke('set_tier', { label: label }).catch(() => {}).then(refresh);
      });
      const credits = Number(tier.credits);
      button.append(make('span', 'cost', credits === 1 ? '1 credit' : credits + ' credits'));
      return button;
    }));
  }

  function renderThemes() {
    const box = $('themes');
    const themes = Array.isArray(state.themes) ? state.themes : [];
    box.replaceChildren(...themes.map((theme) => {
      const button = choice(null, theme.id === state.theme, () => {
        // The new palette arrives through "borvix://theme"; a failed save paints nothing.
        invoke('set_theme', { id: theme.id }).catch(() => {}).then(refresh);
      });
      const swatch = make('span', 'swatch');
      const accent = theme.tokens && theme.tokens['--accent'];
      if (typeof accent === 'string') swatch.style.borderColor = accent;
      button.append(swatch, document.createTextNode(String(theme.label)));
      return button;
    }));
  }

  const transparency = $('transparency');
  const streamSpeed = $('stream-speed');
  const uiScale = $('ui-scale');

  function transparencyReadout(value) {
    return Number(value) === 0 ? 'Off' : value + '%';
  }
  function renderTransparency(value) {
    transparency.max = String(state.maxTransparency);
    transparency.value = String(value);
    setText($('transparency-readout'), transparencyReadout(value));
  }
  function preview(percent) {
    const theme = window.BorvixTheme;
    if (theme && typeof theme.setTransparency === 'function') theme.setTransparency(percent);
  }
  transparency.addEventListener('input', () => {
    setText($('transparency-readout'), transparencyReadout(transparency.value));
    preview(Number(transparency.value));
  });
  transparency.addEventListener('change', () => {
    invoke('set_transparency', { percent: Number(transparency.value) }).then(
      (answer) => { if (state) state.transparency = answer; },
      () => {}).then(() => {
      if (!state) return;
      renderTransparency(state.transparency);
      preview(state.transparency);
    });
  });

  function speedReadout(stop) {
    const rates = Array.isArray(state.streamSpeedRates) ? state.streamSpeedRates : [];
    const rate = rates[Number(stop) - Number(state.minStreamSpeed)];
    if (rate === undefined) return '';
    return Number(rate) === 0 ? 'Instant' : rate + '/sec';
  }
  function renderStreamSpeed() {
    streamSpeed.min = String(state.minStreamSpeed);
    streamSpeed.max = String(state.maxStreamSpeed);
    streamSpeed.value = String(state.streamSpeed);
    setText($('stream-speed-readout'), speedReadout(state.streamSpeed));
  }
  streamSpeed.addEventListener('input', () => {
    if (state) setText($('stream-speed-readout'), speedReadout(streamSpeed.value));
  });
  streamSpeed.addEventListener('change', () => {
    invoke('set_stream_speed', { stop: Number(streamSpeed.value) }).then(
      (answer) => { if (state) state.streamSpeed = answer; },
      () => {}).then(() => { if (state) renderStreamSpeed(); });
  });

  function renderUiScale() {
    uiScale.min = String(state.minUiScale);
    uiScale.max = String(state.maxUiScale);
    uiScale.value = String(state.uiScale);
    setText($('ui-scale-readout'), state.uiScale + '%');
  }
  uiScale.addEventListener('input', () => setText($('ui-scale-readout'), uiScale.value + '%'));
  uiScale.addEventListener('change', () => {
    invoke('set_ui_scale', { percent: Number(uiScale.value) }).then(
      (answer) => { if (state) state.uiScale = answer; },
      () => {}).then(() => { if (state) renderUiScale(); });
  });

  // Each switch writes back the state its command actually reached.
  const SWITCHES = [
    ['capture-shortcut', 'set_capture_shortcut', 'captureShortcut'],
    ['number-copies', 'set_number_copies', 'numberCopies'],
    ['archive-keep', 'set_archive_enabled', 'archive'],
    ['on-top', 'set_always_on_top', 'alwaysOnTop'],
    ['screenshottable', 'set_panel_screenshottable', 'panelScreenshottable'],
    ['autostart', 'set_autostart', 'autostart'],
  ];
  for (const [id, command] of SWITCHES) {
    const box = $(id);
    box.addEventListener('change', () => {
      const wanted = box.checked;
      invoke(command, { on: wanted }).then(
        (answer) => { box.checked = answer === true; },
        () => { box.checked = !wanted; });
    });
  }

  function renderSwitchesAndTexts() {
    for (const [id, , key] of SWITCHES) $(id).checked = state[key] === true;
    $('screenshot-card').hidden = state.panelScreenshotSwitch === false;
    setText($('screenshot-cost'), state.panelScreenshotCost);
    if (typeof state.autostartLabel === 'string') {
      setText($('autostart-label'), state.autostartLabel);
      $('autostart').setAttribute('aria-label', state.autostartLabel);
    }
    if (typeof state.captureShortcutWhere === 'string') setText($('capture-shortcut-where'), state.captureShortcutWhere);
    setText($('version'), 'v' + state.version);
    const account = state.account || {};
    setText($('api-url'), 'Talking to ' + (account.apiUrl === undefined ? '' : account.apiUrl));
  }

  $('minimize').addEventListener('click', () => { invoke('minimize_window').catch(() => {}); });
  $('close').addEventListener('click', () => { invoke('hide_window').catch(() => {}); });
  $('logs').addEventListener('click', () => { invoke('open_logs').catch(() => {}); });
  for (const button of document.querySelectorAll('[data-legal]')) {
    button.addEventListener('click', () => {
      invoke('open_legal', { document: button.getAttribute('data-legal') })
        .catch(() => console.error('could not open the legal document'));
    });
  }

  // ---- hotkey recorder ----------------------------------------------------

  const MODIFIERS = [
    ['ctrlKey', 'Ctrl', 'ctrl'],
    ['altKey', 'Alt', 'alt'],
    ['shiftKey', 'Shift', 'shift'],
    ['metaKey', 'Win', 'win'],
  ];
  const NAMED_KEYS = {
    Space: ['space', 'Space'], Enter: ['enter', 'Enter'], NumpadEnter: ['enter', 'Enter'],
    Escape: ['esc', 'Esc'], Tab: ['tab', 'Tab'], Backspace: ['backspace', 'Backspace'],
    Insert: ['insert', 'Insert'], Delete: ['delete', 'Delete'], Home: ['home', 'Home'], End: ['end', 'End'],
    PageUp: ['pageup', 'PageUp'], PageDown: ['pagedown', 'PageDown'],
    ArrowUp: ['up', 'Up'], ArrowDown: ['down', 'Down'], ArrowLeft: ['left', 'Left'], ArrowRight: ['right', 'Right'],
    PrintScreen: ['printscreen', 'PrintScreen'],
  };
  // WebKitGTK names the Windows (Super) key "Super" (code "OSLeft") and sets
  // no modifier flag for it, so the recorder follows that key's own presses
  // and releases, by physical key: the Alt key pressed after Shift arrives
  // as "Meta" with the Meta flag, and is still Alt.
  const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'Super', 'OS']);
  const WIN_CODES = new Set(['OSLeft', 'OSRight', 'MetaLeft', 'MetaRight']);
  const ALT_CODES = new Set(['AltLeft', 'AltRight']);
  const winHeld = new Set();
  // Keys that type a character when pressed with Shift alone, so Shift is not
  // enough to keep a global grab of them from swallowing what people type.
  const typesCharacter = (code) => /^(Key[A-Z]|Digit[0-9]|Space)$/.test(code);

  // By physical key code, never the produced character, so neither the
  // layout nor Shift changes what is bound. Null: the key cannot be bound.
  function bindableKey(code) {
    if (typeof code !== 'string') return null;
    let m = /^Key([A-Z])$/.exec(code);
    if (m) return { spec: m[1].toLowerCase(), display: m[1] };
    m = /^Digit([0-9])$/.exec(code);
    if (m) return { spec: m[1], display: m[1] };
    m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(code);
    if (m) return { spec: code.toLowerCase(), display: code };
    const named = NAMED_KEYS[code];
    return named ? { spec: named[0], display: named[1] } : null;
  }
  function sameChord(a, b) {
    const squash = (s) => String(s === undefined || s === null ? '' : s).replace(/[\s+]/g, '').toLowerCase();
    return squash(a) === squash(b);
  }

  const field = $('hotkey-field');
  const hotkeySave = $('hotkey-save');
  const hotkeyReset = $('hotkey-reset');
  const hotkeyStatus = $('hotkey-status');
  const hotkeyError = $('hotkey-error');
  let recorded = null;
  let recording = false;
  let pendingSave = null;
  let partial = false;

  function hotkeyState() {
    return state && state.hotkey && typeof state.hotkey === 'object' ? state.hotkey : {};
  }
  function sayHotkey(text, level) {
    setText(hotkeyError, text);
    hotkeyError.classList.toggle('note', level === 'note');
    hotkeyError.classList.toggle('bad', level !== 'note');
  }

  function renderHotkey() {
    if (!state) return;
    partial = false;
    field.classList.remove('partial');
    const hk = hotkeyState();
    const trigger = typeof hk.trigger === 'string' ? hk.trigger : '';
    setText($('hotkey-line-key'), trigger);
    $('hotkey-line').hidden = trigger === '';
    if (hk.forced) {
      setText(field, trigger || '—');
      field.classList.add('empty');
      field.setAttribute('aria-disabled', 'true');
      field.classList.add('disabled');
      setText(hotkeyStatus, hk.forcedBy + ' is set, so it decides the hotkey this run. Unset it and restart to choose here.');
      hotkeySave.disabled = true;
      hotkeyReset.disabled = true;
      return;
    }
    field.removeAttribute('aria-disabled');
    field.classList.remove('disabled');
    hotkeyReset.disabled = false;
    if (recorded) {
      setText(field, recorded.display);
      field.classList.remove('empty');
      setText(hotkeyStatus, trigger ? 'Replacing ' + trigger + '.' : 'No hotkey is bound right now.');
      hotkeySave.disabled = pendingSave !== null;
    } else {
      setText(field, trigger || '—');
      field.classList.add('empty');
      setText(hotkeyStatus, recording ? 'Ctrl, Alt, Shift or Win, plus one key.' : 'Click here, then press the combination you want.');
      hotkeySave.disabled = true;
    }
  }

  function setRecording(on) {
    if (recording === on) return;
    recording = on;
    field.classList.toggle('recording', on);
    invoke('recording_hotkey', { active: on }).catch(() => {});
    const theme = window.BorvixTheme;
    if (theme && typeof theme.suspendZoom === 'function') theme.suspendZoom(on);
  }

  field.addEventListener('focus', () => {
    setRecording(true);
    renderHotkey();
  });
  field.addEventListener('blur', () => {
    setRecording(false);
    renderHotkey();
  });

  function heldModifiers(e) {
    const altKey = ALT_CODES.has(e.code);
    const held = {
      ctrlKey: e.ctrlKey,
      altKey: e.altKey || altKey,
      shiftKey: e.shiftKey,
      metaKey: winHeld.size > 0 || (e.metaKey && !altKey),
    };
    return MODIFIERS.filter(([flag]) => held[flag]);
  }

  window.addEventListener('keydown', (e) => {
    if (WIN_CODES.has(e.code)) winHeld.add(e.code);
    if (!recording || e.repeat) return;
    const mods = heldModifiers(e);
    if (mods.length === 0 && (e.code === 'Tab' || e.code === 'Space')) return;
    e.preventDefault();
    if (mods.length === 0 && e.code === 'Escape') {
      recorded = null;
      field.blur();
      renderHotkey();
      return;
    }
    if (mods.length === 0 && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      if (recorded) saveHotkey();
      return;
    }
    if (hotkeyState().forced) return;
    if (MODIFIER_KEYS.has(e.key)) {
      if (mods.length > 0) {
        partial = true;
        field.classList.add('partial');
        field.classList.remove('empty');
        setText(field, mods.map((m) => m[1]).join(' + ') + ' + …');
        setText(hotkeyStatus, 'Now the key.');
      }
      return;
    }
    const key = bindableKey(e.code);
    if (!key) {
      sayHotkey("That key can't be bound. Try a letter, digit, F-key, or arrow.", 'note');
      return;
    }
    if (mods.length === 0) {
      sayHotkey(key.display + " alone won't do — add Ctrl, Alt, Shift or Win.", 'note');
      return;
    }
    // Shift is held, so "alone" would be wrong: say what the binding itself
    // answers for this combination.
    if (mods.length === 1 && mods[0][2] === 'shift' && typesCharacter(e.code)) {
      sayHotkey(key.display + ' has no modifier — a bare global hotkey would swallow that key in every application', 'note');
      return;
    }
    sayHotkey('', 'note');
    recorded = {
      spec: mods.map((m) => m[2]).concat(key.spec).join('+'),
      display: mods.map((m) => m[1]).concat(key.display).join(' + '),
    };
    renderHotkey();
  });
  window.addEventListener('keyup', (e) => {
    if (WIN_CODES.has(e.code)) winHeld.delete(e.code);
    if (partial) renderHotkey();
  });
  // A release while another window has the keyboard never arrives here.
  window.addEventListener('blur', () => winHeld.clear());

  function saveHotkey() {
    if (!recorded) return;
    sayHotkey('', 'note');
    const bound = hotkeyState().spec;
    pendingSave = { replacing: sameChord(bound, recorded.spec) ? null : bound };
    const wanted = recorded;
    // Blurring first puts the binding being replaced back before the save's report.
    if (document.activeElement === field) field.blur();
    hotkeySave.disabled = true;
    setText(hotkeyStatus, 'Binding ' + wanted.display + '…');
    invoke('set_hotkey', { spec: wanted.spec }).catch((e) => {
      pendingSave = null;
      sayHotkey(errorText(e), 'bad');
      renderHotkey();
    });
  }
  function resetHotkey() {
    sayHotkey('', 'note');
    recorded = null;
    setText(hotkeyStatus, 'Going back to the default…');
    invoke('reset_hotkey').catch((e) => {
      sayHotkey(errorText(e), 'bad');
      renderHotkey();
    });
  }
  hotkeySave.addEventListener('mousedown', (e) => e.preventDefault());
  hotkeySave.addEventListener('click', saveHotkey);
  hotkeyReset.addEventListener('click', resetHotkey);

  listen('borvix://hotkey', (payload) => {
    const p = payload && typeof payload === 'object' ? payload : {};
    if (state) {
      if (!state.hotkey || typeof state.hotkey !== 'object') state.hotkey = {};
      state.hotkey.trigger = p.trigger;
    }
    const level = p.kind === 'refused' ? 'note' : 'bad';
    const hasError = typeof p.error === 'string' && p.error !== '';
    if (pendingSave && typeof pendingSave.replacing === 'string' && sameChord(pendingSave.replacing, p.spec)) {
      return;
    }
    if (!pendingSave) {
      if (hasError) sayHotkey(p.error, level);
      refresh();
      return;
    }
    const wanted = recorded;
    recorded = null;
    pendingSave = null;
    if (hasError) {
      sayHotkey(p.error, level);
      renderHotkey();
      return;
    }
    refresh().then(() => {
      const trigger = typeof p.trigger === 'string' ? p.trigger : '';
      if (wanted && !sameChord(wanted.display, trigger)) {
        setText(hotkeyStatus, 'Your desktop bound ' + trigger + ' instead — that combination was probably already taken.');
      }
    });
  });

  // ---- Account ------------------------------------------------------------

  // Buttons that handed off to the browser, with the label each had before.
  const handOff = new Map();
  let deleteTimer = null;

  function account() {
    return (state && state.account) || {};
  }
  function reallySignedIn() {
    const a = account();
    return a.signedIn === true && !a.dev && !a.refused;
  }
  function showAccountError(e) {
    const line = $('account-error');
    setText(line, errorText(e));
    if (typeof line.scrollIntoView === 'function') line.scrollIntoView({ block: 'nearest' });
  }
  function clearAccountError() {
    setText($('account-error'), '');
  }
  function waitForBrowser(button) {
    if (!handOff.has(button)) handOff.set(button, button.textContent);
    setText(button, WAITING);
  }

  function renderAccount() {
    const a = account();
    const signedIn = reallySignedIn();
    const refused = !a.dev && a.refused === true;
    let line = 'Not signed in';
    let detail = '';
    if (a.dev) {
      line = 'Using the development token';
      detail = 'The proxy is on this machine, so Borvix is using the local dev token. Sign in to use a real account.';
    } else if (refused) {
      line = 'Signed out';
      detail = "Borvix's server no longer accepts this device's sign-in. It was removed from your account, or replaced by a newer sign-in. Sign in again to keep capturing.";
    } else if (signedIn) {
      line = 'Signed in';
      detail = 'Captures are billed to your account.';
    }
    setText($('account-state'), line);
    setText($('account-detail'), detail);
    const action = $('account-action');
    handOff.delete(action);
    setText(action, signedIn ? 'Sign out' : 'Sign in');
    action.className = signedIn ? 'quiet' : '';
    $('manual').hidden = signedIn;
    $('web-account-row').hidden = !signedIn;
    $('data-card').hidden = !signedIn;
    $('delete-card').hidden = !signedIn;
    $('email-signin-row').hidden = !(signedIn && a.limited === true);
    if (!signedIn) cancelDelete();
  }

  $('account-action').addEventListener('click', () => {
    clearAccountError();
    if (reallySignedIn()) {
      invoke('sign_out').catch(() => {});
      return;
    }
    const button = $('account-action');
    invoke('open_signin').then(() => waitForBrowser(button), showAccountError);
  });

  function handOffButton(button, command, args, group) {
    const buttons = group || [button];
    button.addEventListener('click', () => {
      clearAccountError();
      const before = handOff.has(button) ? handOff.get(button) : button.textContent;
      for (const b of buttons) b.disabled = true;
      setText(button, 'Opening…');
      invoke(command, args).then(
        () => {
          if (!handOff.has(button)) handOff.set(button, before);
          setText(button, WAITING);
        },
        (e) => {
          setText(button, before);
          showAccountError(e);
        }).then(() => { for (const b of buttons) b.disabled = false; });
    });
  }
  handOffButton($('open-web-account'), 'open_account_on_web');
  const upgradeGroup = [$('upgrade'), $('upgrade-annual')];
  handOffButton($('upgrade'), 'start_checkout', { term: 'monthly' }, upgradeGroup);
  handOffButton($('upgrade-annual'), 'start_checkout', { term: 'annual' }, upgradeGroup);
  handOffButton($('manage'), 'open_billing_portal');

  $('email-signin').addEventListener('click', () => {
    clearAccountError();
    const button = $('email-signin');
    invoke('open_email_signin').then(() => waitForBrowser(button), showAccountError);
  });

  window.addEventListener('focus', () => {
    if (handOff.size === 0) return;
    for (const [button, label] of handOff) setText(button, label);
    handOff.clear();
    render();
  });

  $('export-data').addEventListener('click', () => {
    clearAccountError();
    const button = $('export-data');
    button.disabled = true;
    setText(button, 'Preparing…');
    invoke('export_account').then(
      (path) => {
        setText(button, 'Saved');
        clearAccountError();
        button.title = path === undefined || path === null ? '' : String(path);
      },
      showAccountError).then(() => {
      window.setTimeout(() => {
        button.disabled = false;
        setText(button, 'Download');
      }, EXPORT_LABEL_MS);
    });
  });

  function cancelDelete() {
    if (deleteTimer !== null) {
      window.clearTimeout(deleteTimer);
      deleteTimer = null;
    }
    $('delete-confirm').hidden = true;
    $('delete-account').hidden = false;
  }
  $('delete-account').addEventListener('click', () => {
    clearAccountError();
    $('delete-account').hidden = true;
    $('delete-confirm').hidden = false;
    if (deleteTimer !== null) window.clearTimeout(deleteTimer);
    deleteTimer = window.setTimeout(() => {
      deleteTimer = null;
      cancelDelete();
    }, DELETE_CONFIRM_MS);
  });
  $('delete-really').addEventListener('click', () => {
    clearAccountError();
    const button = $('delete-really');
    button.disabled = true;
    setText(button, 'Deleting…');
    invoke('delete_account').then(cancelDelete, (e) => {
      showAccountError(e);
      cancelDelete();
    }).then(() => {
      button.disabled = false;
      setText(button, 'Delete permanently');
    });
  });

  $('token-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const input = $('token');
    const token = input.value.trim();
    if (token === '') return;
    clearAccountError();
    const button = $('finish');
    button.disabled = true;
    setText(button, 'Checking…');
    invoke('save_token', { token: token }).then(
      () => {
        input.value = '';
        $('manual').open = false;
        return refresh();
      },
      showAccountError).then(() => {
      button.disabled = false;
      setText(button, 'Use this token');
    });
  });

  listen('borvix://signed-in', (payload) => {
    if (payload && typeof payload === 'object' && payload.error !== undefined && payload.error !== null) {
      showAccountError(payload.error);
      $('manual').open = true;
    }
    refresh();
  });

  // ---- plan card ----------------------------------------------------------

  function formatCount(n) {
    const number = Number(n);
    return Number.isFinite(number) ? number.toLocaleString() : String(n);
  }

  function loadPlan() {
    const card = $('plan-card');
    const a = account();
    if (a.signedIn !== true) {
      card.hidden = true;
      return;
    }
    invoke('account_status').then((status) => {
      if (!status || typeof status !== 'object') {
        card.hidden = true;
        return;
      }
      const plus = status.plan === 'dovi';
      const noSubscription = plus && status.subscribed === false;
      const dev = account().dev === true;
      if (status.unlimited === true) {
        setText($('plan-name'), 'Development proxy');
        setText($('plan-detail'), 'Unlimited credits. This proxy has no database, so nothing is metered and nothing is for sale.');
        $('upgrade').hidden = true;
        $('upgrade-annual').hidden = true;
        $('manage').hidden = true;
        card.hidden = false;
        return;
      }
      const credits = formatCount(status.credits);
      setText($('plan-name'), plus ? 'Borvix Dovi' : 'Free plan');
      let detail;
      if (dev) detail = credits + ' credits left this month, on the development account this proxy seeds for the loopback token. Sign in to use a real one.';
      else if (noSubscription) detail = credits + " credits left this month. A fresh 2,500 each month; unused credits don't carry over. There's no subscription on this account to manage.";
      else if (plus) detail = credits + " credits left this month. A fresh 2,500 each billing month; unused credits don't carry over.";
      else detail = 'Three captures a day, up to ten a week, on the Fast model. Dovi is $10 a month, or $99 a year, for 2,500 credits a month and both models, Fast and Best.';
      setText($('plan-detail'), detail);
      $('upgrade').hidden = plus || dev;
      $('upgrade-annual').hidden = plus || dev;
      $('manage').hidden = !plus || dev || noSubscription;
      card.hidden = false;
    }, () => { card.hidden = true; });
  }

  // ---- devices ------------------------------------------------------------

  // A service timestamp as the locale's date; an offset of whole hours
  // written without minutes ("+02") is completed first.
  function deviceDate(stamp) {
    if (typeof stamp !== 'string' || stamp === '') return '';
    const text = /[+-]\d\d$/.test(stamp) ? stamp + ':00' : stamp;
    const date = new Date(text);
    if (Number.isNaN(date.getTime())) return stamp.split('T')[0];
    return date.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
  }

  function drawDevices(answer) {
    const records = Array.isArray(answer && answer.devices) ? answer.devices : [];
    const limit = answer ? answer.limit : '';
    setText($('devices-note'), records.length > 0
      ? records.length + ' of ' + limit + ' devices. Borvix can be signed in on ' + limit + ' at once — remove one to make room for another.'
      : 'No devices are signed in yet. Borvix can be signed in on ' + limit + ' at once.');
    $('devices-list').replaceChildren(...records.map(deviceRow));
  }

  function deviceRow(record) {
    const row = make('li', 'device');
    const text = make('div', 'device-text');
    const name = make('strong', null, typeof record.name === 'string' && record.name !== '' ? record.name : 'Unnamed device');
    text.append(name);
    if (record.current === true) {
      text.append(document.createTextNode(' '), make('span', 'device-here', 'This device'));
    }
    const facts = [];
    const added = deviceDate(record.added);
    if (added) facts.push('Signed in ' + added);
    const used = deviceDate(record.last_used);
    facts.push(used ? 'last used ' + used : 'not used yet');
    text.append(make('p', 'dim small', facts.join(' · ')));
    const button = make('button', 'quiet', record.current === true ? 'Sign out' : 'Remove');
    button.type = 'button';
    button.addEventListener('click', () => {
      const errorLine = $('devices-error');
      errorLine.hidden = true;
      setText(errorLine, '');
      const label = button.textContent;
      button.disabled = true;
      setText(button, 'Removing…');
      invoke('forget_device', { id: record.id }).then(drawDevices, (e) => {
        setText(errorLine, errorText(e));
        errorLine.hidden = false;
        button.disabled = false;
        setText(button, label);
      });
    });
    row.append(text, button);
    return row;
  }

  function loadDevices() {
    const card = $('devices-card');
    const errorLine = $('devices-error');
    if (!reallySignedIn()) {
      card.hidden = true;
      return Promise.resolve();
    }
    errorLine.hidden = true;
    setText(errorLine, '');
    card.hidden = false;
    return invoke('devices').then(drawDevices, (e) => {
      setText($('devices-note'), 'Could not read your devices.');
      $('devices-list').replaceChildren();
      setText(errorLine, errorText(e));
      errorLine.hidden = false;
    });
  }
  $('devices-refresh').addEventListener('click', () => {
    const button = $('devices-refresh');
    button.disabled = true;
    loadDevices().then(() => { button.disabled = false; });
  });

  // ---- Usage --------------------------------------------------------------

  function loadUsage() {
    const errorLine = $('usage-error');
    errorLine.hidden = true;
    setText(errorLine, '');
    const a = account();
    const emptyOut = (note) => {
      setText($('usage-plan'), 'Usage');
      setText($('usage-note'), note);
      $('usage-stats').replaceChildren();
      setText($('usage-windows'), '');
    };
    if (a.signedIn !== true || a.refused === true) {
      emptyOut(a.refused === true ? 'Sign in again to see what this account has used.' : 'Sign in to see what this account has used.');
      return Promise.resolve();
    }
    setText($('usage-note'), 'Reading your account…');
    return invoke('usage_status').then((report) => {
      const rows = report && Array.isArray(report.rows) ? report.rows : [];
      if (rows.length === 0) {
        emptyOut('This proxy is too old to describe your usage.');
        return;
      }
      setText($('usage-plan'), report.heading);
      setText($('usage-note'), report.summary);
      setText($('usage-windows'), report.note);
      $('usage-stats').replaceChildren(...rows.map(usageStat));
    }, (e) => {
      emptyOut('Could not read your usage.');
      setText(errorLine, errorText(e));
      errorLine.hidden = false;
    });
  }

  function usageStat(row) {
    const stat = make('div', 'stat');
    const line = make('div', 'stat-line');
    line.append(make('span', null, row.label), make('span', 'stat-value', row.value));
    stat.append(line);
    const limit = row.limit;
    if (typeof limit === 'number' && limit > 0) {
      const used = Number(row.used) || 0;
      const meter = make('div', 'meter');
      const fill = make('div', 'meter-fill' + (used > limit ? ' over' : ''));
      fill.style.width = Math.min(100, Math.round(used / limit * 100)) + '%';
      meter.append(fill);
      stat.append(meter);
    }
    return stat;
  }
  $('usage-refresh').addEventListener('click', () => {
    const button = $('usage-refresh');
    button.disabled = true;
    loadUsage().then(() => { button.disabled = false; });
  });

  // ---- Archive ------------------------------------------------------------

  const shots = new Map();
  let searching = null;
  let archiveRead = 0;
  let armedNow = null;
  const archiveSearch = $('archive-search');
  const shotsInView = typeof window.IntersectionObserver === 'function'
    ? new window.IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        shotsInView.unobserve(entry.target);
        showShot(entry.target);
      }
    }, { root: null, rootMargin: '400px 0px 400px 0px' })
    : null;

  // Model text may carry inline markup and maths; the list shows it plain.
  function plainAnswer(text) {
    const value = text === undefined || text === null ? '' : String(text);
    if (value === '') return value;
    const md = window.Markdown;
    if (!md || typeof md.plain !== 'function') return value;
    try {
      const out = md.plain(value);
      return typeof out === 'string' ? out : value;
    } catch (e) {
      return value;
    }
  }

  function whenArchived(ms) {
    const date = new Date(Number(ms));
    if (ms === null || ms === undefined || Number.isNaN(date.getTime())) return '';
    const time = date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
    const now = new Date(Date.now());
    if (date.getFullYear() === now.getFullYear() && date.getMonth() === now.getMonth() && date.getDate() === now.getDate()) {
      return 'Today, ' + time;
    }
    const options = { day: 'numeric', month: 'short' };
    if (date.getFullYear() !== now.getFullYear()) options.year = 'numeric';
    return date.toLocaleDateString(undefined, options) + ', ' + time;
  }

  // Two-press confirmation; at most one button of the page is armed.
  function askFirst(button, resting, asking, name, action) {
    let armed = false;
    const dress = (verb) => {
      setText(button, verb);
      if (name) button.setAttribute('aria-label', verb + ' ' + name);
    };
    const disarm = () => {
      if (armedNow === disarm) armedNow = null;
      armed = false;
      button.classList.remove('danger');
      dress(resting);
    };
    dress(resting);
    button.addEventListener('click', () => {
      if (!armed) {
        if (armedNow && armedNow !== disarm) armedNow();
        armedNow = disarm;
        armed = true;
        button.classList.add('danger');
        dress(asking);
        return;
      }
      disarm();
      action();
    });
    button.addEventListener('blur', () => { if (armed) disarm(); });
    return disarm;
  }

  function showShot(picture) {
    const id = picture.dataset.archiveId;
    if (shots.has(id)) {
      picture.src = shots.get(id);
      return;
    }
    invoke('archive_picture', { id: id }).then((url) => {
      if (typeof url !== 'string') return;
      shots.set(id, url);
      picture.src = url;
    }, () => {});
  }
  function watchForView(picture) {
    if (shotsInView) shotsInView.observe(picture);
  }

  function followUps(n) {
    if (typeof n !== 'number') return '';
    if (n === 0) return 'no follow-ups left';
    return n === 1 ? '1 follow-up left' : n + ' follow-ups left';
  }

  function archiveRow(entry, onOpen, onRemove) {
    const row = make('li');
    const open = make('button', 'archive-open');
    open.type = 'button';
    const picture = make('img', 'archive-shot');
    picture.alt = '';
    picture.dataset.archiveId = String(entry.id);
    if (shots.has(String(entry.id))) picture.src = shots.get(String(entry.id));
    else watchForView(picture);
    const text = make('span', 'archive-text');
    const title = plainAnswer(entry.title);
    text.append(make('strong', null, title || 'Untitled chat'));
    const facts = [
      whenArchived(entry.updated_ms),
      entry.width !== undefined && entry.height !== undefined ? entry.width + 'x' + entry.height : '',
      entry.tier === 'Best' || entry.tier === 'Fast' ? entry.tier : '',
      followUps(entry.asks_left),
    ].filter((item) => item !== '');
    text.append(make('span', 'dim small archive-meta', facts.join(' · ')));
    if (typeof entry.excerpt === 'string' && entry.excerpt !== '') {
      text.append(make('span', 'dim small archive-excerpt', plainAnswer(entry.excerpt)));
    }
    open.append(picture, text);
    open.addEventListener('click', () => onOpen(entry, open));
    const remove = make('button', 'quiet');
    remove.type = 'button';
    askFirst(remove, 'Remove', 'Remove?', title || 'untitled chat', () => onRemove(entry, remove));
    row.append(open, remove);
    return row;
  }

  function showArchiveError(e) {
    setText($('archive-error'), errorText(e));
    $('archive-error').hidden = false;
  }

  function openArchived(entry, button) {
    button.disabled = true;
    invoke('archive_open', { id: entry.id }).then(
      () => { $('archive-error').hidden = true; },
      (e) => {
        showArchiveError(e);
        showArchive(true);
      }).then(() => { button.disabled = false; });
  }
  function removeArchived(entry, button) {
    button.disabled = true;
    invoke('archive_remove', { id: entry.id }).then(
      () => { shots.delete(String(entry.id)); return false; },
      (e) => { showArchiveError(e); return true; }).then(showArchive);
  }

  // A read that follows a failed open, removal or clearing keeps that
  // failure's text on screen: it explains why the list changed.
  function showArchive(keepError) {
    const read = ++archiveRead;
    if (keepError !== true) $('archive-error').hidden = true;
    const q = archiveSearch.value.trim();
    let failure = null;
    return invoke('archive_list', { query: q === '' ? null : q }).then(
      (answer) => (Array.isArray(answer) ? answer : []),
      (e) => { failure = e; return []; }).then((entries) => {
      if (read !== archiveRead) return;
      if (failure !== null) showArchiveError(failure);
      const empty = $('archive-empty');
      empty.hidden = entries.length > 0;
      const n = entries.length;
      if (q === '') {
        setText(empty, 'Nothing here yet. Chats are archived when you close them.');
        setText($('archive-summary'), n === 0 ? 'Kept on this computer, never uploaded.'
          : n === 1 ? '1 chat, kept on this computer.' : n + ' chats, kept on this computer.');
        $('archive-clear').hidden = n === 0;
        const ids = new Set(entries.map((entry) => String(entry.id)));
        for (const id of Array.from(shots.keys())) if (!ids.has(id)) shots.delete(id);
      } else {
        setText(empty, 'No chats match ' + JSON.stringify(q) + '. Press Escape to see them all.');
        setText($('archive-summary'), n + ' of your chats match.');
        $('archive-clear').hidden = true;
      }
      armedNow = null;
      $('archive-list').replaceChildren(...entries.map((entry) => archiveRow(entry, openArchived, removeArchived)));
    });
  }

  const resetClearButton = askFirst($('archive-clear'), 'Clear archive', 'Delete every chat?', '', () => {
    invoke('archive_clear').then(
      () => { $('archive-error').hidden = true; return false; },
      (e) => { showArchiveError(e); return true; }).then(showArchive);
  });

  archiveSearch.addEventListener('input', () => {
    if (searching !== null) window.clearTimeout(searching);
    searching = window.setTimeout(() => {
      searching = null;
      showArchive(false);
    }, SEARCH_DEBOUNCE_MS);
  });
  archiveSearch.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || archiveSearch.value === '') return;
    e.preventDefault();
    e.stopPropagation();
    archiveSearch.value = '';
    if (searching !== null) {
      window.clearTimeout(searching);
      searching = null;
    }
    showArchive();
  });

  listen('borvix://archive-changed', () => {
    if (currentSection === 'archive') showArchive();
  });

  // ---- update strip -------------------------------------------------------

  let updating = false;
  let offered = null;
  const updateText = $('update-state');
  const updateButton = $('update-action');

  function renderUpdate(status) {
    if (updating) {
      updateButton.hidden = true;
      return;
    }
    const s = status && typeof status === 'object' ? status : {};
    offered = typeof s.state === 'string' ? s.state : null;
    if (offered === 'available') {
      setText(updateText, 'Version ' + s.version + ' is available.');
      setText(updateButton, 'Install and restart');
    } else if (offered === 'upToDate') {
      setText(updateText, 'Borvix is up to date.');
      setText(updateButton, 'Check again');
    } else if (offered === 'unavailable') {
      setText(updateText, s.reason);
      setText(updateButton, 'Check for updates');
    } else {
      setText(updateText, '');
      setText(updateButton, 'Check for updates');
    }
    updateButton.hidden = false;
  }

  function checkForUpdate() {
    setText(updateText, 'Checking…');
    updateButton.hidden = true;
    return invoke('check_for_update').then(renderUpdate, (e) => {
      renderUpdate({ state: 'unavailable', reason: errorText(e) });
    });
  }

  updateButton.addEventListener('click', () => {
    invoke('update_state').then((status) => {
      if (!status || status.state !== 'available') return checkForUpdate();
      // Somebody who asked to check has not agreed to a restart.
      if (offered !== 'available') {
        renderUpdate(status);
        return undefined;
      }
      updating = true;
      setText(updateText, 'Downloading…');
      updateButton.hidden = true;
      return invoke('install_update').catch((e) => {
        updating = false;
        setText(updateText, errorText(e));
        setText(updateButton, 'Try again');
        updateButton.hidden = false;
      });
    }, () => checkForUpdate());
  });

  listen('borvix://update-state', renderUpdate);
  listen('borvix://update-progress', (p) => {
    if (!updating || !p || typeof p !== 'object') return;
    if (p.installing === true) {
      setText(updateText, 'Installing… Borvix will restart.');
    } else if (typeof p.total === 'number' && p.total > 0) {
      setText(updateText, 'Downloading… ' + Math.floor(Number(p.downloaded) / p.total * 100) + '%');
    } else {
      setText(updateText, 'Downloading…');
    }
  });

  // ---- Report a bug -------------------------------------------------------

  let reportHide = null;
  const reportStatusLine = $('report-status');
  const description = $('report-description');

  function reportStatus(message) {
    if (reportHide !== null) window.clearTimeout(reportHide);
    setText(reportStatusLine, message);
    reportStatusLine.hidden = !message;
    reportHide = window.setTimeout(() => {
      reportHide = null;
      reportStatusLine.hidden = true;
    }, REPORT_STATUS_MS);
  }

  function loadDiagnostics() {
    invoke('report_diagnostics').then(
      (text) => setText($('report-diagnostics'), text),
      (e) => setText($('report-diagnostics'), 'Could not read diagnostics: ' + errorText(e)));
  }

  $('report-send').addEventListener('click', () => {
    reportStatus('Opening your mail app…');
    invoke('send_report', { description: description.value }).then(
      () => reportStatus('Your mail app should be open with the report in it.'),
      () => reportStatus('Could not open a mail app. Use Copy report and paste it into an email.'));
  });

  function writeClipboard(text) {
    const clipboard = navigator.clipboard;
    if (!clipboard || typeof clipboard.writeText !== 'function') return Promise.reject(new Error('no clipboard'));
    try {
      return Promise.resolve(clipboard.writeText(text));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  $('report-copy').addEventListener('click', () => {
    invoke('report_text', { description: description.value }).then((text) => {
      const report = text === undefined || text === null ? '' : String(text);
      return writeClipboard(report).then(
        () => {
          // The core names the build's support address; without it, name none.
          const support = state && typeof state.supportEmail === 'string' ? state.supportEmail : '';
          reportStatus(support ? 'Report copied. Send it to ' + support + '.' : 'Report copied.');
        },
        () => {
          description.value = report;
          description.focus();
          description.select();
          reportStatus('Could not reach the clipboard. The report is selected above - press Ctrl+C.');
        });
    }, (e) => reportStatus('Could not build the report: ' + errorText(e)));
  });

  // ---- bottom fade, keys, events, start ----------------------------------

  const pane = $('pane');
  const fade = $('fade');
  function updateFade() {
    const remaining = pane.scrollHeight - pane.clientHeight - pane.scrollTop;
    fade.style.opacity = String(Math.min(Math.max(remaining, 0) / FADE_OVER, 1));
  }
  function refitFade() {
    fade.style.marginRight = (pane.offsetWidth - pane.clientWidth) + 'px';
    updateFade();
  }
  pane.addEventListener('scroll', updateFade, { passive: true });
  window.addEventListener('resize', refitFade);
  if (typeof window.ResizeObserver === 'function') {
    const observer = new window.ResizeObserver(refitFade);
    for (const id of sectionIds) observer.observe($(id));
  }

  // Escape hides the window unless the recorder or the archive search took it.
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || recording || e.defaultPrevented) return;
    invoke('hide_window').catch(() => {});
  });

  listen('borvix://settings-changed', refresh);
  listen('borvix://theme', refresh);
  listen('borvix://ui-scale', (percent) => {
    if (!state || typeof percent !== 'number') return;
    state.uiScale = percent;
    renderUiScale();
  });
  listen('borvix://section', (name) => {
    if (typeof name !== 'string') return;
    resetClearButton();
    showSection(name);
    if (name === 'capture') field.focus();
  });

  showSection('account');
  const theme = window.BorvixTheme;
  if (theme && typeof theme.start === 'function') {
    Promise.resolve(theme.start()).then((answer) => {
      if (answer && typeof answer === 'object') {
        state = answer;
        render();
      }
    }, () => {});
  }
  invoke('update_state').then(renderUpdate, () => renderUpdate(null));
})();
