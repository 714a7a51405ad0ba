// Loads the page scripts into a jsdom window, with a controllable clock and a
// fake of the shell's bridge, for the page tests and the render benchmark.
'use strict';
const fs = require('fs');
const path = require('path');
const { JSDOM, VirtualConsole } = require('jsdom');

const UI = path.join(__dirname, '..');
const source = (name) => fs.readFileSync(path.join(UI, name), 'utf8');

class FakeClock {
  constructor() {
    this.now = 1_700_000_000_000;
    this.timers = new Map();
    this.nextId = 1;
  }
  install(w) {
    w.setTimeout = (fn, ms) => this.add(fn, ms, false);
    w.setInterval = (fn, ms) => this.add(fn, ms, true);
    w.clearTimeout = (id) => this.timers.delete(id);
    w.clearInterval = (id) => this.timers.delete(id);
    w.Date.now = () => this.now;
  }
  add(fn, ms, repeat) {
    const id = this.nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    this.timers.set(id, { fn, at: this.now + delay, every: Math.max(1, delay), repeat });
    return id;
  }
  intervals() {
    return [...this.timers.values()].filter((t) => t.repeat).length;
  }
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let nextId = null;
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.at <= end && (!next || t.at < next.at)) {
          next = t;
          nextId = id;
        }
      }
      if (!next) break;
      this.now = next.at;
      if (next.repeat) next.at += next.every;
      else this.timers.delete(nextId);
      next.fn();
    }
    this.now = end;
  }
}

function fakeBridge(replies = {}) {
  const bridge = {
    calls: [],
    handlers: new Map(),
    invoke(name, args) {
      // Arguments cross the real bridge as JSON; copying them also takes
      // them out of the page's realm for deep comparisons.
      args = args === undefined ? undefined : JSON.parse(JSON.stringify(args));
      bridge.calls.push({ name, args });
      const reply = replies[name];
      if (typeof reply === 'function') return reply(args);
      return Promise.resolve(reply === undefined ? null : reply);
    },
    listen(name, handler) {
      bridge.handlers.set(name, handler);
      return () => bridge.handlers.delete(name);
    },
    emit(name, payload) {
      const handler = bridge.handlers.get(name);
      if (!handler) throw new Error('the page does not listen to ' + name);
      handler({ event: name, payload });
    },
    named(name) {
      return bridge.calls.filter((c) => c.name === name);
    },
  };
  return bridge;
}

// Options: mathml (pretend the view lays out MathML), page (load index.html and
// main.js), bridge, renderers (which of math/highlight/markdown to load),
// before (called with the window before any script runs).
function load(options = {}) {
  const html = options.page ? source('index.html') : '<!doctype html><html><body><div id="target"></div></body></html>';
  // Errors thrown inside event handlers are collected, never swallowed.
  const errors = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(html, { runScripts: 'outside-only', pretendToBeVisual: true, url: 'https://borvix.localhost/index.html', virtualConsole });
  const w = dom.window;
  const clock = new FakeClock();
  if (!options.realTimers) clock.install(w);
  if (options.mathml) w.MathMLElement = function MathMLElement() {};
  if (options.bridge) w.__BORVIX__ = options.bridge;
  if (options.before) options.before(w);
  const renderers = options.renderers || ['math.js', 'highlight.js', 'markdown.js'];
  for (const name of renderers) w.eval(source(name));
  if (options.page) w.eval(source('main.js'));
  return { dom, window: w, document: w.document, clock, errors };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A small repeatable random source, so a failing case can be replayed:
// random(seed)(n) is a whole number below n.
function random(seed) {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return state % n;
  };
}

module.exports = { load, fakeBridge, FakeClock, settle, random };
