// The live stand's server: serves the stand's page on 127.0.0.1 and bridges each page's
// WebSocket to a simulator process of its own (`krta-sim --live`, docs/live.md). Lines from the
// page go to the simulator's standard input; the simulator's event lines go to the page.
//
// One simulator per page, started when the page connects and ended when it leaves; queues in
// both directions are bounded (a page that sends faster than the simulator reads is told so; a
// page that reads slower than the simulator writes holds the simulator back). The runs' folder
// is held for the server's whole life by one more simulator process (the output folder's lock a
// batch call takes), so that a second stand or a batch call into it is refused at once. Ending
// the server ends every simulator it started.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { modelFile, writeModelScripts } from './models.mjs';
import { fileInside, sendFile } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const VIEWER_DIR = path.resolve(here, '..');
const require = createRequire(path.join(VIEWER_DIR, 'package.json'));
const { WebSocketServer } = require('ws');

// Longest line a page may send, bytes (the simulator reads no longer one).
export const MAX_LINE_BYTES = 4096;
// Bytes waiting for the simulator's standard input beyond which a page's line is refused.
export const MAX_INPUT_QUEUE = 256 * 1024;
// Bytes waiting for a page beyond which the simulator's output is no longer read.
export const MAX_OUTPUT_QUEUE = 8 * 1024 * 1024;
// Pages served at once, each with its simulator.
export const MAX_PAGES = 4;
// Milliseconds the folder's holder has to say it holds the folder (Wine's start included).
const HOLD_WAIT_MS = 60000;
// Milliseconds a simulator has to end after its input closed, before it is killed.
const END_GRACE_MS = 5000;

const DELIVERABLES = new Set(['pellan', 'durro']);

// The live page itself.
function pageHtml() {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Live stand</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="_live/live.css">
</head>
<body>
<div id="app"><p>Loading the stand…</p></div>
<script src="_live/live.js"></script>
</body>
</html>
`;
}

// Whether a request's Host header names this server on the loopback address (a page of another
// site reached through a name that points here is refused).
function hostIsLoopback(req, port) {
  const host = String(req.headers.host || '');
  return host === `127.0.0.1:${port}` || host === `localhost:${port}`;
}

// Whether a WebSocket's Origin is a page of this server.
function originIsOurs(req, port) {
  const origin = String(req.headers.origin || '');
  return origin === `http://127.0.0.1:${port}` || origin === `http://localhost:${port}`;
}

// The command that starts the simulator program with args: { command, args, env }.
function simCommand(options, args) {
  if (!options.wine) return { command: options.sim, args, env: process.env };
  return { command: 'wine', args: [options.sim, ...args], env: { ...process.env, ...options.wine.env } };
}

// The command that starts one page's simulator, in the folder the server holds.
function simulatorCommand(options, deliverable) {
  const args = ['--live', '-a', deliverable, '-r', String(options.frameRate), '-o', options.outDir,
    `--folder-held-by=${options.holder.pid}`];
  if (options.pluginDir) args.push('--plugin-dir', options.pluginDir);
  if (options.scene) args.push('--scene', options.scene);
  return simCommand(options, args);
}

