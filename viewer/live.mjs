#!/usr/bin/env node
// The live stand: serves the stand's page on http://127.0.0.1:PORT/ and runs a simulator for
// each page that connects (docs/live.md). Ctrl-C ends every simulator and the server.
//
//   node viewer/live.mjs --sim build/native/bin/krta-sim [--out DIR] [--port N] [--frame-rate N]
//                        [--scene FILE]
//   node viewer/live.mjs --windows --sim build/windows/bin/krta-sim.exe ...
//
// --windows runs the simulator (krta-sim.exe and the DLLs beside it) under Wine, in the prefix
// of its build folder. --scene plays every page on a model or scene file of one's own (the
// page draws that model). Exit status: 0 after Ctrl-C, 1 when the stand cannot start, 2 for a usage
// error.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureBundle } from './build.mjs';
import { isExecutable, startLiveServer } from './lib/live-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');

function usage(message) {
  if (message) console.error(`live: ${message}`);
  console.error('usage: node viewer/live.mjs --sim PROGRAM [--windows] [--out DIR] [--port N] [--frame-rate N] [--scene FILE]');
  process.exit(2);
}

// The command line as { sim, windows, out, port, frameRate, scene }.
function parseArgs(argv) {
  const o = { sim: null, windows: false, out: path.join(root, 'out', 'live'), port: 8000, frameRate: 60, scene: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--sim') o.sim = value();
    else if (a === '--windows') o.windows = true;
    else if (a === '--out') o.out = value();
    else if (a === '--port') o.port = Number(value());
    else if (a === '--frame-rate') o.frameRate = Number(value());
    else if (a === '--scene') o.scene = value();
    else if (a === '-h' || a === '--help') usage();
    else usage(`unknown argument ${a}`);
  }
  if (!o.sim) usage('--sim is needed');
  if (!Number.isInteger(o.port) || o.port < 0 || o.port > 65535) usage('--port takes 0 to 65535');
  if (o.scene !== null && !fs.existsSync(o.scene)) usage(`no scene file ${o.scene}`);
  if (!Number.isInteger(o.frameRate) || o.frameRate < 1 || o.frameRate > 1000) usage('--frame-rate takes 1 to 1000');
  return o;
}

// Wine's settings for the simulator: the 32-bit prefix of its build folder, made ready once.
function wineSettings(sim) {
  let build = path.dirname(path.resolve(sim));
  while (!fs.existsSync(path.join(build, 'CMakeCache.txt'))) {
    const up = path.dirname(build);
    if (up === build) throw new Error(`no build folder (CMakeCache.txt) above ${sim}`);
    build = up;
  }
  const env = {
    WINEPREFIX: path.join(build, 'wine-prefix'), WINEARCH: 'win32', WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d', DISPLAY: '', WAYLAND_DISPLAY: '',
  };
  // The prefix is made by the build's own runner; its Wine server ends soon after the last
  // simulator has.
  const init = spawnSync('bash', [path.join(root, 'cmake', 'wine-run.sh'), '--init', build],
    { stdio: ['ignore', 'ignore', 'inherit'], env: { ...process.env, KRTA_WINESERVER_LINGER: '2' } });
  if (init.status !== 0) throw new Error('the Wine prefix could not be made ready');
  return { env, build };
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  if (!fs.existsSync(o.sim) || (!o.windows && !isExecutable(o.sim))) {
    console.error(`live: no simulator at ${o.sim} (build it first)`);
    process.exit(1);
  }
  await ensureBundle({ quiet: true });
  fs.mkdirSync(o.out, { recursive: true });
  const wine = o.windows ? wineSettings(o.sim) : null;
  const stand = await startLiveServer({
    sim: path.resolve(o.sim), wine, outDir: path.resolve(o.out), frameRate: o.frameRate, port: o.port,
    scene: o.scene ? path.resolve(o.scene) : null, log: (m) => console.log(`live: ${m}`),
  });
  console.log(`live stand: ${stand.url}  (runs in ${path.resolve(o.out)}; Ctrl-C ends it)`);
  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    console.log('live: ending the simulators and the server');
    await stand.close();
    if (wine) spawnSync('wineserver', ['-w'], { env: { ...process.env, ...wine.env }, stdio: 'ignore' });
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  process.on('SIGHUP', stop);
}

main().catch((err) => {
  console.error(`live: ${err.message}`);
  process.exit(1);
});
