// The theme script every window loads first, as a plain script in the head:
// it paints the last palette from the shared cache before the body exists,
// adopts the palette in force from the settings state, thins only the ground
// colours for window transparency, and binds the UI-scale chords
// (Ctrl + / Ctrl - / Ctrl 0) in every window. No page decides a colour: they
// use the custom properties written here.
(function () {
  'use strict';

  const CACHE_KEY = 'borvix-theme-tokens';
  // Transparency thins these; every other token is ink and stays opaque.
  const GROUND = new Set(['--bg', '--surface', '--hover', '--code-bg', '--code-inline-bg']);
  const THUMB_ALPHA = 0.35;
  const THUMB_HOVER_ALPHA = 0.55;
  const HEX = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

  const root = document.documentElement;
  const current = { theme: null, transparency: 0 };
  let zoomSuspended = false;
  let chordsBound = false;
  let listening = false;

  function bridge() {
    const b = window.__BORVIX__;
    return b && typeof b.invoke === 'function' ? b : null;
  }
  function invoke(name, args) {
    const b = bridge();
    if (!b) return Promise.reject('The app is not reachable.');
    try {
      return Promise.resolve(b.invoke(name, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  function listen(name, handler) {
    const b = bridge();
    if (!b || typeof b.listen !== 'function') return;
    b.listen(name, function (message) {
      handler(message && typeof message === 'object' && 'payload' in message ? message.payload : null);
    });
  }

  // What a rejected call carries, as the text the pages show.
  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // "#rrggbb" as rgba(r, g, b, alpha); anything else unchanged.
  function withAlpha(value, alpha) {
    if (typeof value !== 'string') return value;
    const m = HEX.exec(value.trim());
    if (!m) return value;
    return 'rgba(' + parseInt(m[1], 16) + ', ' + parseInt(m[2], 16) + ', ' + parseInt(m[3], 16) + ', ' + alpha + ')';
  }

  function clampPercent(value) {
    const n = Number(value);
    if (!Number.isFinite(n)) return 0;
    return Math.min(Math.max(n, 0), 100);
  }

  function resolve(theme, transparency) {
    // (100 - t) / 100 keeps whole percents exact: 0.93, not 0.9299999999999999.
    const alpha = (100 - clampPercent(transparency)) / 100;
    const out = {};
    const tokens = theme.tokens;
    for (const name of Object.keys(tokens)) {
      out[name] = alpha < 1 && GROUND.has(name) ? withAlpha(tokens[name], alpha) : tokens[name];
    }
    if (typeof tokens['--text'] === 'string') {
      out['--scroll-thumb'] = withAlpha(tokens['--text'], THUMB_ALPHA);
      out['--scroll-thumb-hover'] = withAlpha(tokens['--text'], THUMB_HOVER_ALPHA);
    }
    return out;
  }

  function paint(tokens) {
    for (const name of Object.keys(tokens)) {
      if (typeof tokens[name] === 'string' && name.startsWith('--')) root.style.setProperty(name, tokens[name]);
    }
  }

  function apply(theme, transparency) {
    if (!theme || typeof theme !== 'object' || !theme.tokens || typeof theme.tokens !== 'object') return;
    current.theme = theme;
    if (transparency !== undefined) current.transparency = transparency;
    const tokens = resolve(theme, current.transparency);
    paint(tokens);
    if (typeof theme.id === 'string') root.setAttribute('data-theme', theme.id);
    try {
      window.localStorage.setItem(CACHE_KEY, JSON.stringify(tokens));
    } catch (e) {
      // Only a cache: the next window's first frame may show the fallback.
    }
  }

  function setTransparency(percent) {
    if (!current.theme) return;
    apply(current.theme, percent);
  }

  // The steps of a UI-scale chord, or null when the key is none.
  function chordSteps(e) {
    if (!e.ctrlKey || e.altKey || e.metaKey) return null;
    if (e.key === '+') return 1;
    if (e.key === '-') return -1;
    if (e.key === '0') return 0;
    switch (e.code) {
      case 'Equal':
      case 'NumpadAdd':
        return 1;
      case 'Minus':
      case 'NumpadSubtract':
        return -1;
      case 'Digit0':
      case 'Numpad0':
        return 0;
      default:
        return null;
    }
  }

  function onKeyDown(e) {
    if (zoomSuspended) return;
    const steps = chordSteps(e);
    if (steps === null) return;
    // The web view's own zoom must not act as well.
    e.preventDefault();
    // The core resizes this window; a failure has nowhere useful to be shown.
    invoke('nudge_ui_scale', { steps: steps }).catch(function () {});
  }

  function bindChords() {
    if (chordsBound) return;
    chordsBound = true;
    // The capture phase, so a field that stops keys cannot swallow a chord.
    window.addEventListener('keydown', onKeyDown, true);
  }

  function adopt() {
    return invoke('settings_state')
      .then(function (state) {
        if (!state || typeof state !== 'object') return null;
        const themes = Array.isArray(state.themes) ? state.themes : [];
        const theme = themes.find(function (t) { return t && t.id === state.theme; });
        apply(theme, state.transparency);
        return state;
      })
      .catch(function () { return null; });
  }

  function start() {
    bindChords();
    if (!listening) {
      listening = true;
      // Both reach hidden windows too, so a window is repainted before it shows.
      listen('borvix://theme', function () { adopt(); });
      listen('borvix://transparency', function (percent) { setTransparency(percent); });
    }
    return adopt();
  }

  function suspendZoom(active) {
    zoomSuspended = !!active;
  }

  // The last palette, before the body exists; a corrupt entry is ignored.
  try {
    const cached = JSON.parse(window.localStorage.getItem(CACHE_KEY) || 'null');
    if (cached && typeof cached === 'object' && !Array.isArray(cached)) paint(cached);
  } catch (e) {
    // The stylesheet's fallback shows for one frame.
  }

  window.BorvixTheme = Object.freeze({ apply: apply, setTransparency: setTransparency, start: start, suspendZoom: suspendZoom });
  // The pages' one way to the core: calls answer as promises, listeners get the payload.
  window.BorvixBridge = Object.freeze({ invoke: invoke, listen: listen, errorText: errorText });
})();