// Holds the runs' folder: a simulator process takes its lock as a call that writes the folder
// does and keeps it until its input ends (when the server ends, however it ends). Resolves to
// { pid, release() }: pid is its process id as the lock names it, which every page's simulator
// is given; release() ends it and resolves when it has ended. Rejects with the simulator's
// refusal (the folder is held by another call, named) when it cannot take the lock.
function holdFolder(options) {
  const { command, args, env } = simCommand(options, ['--hold-folder', '-o', options.outDir]);
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env, detached: true });
  let printed = '';
  let stderr = '';
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  child.stdin.on('error', () => { /* it ended: its exit says why */ });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  child.stdout.setEncoding('utf8');
  return new Promise((resolve, reject) => {
    child.on('error', (err) => reject(new Error(`the simulator could not start: ${err.message}`)));
    child.stdout.on('data', (d) => {
      printed += d;
      const held = printed.match(/ as pid (\d+)\r?\n/);
      if (held) resolve({ pid: held[1], child, release: () => { child.stdin.end(); return exited; } });
    });
    exited.then((code) => reject(new Error(stderr.trim().replace(/^krta-sim: /, '') ||
      `the simulator that holds the runs' folder ended with exit status ${code}`)));
    // A simulator that never says it holds the folder is not one of this build's.
    setTimeout(() => {
      if (printed.match(/ as pid \d+/)) return;
      child.kill('SIGKILL');
      reject(new Error(`the simulator did not take the runs' folder within ${HOLD_WAIT_MS / 1000} s`));
    }, HOLD_WAIT_MS).unref();
  });
}

// Events that name files: under Wine they name them as Windows does (Z:\\tmp\\...), and the
// page is told the Unix path of the same file.
const NAMING_FILES = /^\{"event":"(ready|saved|end)"/;

// The event line with its run_dir, scenario_file and file fields as Unix paths (drive Z: is the
// root of the Unix file system under Wine).
function unixPaths(line) {
  if (!NAMING_FILES.test(line)) return line;
  const e = JSON.parse(line);
  for (const k of ['run_dir', 'scenario_file', 'file']) {
    if (typeof e[k] === 'string' && /^[Zz]:\\/.test(e[k])) e[k] = e[k].slice(2).replace(/\\/g, '/');
  }
  return JSON.stringify(e);
}

// A file name as the simulator wrote it, as a Unix path (under Wine, drive Z: is the root).
function unixFile(name) {
  return /^[Zz]:\\/.test(name) ? name.slice(2).replace(/\\/g, '/') : name;
}

// The ready event with model_scripts added: the paths (under /models/) of the scripts that give
// the page the bytes of each model its scene names, as the report's scripts do. Only the
// built-in models and the stand's own --scene are read; any other name the scene holds is left
// to boxes, with a note in model_notes.
async function withModelScripts(line, options) {
  const e = JSON.parse(line);
  const objects = ((e.scene || {}).objects || []).filter((o) => o && typeof o.model === 'string');
  const known = [];
  const notes = [];
  for (const o of objects) {
    const file = unixFile(o.model);
    const ours = o.model.startsWith('builtin:') || (options.scene && path.resolve(file) === path.resolve(options.scene));
    if (ours) known.push({ model: o.model, file: o.model.startsWith('builtin:') ? modelFile(o.model) : path.resolve(file) });
    else notes.push(`the model ${o.model} is not one the stand was started with`);
  }
  const given = await writeModelScripts({ scene: { objects: known.map((k) => ({ model: k.model })) } }, options.modelsRoot,
    (name) => known.find((k) => k.model === name).file);
  e.model_scripts = given.scripts;
  e.model_notes = [...notes, ...given.notes];
  return JSON.stringify(e);
}

// Sends a JSON event to the page when it is still open.
function sendEvent(ws, event) {
  if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(event));
}

