// Hostile models (the shared table tests/support/hostile_models.json, which the simulator's own
// test plays in process too) on every reader a user reaches: krta-sim check-scene, the report
// builder's model packer and the live stand. Each refuses with the case's message, none hangs
// or crashes, and no byte of a file outside the model's folder reaches the report's folder. The
// packer is then given every glTF seed of the fuzz corpus and every built-in model.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim);
// KRTA_SIM_EMULATOR a program that runs it (cmake/wine-run.sh for the Windows build's
// krta-sim.exe); KRTA_HOSTILE_PROGRAM_ONLY=1 plays the table on the simulator program alone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { VIEWER_DIR } from '../../viewer/lib/chromium.mjs';
import { startLiveServer } from '../../viewer/lib/live-server.mjs';
import { BUILTIN_MODEL_DIR, writeModelScripts } from '../../viewer/lib/models.mjs';

// The viewer's own ws package (this test's folder has no node_modules).
const WebSocket = createRequire(path.join(VIEWER_DIR, 'package.json'))('ws');
const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const TABLE = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'support', 'hostile_models.json'), 'utf8'));
const PASSWD_LINE = /root:[^:\n]*:0:0:/;
const EMULATOR = process.env.KRTA_SIM_EMULATOR || '';
const PROGRAM_ONLY = process.env.KRTA_HOSTILE_PROGRAM_ONLY === '1';

// Runs the simulator (through the emulator when there is one).
function runSim(args) {
  const [command, all] = EMULATOR ? [EMULATOR, [SIM, ...args]] : [SIM, args];
  return spawnSync(command, all, { encoding: 'utf8', timeout: 120000 });
}

let work;
before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-hostile-')); });
after(() => fs.rmSync(work, { recursive: true, force: true }));

// The bytes of one file of a case: a JSON value as JSON, or its pieces joined.
function fileBytes(recipe) {
  if (typeof recipe === 'string') return Buffer.from(recipe, 'utf8');
  if (!Array.isArray(recipe)) return Buffer.from(JSON.stringify(recipe), 'utf8');
  const parts = recipe.map((p) => {
    if (typeof p === 'string') return Buffer.from(p, 'utf8');
    if (p.base64 !== undefined) return Buffer.from(p.base64, 'base64');
    return Buffer.from(new Array(p.times).fill(p.repeat).join(p.sep || ''), 'utf8');
  });
  return Buffer.concat(parts);
}

// JSON text in a .glb container with no binary chunk.
function glbOf(json) {
  const pad = Buffer.alloc((4 - (json.length % 4)) % 4, 0x20);
  const body = Buffer.concat([json, pad]);
  const head = Buffer.alloc(20);
  head.write('glTF', 0, 'latin1');
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(20 + body.length, 8);
  head.writeUInt32LE(body.length, 12);
  head.write('JSON', 16, 'latin1');
  return Buffer.concat([head, body]);
}

// Makes a case (in its .glb form when glb) in a folder of its own; returns the model's path.
function makeCase(c, glb) {
  const dir = path.join(work, `${c.name}${glb ? '-glb' : ''}`, 'model');
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, recipe] of Object.entries(c.files)) fs.writeFileSync(path.join(dir, name), fileBytes(recipe));
  for (const [name, target] of Object.entries(c.links || {})) fs.symlinkSync(target, path.join(dir, name));
  for (const name of c.folders || []) fs.mkdirSync(path.join(dir, name), { recursive: true });
  for (const [name, size] of Object.entries(c.sizes || {})) {
    fs.writeFileSync(path.join(dir, name), '');
    fs.truncateSync(path.join(dir, name), size);
  }
  for (const name of c.fifos || []) assert.equal(spawnSync('mkfifo', [path.join(dir, name)]).status, 0);
  if (!glb) return path.join(dir, c.model);
  const model = c.model.replace(/\.gltf$/, '.glb');
  fs.writeFileSync(path.join(dir, model), glbOf(fileBytes(c.files[c.model])));
  return path.join(dir, model);
}

// Every case, and its .glb form where it has one: [label, case, model path].
function plays() {
  const out = [];
  for (const c of TABLE.cases) {
    out.push([c.name, c, false]);
    if (c.glb) out.push([`${c.name} (.glb)`, c, true]);
  }
  return out;
}

// Whether any file below dir holds bytes of a file outside a case's model folder: the
// table's secret or a line of /etc/passwd, as written or in the base64 of a model script.
function leaks(dir) {
  if (!fs.existsSync(dir)) return [];
  const found = [];
  for (const name of fs.readdirSync(dir, { recursive: true })) {
    const file = path.join(dir, name);
    if (!fs.statSync(file).isFile()) continue;
    const text = fs.readFileSync(file, 'latin1');
    const decoded = (text.match(/"[A-Za-z0-9+/=]{16,}"/g) || []).map((s) => Buffer.from(s.slice(1, -1), 'base64').toString('latin1'));
    for (const t of [text, ...decoded]) if (t.includes(TABLE.secret) || PASSWD_LINE.test(t)) found.push(name);
  }
  return found;
}

