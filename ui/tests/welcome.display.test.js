'use strict';
// The welcome page in the real program under Xvfb + openbox: a fresh profile
// shows the window, and its own Close control finishes the flow for good (the
// "onboarded" marker is written and the window hides). Needs a built program.
const test = require('node:test');
const assert = require('node:assert/strict');
const { skip, runSession } = require('./display-session');

// Runs inside the X session with its private XDG folders.
const SESSION = `
set -u
"$1" >"$XDG_STATE_HOME/app.log" 2>&1 &
pid=$!
marker="$XDG_CONFIG_HOME/com.tellarbow.borvix/onboarded"
echo "marker-before=$([ -e "$marker" ] && echo yes || echo no)"
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Welcome to Borvix$' | head -1)
echo "window=\${win:-none}"
if [ -n "$win" ]; then
  eval "$(xdotool getwindowgeometry --shell "$win")"
  # The page's Close control: 44 px wide and the 38 px title bar's full
  # height, at the right. The first press may come before the page has loaded.
  for i in $(seq 1 150); do
    xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) click 1
    [ -f "$marker" ] && break
    sleep 0.1
  done
  echo "marker=$([ -f "$marker" ] && echo yes || echo no)"
  for i in $(seq 1 50); do
    [ "$(xdotool search --onlyvisible --name '^Welcome to Borvix$' | wc -l)" = 0 ] && break
    sleep 0.1
  done
  echo "visible=$(xdotool search --onlyvisible --name '^Welcome to Borvix$' | wc -l)"
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
`;

test('the welcome window closes for good through its own Close control', { skip, timeout: 120000 }, () => {
  const { facts, stderr } = runSession(SESSION);
  assert.equal(facts['marker-before'], 'no', 'a fresh profile');
  assert.notEqual(facts.window, undefined, stderr);
  assert.notEqual(facts.window, 'none', 'the welcome window is shown on a fresh profile');
  assert.equal(facts.marker, 'yes', 'Close finishes the flow');
  assert.equal(facts.visible, '0', 'and hides the window');
});