// One page's simulator: started at once, bridged to ws, ended when the page goes.
function bridge(ws, options, deliverable, pages, log) {
  const { command, args, env } = simulatorCommand(options, deliverable);
  // Its own process group, so that ending it ends whatever it started (Wine's loader).
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'], env, detached: true });
  const page = { ws, child, exited: false, ending: false, held: false };
  pages.add(page);
  log(`page connected: ${deliverable}, simulator ${child.pid}`);
  let stderr = '';
  let partial = '';
  // While the ready event waits for its model scripts, the lines after it (and the exit's
  // report) wait here, in order: { lines, after }.
  let gate = null;
  const whenSent = (fn) => (gate ? gate.after.push(fn) : fn());
  const deliver = (line) => {
    if (gate) gate.lines.push(line);
    else if (ws.readyState === ws.OPEN) ws.send(line);
  };
  const deliverReady = (line) => {
    gate = { lines: [], after: [] };
    withModelScripts(line, options).catch((err) => {
      log(`the models could not be given to the page: ${err.message}`);
      return line;
    }).then((ready) => {
      const { lines, after } = gate;
      gate = null;
      deliver(ready);
      for (const l of lines) deliver(l);
      for (const fn of after) fn();
    });
  };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    const text = partial + chunk;
    const lines = text.split('\n');
    partial = lines.pop();
    for (const raw of lines) {
      if (!raw) continue;
      const line = options.wine ? unixPaths(raw) : raw;
      if (line.startsWith('{"event":"ready"')) deliverReady(line);
      else deliver(line);
    }
    // The page reads slower than the simulator writes: hold the simulator back.
    if (ws.bufferedAmount > MAX_OUTPUT_QUEUE && !page.held) {
      page.held = true;
      child.stdout.pause();
      const wait = setInterval(() => {
        if (ws.readyState !== ws.OPEN || ws.bufferedAmount < MAX_OUTPUT_QUEUE / 4) {
          clearInterval(wait);
          page.held = false;
          child.stdout.resume();
        }
      }, 20);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => { stderr = (stderr + chunk).slice(-4000); });
  child.stdin.on('error', () => { /* the simulator ended: its exit is reported */ });
  child.on('error', (err) => {
    sendEvent(ws, { event: 'exit', code: null, signal: null, message: `the simulator could not start: ${err.message}` });
    page.exited = true;
    pages.delete(page);
    page.onExit?.();
    ws.close(1011, 'simulator failed');
  });
  child.on('exit', (code, signal) => {
    page.exited = true;
    pages.delete(page);
    page.onExit?.();
    clearTimeout(page.killTimer);
    log(`simulator ${child.pid} ended (${signal || code})`);
    if (partial) deliver(partial);
    const message = page.ending ? 'the stand ended'
      : signal ? `the simulator was ended by signal ${signal}`
        : `the simulator ended with exit status ${code}`;
    whenSent(() => {
      sendEvent(ws, { event: 'exit', code, signal, message, stderr: stderr.trim() });
      if (ws.readyState === ws.OPEN) ws.close(page.ending || code === 0 ? 1000 : 1011, 'simulator ended');
    });
  });

  ws.on('message', (data, isBinary) => {
    const line = isBinary ? null : data.toString('utf8');
    if (line === null || Buffer.byteLength(line) > MAX_LINE_BYTES || /[\r\n\0]/.test(line)) {
      sendEvent(ws, { event: 'error', input: line ? line.slice(0, 80) : '', line: 0, column: 0, message: `one line of text of at most ${MAX_LINE_BYTES} bytes, without line ends`, text: 'refused by the server' });
      return;
    }
    if (page.exited || page.ending) return;
    if (child.stdin.writableLength > MAX_INPUT_QUEUE) {
      sendEvent(ws, { event: 'error', input: line.slice(0, 80), line: 0, column: 0, message: 'the simulator is busy: the line was not sent', text: 'refused by the server' });
      return;
    }
    child.stdin.write(`${line}\n`);
  });
  ws.on('close', () => endSimulator(page));
  ws.on('error', () => endSimulator(page));
  return page;
}

// Ends a page's simulator: its input ends (so that it closes the run and writes its files),
// and it is killed if it has not ended after a grace period.
function endSimulator(page) {
  if (page.exited || page.ending) return;
  page.ending = true;
  try {
    page.child.stdin.end('!end\n');
  } catch {
    /* already closed */
  }
  page.killTimer = setTimeout(() => killGroup(page.child, 'SIGKILL'), END_GRACE_MS);
}

// Sends a signal to the child's process group.
function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    /* gone */
  }
}