describe('hostile models', () => {
  test('krta-sim check-scene refuses each with its message, in time, and reads the sound ones', () => {
    for (const [label, c, glb] of plays()) {
      const model = makeCase(c, glb);
      // Under Wine too the program is given the Unix path (drive Z: is the root).
      const given = model;
      const r = runSim(['check-scene', given, '-a', 'pellan']);
      assert.equal(r.signal, null, `${label}: ended by ${r.signal} (${c.intent})`);
      if (c.message === null) {
        assert.ok(r.status === 0 || r.status === 1, `${label}: exit ${r.status}: ${r.stderr} (${c.intent})`);
      } else {
        // Wine shows no pipe to a Windows program ("does not exist"): there, only the refusal in time.
        const message = EMULATOR && c.fifos ? '' : c.message;
        assert.equal(r.status, 2, `${label}: exit ${r.status} (${c.intent})`);
        assert.ok(r.stderr.includes(`${given}: `) && r.stderr.includes(message), `${label}: ${r.stderr} (${c.intent})`);
      }
    }
  });

  test('the report builder refuses each with its message and no byte from outside reaches _report', { skip: PROGRAM_ONLY }, async () => {
    for (const [label, c, glb] of plays()) {
      const model = makeCase(c, glb);
      const report = path.join(path.dirname(path.dirname(model)), '_report');
      const { scripts, notes } = await writeModelScripts({ scene: { objects: [{ model }] } }, report);
      const expected = c.report === undefined ? c.message : c.report;
      if (expected === null) {
        if (c.message === null) assert.equal(scripts.length, 1, `${label}: ${notes.join('; ')} (${c.intent})`);
      } else {
        assert.equal(scripts.length, 0, `${label}: packed (${c.intent})`);
        assert.ok(notes.length === 1 && notes[0].includes(expected), `${label}: ${notes.join('; ')} (${c.intent})`);
      }
      assert.deepEqual(leaks(report), [], `${label}: bytes from outside the model's folder in _report`);
    }
  });

  test('the live stand reports each refusal to its page and gives it no file from outside', { skip: PROGRAM_ONLY }, async () => {
    const outDir = path.join(work, 'live-runs');
    for (const [label, c, glb] of plays()) {
      if (c.message === null) continue;
      const model = makeCase(c, glb);
      const stand = await startLiveServer({ sim: SIM, outDir, frameRate: 60, scene: model, port: 0 });
      try {
        const exit = await new Promise((resolve, reject) => {
          const ws = new WebSocket(`${stand.url.replace(/^http/, 'ws').replace(/\/$/, '')}/live?aircraft=pellan`,
            { origin: stand.url.replace(/\/$/, '') });
          const timer = setTimeout(() => reject(new Error(`${label}: no exit event`)), 60000);
          ws.on('message', (data) => {
            const e = JSON.parse(data.toString('utf8'));
            if (e.event === 'exit') {
              clearTimeout(timer);
              resolve(e);
            }
          });
          ws.on('error', reject);
        });
        assert.equal(exit.signal, null, `${label}: the simulator was ended by ${exit.signal}`);
        assert.equal(exit.code, 2, `${label}: exit ${exit.code}: ${exit.stderr}`);
        assert.ok(exit.stderr.includes(c.message), `${label}: ${exit.stderr} (${c.intent})`);
      } finally {
        await stand.close();
      }
    }
  });

  test('the packer takes every glTF seed of the fuzz corpus and every built-in model, reading nothing outside', { skip: PROGRAM_ONLY }, async () => {
    const corpus = path.join(ROOT, 'fuzz', 'corpus', 'fuzz_gltf');
    const seeds = [...fs.readdirSync(corpus).map((n) => path.join(corpus, n)), ...fs.readdirSync(BUILTIN_MODEL_DIR).map((n) => path.join(BUILTIN_MODEL_DIR, n))];
    // The folder the fuzz target gives its models: tri.bin, sub/ and up/ (a link to the folder
    // above, which holds the secret).
    const root = path.join(work, 'seeds');
    const dir = path.join(root, 'model');
    fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'tri.bin'), Buffer.alloc(36));
    fs.writeFileSync(path.join(root, 'tri.bin'), TABLE.secret.padEnd(36, '.'));
    fs.symlinkSync('..', path.join(dir, 'up'));
    for (const seed of seeds.filter((f) => /\.gl(b|tf)$/i.test(f))) {
      const model = path.join(dir, path.basename(seed));
      fs.copyFileSync(seed, model);
      const report = path.join(root, '_report');
      const { scripts, notes } = await writeModelScripts({ scene: { objects: [{ model }] } }, report);
      assert.equal(scripts.length + notes.length, 1, `${path.basename(seed)}: neither packed nor refused`);
      assert.deepEqual(leaks(report), [], `${path.basename(seed)}: bytes from outside the model's folder in _report`);
      fs.rmSync(report, { recursive: true, force: true });
    }
  });
});
