// The report composes world positions from the layers' states and the scene's pivots and
// parents, as the host does; frames.jsonl leaves them out unless krta-sim runs --with-world.
// Here the host's own positions (--with-world) are compared with the composed ones at every
// frame of every layer, for the runs that carry the aircraft far and turn it: the landing run
// and both ground path runs, on both deliverables.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { VIEWER_DIR } from '../../viewer/lib/chromium.mjs';

const { packRun } = await import(path.join(VIEWER_DIR, 'lib', 'pack.mjs'));
const { runFromPacked } = await import(path.join(VIEWER_DIR, 'src', 'runmodel.js'));
const { worldMatrices } = await import(path.join(VIEWER_DIR, 'src', 'pose.js'));

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const SCENARIOS = ['landing-run', 'path-self', 'path-towed'];
// Composed and host positions may differ by this much, metres.
const TOLERANCE_M = 1e-4;

let out;

before(() => {
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-world-test-'));
  for (const [folder, extra] of [['with-world', ['--with-world']], ['default', []]]) {
    const sim = spawnSync(SIM, [...SCENARIOS, '--out', path.join(out, folder), '--quiet', ...extra], { encoding: 'utf8' });
    assert.equal(sim.status, 0, `krta-sim ${extra.join(' ')} failed:\n${sim.stdout}\n${sim.stderr}`);
  }
});

after(() => {
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

for (const deliverable of ['pellan', 'durro']) {
  for (const scenario of SCENARIOS) {
    test(`${deliverable} / ${scenario}: composed world positions equal the host's within ${TOLERANCE_M} m`, async () => {
      const dir = path.join(out, 'with-world', deliverable, scenario);
      const run = runFromPacked(await packRun(dir));
      const host = {};
      let worst = { d: 0 };
      let compared = 0;
      const lines = fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n').filter(Boolean);
      lines.forEach((line, f) => {
        for (const [id, s] of Object.entries(JSON.parse(line).layers)) if (s.world) host[id] = s.world.map(Number);
        const m = worldMatrices(run, f);
        for (const l of run.layers) {
          assert.ok(host[l.id], `${l.id} has a world position from frame 0 on`);
          for (let k = 0; k < 3; k++) {
            const d = Math.abs(m[l.index].elements[12 + k] - host[l.id][k]);
            if (d > worst.d) worst = { d, layer: l.id, frame: f, host: host[l.id], composed: Array.from(m[l.index].elements.slice(12, 15)) };
            compared += 1;
          }
        }
      });
      assert.ok(compared > 0);
      assert.ok(worst.d <= TOLERANCE_M, `${worst.layer} at frame ${worst.frame}: composed ${worst.composed}, host ${worst.host} (${worst.d} m apart)`);
    });
  }
}

test('by default frames.jsonl holds no world position, and otherwise the same states', () => {
  for (const deliverable of ['pellan', 'durro']) {
    // A --with-world line as text without its world positions (and the layers that then hold
    // nothing), compared as text so that every real keeps its digits.
    const strip = (line) => line
      .replace(/,"world":\[[^\]]*\]/g, '')
      .replace(/"world":\[[^\]]*\],?/g, '')
      .replace(/,?"(?!layers")[^"]+":\{\}/g, '')
      .replace(/"layers":\{,/, '"layers":{');
    const read = (folder) => fs.readFileSync(path.join(out, folder, deliverable, 'landing-run', 'frames.jsonl'), 'utf8').split('\n').filter(Boolean);
    const plain = read('default');
    assert.ok(plain.every((l) => !l.includes('"world"')), `${deliverable}: a world position in the default trace`);
    assert.deepEqual(plain, read('with-world').map(strip), `${deliverable}: the states differ`);
    for (const file of ['calls.jsonl', 'summary.json']) {
      assert.equal(fs.readFileSync(path.join(out, 'default', deliverable, 'landing-run', file), 'utf8'),
        fs.readFileSync(path.join(out, 'with-world', deliverable, 'landing-run', file), 'utf8'), `${deliverable}: ${file} differs`);
    }
  }
});