// Starts the stand. options: { sim (krta-sim or krta-sim.exe), wine (null, or { env } to run
// sim under Wine), outDir, frameRate, pluginDir, scene (a model or scene file every simulator
// plays on, or none), port (0: any free port), log }. Resolves to
// { url, server, close() } once it holds outDir and listens on 127.0.0.1; close() ends every
// simulator and the server, and resolves when they have ended. Rejects when outDir is held by
// another call (the message names it) or the port cannot be had.
export async function startLiveServer(options) {
  const log = options.log || (() => {});
  const port0 = options.port ?? 8000;
  const assets = path.join(VIEWER_DIR, 'dist');
  const pages = new Set();
  fs.mkdirSync(options.outDir, { recursive: true });
  const holder = await holdFolder(options);
  // The scripts of the models the pages draw, in a folder of this server's own (gone with it).
  const modelsRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-live-models-'));
  options = { ...options, modelsRoot, holder };
  let port = 0;
  const server = http.createServer((req, res) => {
    if (!hostIsLoopback(req, port)) {
      res.writeHead(403, { 'Content-Type': 'text/plain' }).end('this stand answers only 127.0.0.1\n');
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/' || url.pathname === '/index.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-cache' });
      res.end(req.method === 'HEAD' ? undefined : pageHtml());
      return;
    }
    // The page code under /_live/, the runs' folders under /runs/, the models' scripts under
    // /models/.
    const roots = [['/_live/', assets], ['/runs/', options.outDir], ['/models/', path.join(modelsRoot, 'models')]];
    for (const [prefix, root] of roots) {
      if (!url.pathname.startsWith(prefix)) continue;
      const file = fileInside(path.resolve(root), url.pathname.slice(prefix.length - 1));
      if (typeof file === 'number') res.writeHead(file).end();
      else sendFile(req, res, file);
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  });
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_LINE_BYTES * 4 });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const deliverable = url.searchParams.get('aircraft') || 'pellan';
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (!hostIsLoopback(req, port) || !originIsOurs(req, port)) return refuse(403, 'Forbidden');
    if (url.pathname !== '/live' || !DELIVERABLES.has(deliverable)) return refuse(404, 'Not Found');
    if (pages.size >= MAX_PAGES) return refuse(503, 'Too Many Pages');
    wss.handleUpgrade(req, socket, head, (ws) => {
      ws.isAlive = true;
      ws.on('pong', () => { ws.isAlive = true; });
      bridge(ws, options, deliverable, pages, log);
    });
  });
  // A page that stops answering pings is gone: its simulator ends.
  const heartbeat = setInterval(() => {
    for (const page of pages) {
      if (page.ws.isAlive === false) {
        page.ws.terminate();
        continue;
      }
      page.ws.isAlive = false;
      page.ws.ping();
    }
  }, 15000);

  try {
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port0, '127.0.0.1', resolve);
    });
  } catch (err) {
    clearInterval(heartbeat);
    await holder.release();
    fs.rmSync(modelsRoot, { recursive: true, force: true });
    throw err;
  }
  port = server.address().port;
  const url = `http://127.0.0.1:${port}/`;

  let closing = null;
  // Ends every simulator (each closes its run), then the server.
  function close() {
    if (closing) return closing;
    clearInterval(heartbeat);
    const ended = [...pages].map((page) => new Promise((resolve) => {
      if (page.exited) return resolve();
      page.onExit = resolve;
      sendEvent(page.ws, { event: 'server-stopping', message: 'the stand\'s server is stopping' });
      endSimulator(page);
    }));
    closing = Promise.all(ended).then(() => new Promise((resolve) => {
      for (const ws of wss.clients) ws.terminate();
      wss.close();
      server.close(() => resolve());
      server.closeAllConnections?.();
    })).then(() => holder.release()).then(() => fs.rmSync(modelsRoot, { recursive: true, force: true }));
    return closing;
  }
  return { url, port, server, close, pages, holder };
}

// Whether a file exists and can be run.
export function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}
