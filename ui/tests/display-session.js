'use strict';
// Runs a shell script against the real program inside scripts/x11-session
// (Xvfb + openbox, private XDG folders) and reads back the "name=value" lines
// it prints. The program is BORVIX_APP, else the newest build*/app/borvix of
// the tree.
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const ROOT = path.join(__dirname, '..', '..');

function program() {
  if (process.env.BORVIX_APP) return process.env.BORVIX_APP;
  const found = fs.readdirSync(ROOT)
    .filter((name) => name.startsWith('build'))
    .map((name) => path.join(ROOT, name, 'app', 'borvix'))
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs);
  return found[0] || null;
}

const app = program();
const haveX = spawnSync('sh', ['-c', 'command -v Xvfb && command -v xdotool'], { encoding: 'utf8' }).status === 0;

// Why the display tests cannot run here, or false.
const skip = !app ? 'no built program' : !haveX ? 'no Xvfb or xdotool' : false;

// Runs `script` (bash; the program's path is $1) and returns its facts and stderr.
function runSession(script) {
  const run = spawnSync(path.join(ROOT, 'scripts', 'x11-session'), ['--', 'bash', '-c', script, 'session', app],
    { encoding: 'utf8', timeout: 110000 });
  const facts = Object.fromEntries(String(run.stdout).split('\n').filter((l) => /^[a-z-]+=/.test(l)).map((l) => l.split('=')));
  return { facts, stderr: run.stderr };
}

module.exports = { skip, runSession };
