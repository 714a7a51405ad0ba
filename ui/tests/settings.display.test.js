'use strict';
// The main window's page in the real program under Xvfb + openbox: once the
// welcome flow is finished, a second launch opens the main window, and
// Escape pressed in it hides it through the page's own key handling (the
// shell has none). Needs a built program.
const test = require('node:test');
const assert = require('node:assert/strict');
const { skip, runSession } = require('./display-session');

// Runs inside the X session with its private XDG folders.
const SESSION = `
set -u
"$1" >"$XDG_STATE_HOME/app.log" 2>&1 &
pid=$!
marker="$XDG_CONFIG_HOME/com.tellarbow.borvix/onboarded"
w=$(timeout 30 xdotool search --sync --onlyvisible --name '^Welcome to Borvix$' | head -1)
if [ -n "$w" ]; then
  eval "$(xdotool getwindowgeometry --shell "$w")"
  for i in $(seq 1 150); do
    xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
    [ -f "$marker" ] && break
    sleep 0.1
  done
fi
echo "onboarded=$([ -f "$marker" ] && echo yes || echo no)"
# A later launch hands over to the running one, which opens the main window.
"$1" >>"$XDG_STATE_HOME/second.log" 2>&1
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Borvix$' | head -1)
echo "window=\${win:-none}"
if [ -n "$win" ]; then
  for i in $(seq 1 100); do
    xdotool windowactivate --sync "$win" key Escape 2>/dev/null
    [ "$(xdotool search --onlyvisible --name '^Borvix$' | wc -l)" = 0 ] && break
    sleep 0.1
  done
  echo "visible=$(xdotool search --onlyvisible --name '^Borvix$' | wc -l)"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
# What the program and the later launch said, for a failure's message.
tail -n 20 "$XDG_STATE_HOME/app.log" "$XDG_STATE_HOME/second.log" >&2
exit 0
`;

test('the main window opens on a later launch and Escape hides it', { skip, timeout: 120000 }, () => {
  const { facts, stderr } = runSession(SESSION);
  assert.notEqual(facts.window, undefined, stderr);
  assert.equal(facts.onboarded, 'yes', 'the welcome was finished\n' + stderr);
  assert.notEqual(facts.window, 'none', 'the main window is shown\n' + stderr);
  assert.equal(facts.visible, '0', 'Escape hid it');
});
