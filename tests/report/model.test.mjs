// End to end with models: the simulator plays runs on the built-in pellan model and on a model
// this test makes (two nodes of one name, a turned and scaled mesh), the report is built, and a
// headless chromium checks that the 3-D view draws each layer's own meshes where the host put
// the layer, frames the parts the run moves, names a part under the pointer, outlines the layer
// of a hovered legend entry, and shows the nose and the height above the ground.
//
// Settings (environment): as report.test.mjs (KRTA_SIM, KRTA_REPORT_ARTEFACTS, KRTA_CHROMIUM).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { VIEWER_DIR, launchBrowser } from '../../viewer/lib/chromium.mjs';

// The glTF library is the viewer's package.
const { Document, NodeIO } = createRequire(path.join(VIEWER_DIR, 'package.json'))('@gltf-transform/core');

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const ARTEFACTS = process.env.KRTA_REPORT_ARTEFACTS || path.join(ROOT, 'build', 'report-artefacts');
const BUILD_REPORT = path.join(VIEWER_DIR, 'build-report.mjs');
const PELLAN_MODEL = path.join(ROOT, 'sim', 'models', 'pellan.glb');

let out;
let browser;

// A mesh of n triangles (so that the test can tell meshes apart by their vertex count).
function triangles(doc, buffer, n) {
  const p = [];
  for (let i = 0; i < n; i++) p.push(i, 0, 0, i + 1, 0, 0, i, 1, 0);
  const prim = doc.createPrimitive()
    .setAttribute('POSITION', doc.createAccessor().setType('VEC3').setArray(new Float32Array(p)).setBuffer(buffer));
  return doc.createMesh().addPrimitive(prim);
}

// The test's model: aircraft "jet" 3 m up; its nose strut (which the gear run turns) turned and
// scaled at rest, with the steering layer under it; two leaf nodes both named "twin", with
// meshes of 2 and 5 triangles, 4 m apart.
async function writeTestModel(file) {
  const doc = new Document();
  const buffer = doc.createBuffer();
  const jet = doc.createNode('jet').setTranslation([0, 3, 0]).setExtras({ krta: { role: 'aircraft' } });
  doc.createScene().addChild(jet);
  const strut = doc.createNode('nosegear').setTranslation([0, -1, -20]).setRotation([0, Math.SQRT1_2, 0, Math.SQRT1_2])
    .setScale([1, 2, 1]).setMesh(triangles(doc, buffer, 3));
  strut.addChild(doc.createNode('Y_nosegear').setTranslation([0, -1, 0]).setMesh(triangles(doc, buffer, 1)));
  jet.addChild(strut);
  jet.addChild(doc.createNode('twin').setTranslation([2, 0, 0]).setMesh(triangles(doc, buffer, 2)));
  jet.addChild(doc.createNode('twin').setTranslation([-2, 0, 0]).setMesh(triangles(doc, buffer, 5)));
  fs.writeFileSync(file, await new NodeIO().writeBinary(doc));
}

// Runs the simulator; the runs may fail their checks (a test model lacks most layers).
function simulate(args) {
  const sim = spawnSync(SIM, [...args, '--with-world', '--out', out, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.ok(sim.status === 0 || sim.status === 1, `krta-sim ${args.join(' ')} failed:\n${sim.stdout}\n${sim.stderr}`);
}

// The trace's world position of every layer at the given frames: Map frame -> { id: [x, y, z] }.
function worldPositions(dir, frames) {
  const wanted = new Set(frames);
  const current = {};
  const got = new Map();
  for (const line of fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n')) {
    if (!line) continue;
    const fr = JSON.parse(line);
    for (const [id, s] of Object.entries(fr.layers)) if (s.world) current[id] = s.world.map(Number);
    if (wanted.has(fr.frame)) got.set(fr.frame, { ...current });
  }
  return got;
}

// Opens a run's report; resolves to { page, problems, requests } once it is ready.
async function openReport(dir) {
  const page = await browser.context.newPage();
  const problems = [];
  const requests = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(pathToFileURL(path.join(dir, 'report.html')).href);
  await page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 60000 });
  return { page, problems, requests };
}

async function scrubTo(page, f) {
  await page.locator('#scrub').evaluate((el, frame) => {
    el.value = String(frame);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, f);
  await page.waitForFunction((frame) => window.__report.frame === frame, f);
}

const near = (a, b, tol) => a.every((v, k) => Math.abs(v - b[k]) <= tol + 1e-5 * Math.abs(b[k]));
const translationOf = (m) => [m[12], m[13], m[14]];

before(async () => {
  assert.ok(fs.existsSync(SIM), `the simulator ${SIM} is not built`);
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-model-test-'));
  const model = path.join(out, 'twins.glb');
  await writeTestModel(model);
  simulate(['gear', 'fans', 'path-towed', '-a', 'pellan', '--scene', PELLAN_MODEL]);
  fs.renameSync(path.join(out, 'pellan'), path.join(out, 'builtin'));
  simulate(['gear', '-a', 'pellan', '--scene', model]);
  fs.renameSync(path.join(out, 'pellan'), path.join(out, 'twins'));
  for (const dir of ['builtin/gear', 'builtin/fans', 'builtin/path-towed', 'twins/gear']) {
    const rep = spawnSync(process.execPath, [BUILD_REPORT, path.join(out, dir)], { encoding: 'utf8' });
    assert.equal(rep.status, 0, `build-report ${dir} failed:\n${rep.stdout}\n${rep.stderr}`);
  }
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

// The built-in runs the model is looked at in, and the height of its lowest point at their
// start: the gear run is flown 100 m up, the towed path run stands on its tyres.
const BUILTIN_RUNS = [
  { scenario: 'gear', height: 100, readout: /lowest point of the aircraft: 100\.00 m above the ground \(the plane y = 0\)/ },
  { scenario: 'path-towed', height: 0, readout: /lowest point of the aircraft: 0\.00 m above the ground \(the plane y = 0\)/ },
];

for (const { scenario, height, readout } of BUILTIN_RUNS) {
  describe(`the built-in model in ${scenario}`, () => {
    let page;
    let problems;
    let requests;
    let dir;
    before(async () => {
      dir = path.join(out, 'builtin', scenario);
      ({ page, problems, requests } = await openReport(dir));
    });
    after(async () => { if (page) await page.close(); });

    test('opens from the disk with no network and draws the model', async () => {
      assert.deepEqual(problems, []);
      const coverage = await page.locator('#coverage li').allTextContents();
      assert.deepEqual(coverage, ['the scene holds every layer the plug-in looks up',
        'layers the plug-in does not look up: fuselage, cockpit, fin']);
      assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:')), []);
      // Every looked-up moving part has meshes of the model, not a stand-in box.
      for (const id of ['nosegear', 'Y_nosegear', 'tire001', 'X_02t1Lshaft', 'Z_1main01', 'fuselage']) {
        const meshes = await page.evaluate((l) => window.__report.meshes(l), id);
        assert.ok(meshes.length > 0, `${id} has meshes`);
        assert.ok(meshes.every((m) => m.name === `${id} mesh`), `${id} draws its model meshes`);
      }
    });

    test("each mesh stands where the trace puts its layer at scrubbed frames", async () => {
      const summary = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8'));
      const n = summary.frames;
      const frames = [0, Math.floor(n / 3), Math.floor(n / 2), Math.floor((3 * n) / 4), n - 1];
      const trace = worldPositions(dir, frames);
      for (const f of frames) {
        await scrubTo(page, f);
        const want = trace.get(f);
        const ids = Object.keys(want);
        const got = await page.evaluate((list) => list.map((id) => window.__report.meshes(id)), ids);
        let compared = 0;
        ids.forEach((id, i) => {
          // Model meshes only: a stand-in box may sit off its layer's origin (the tow bar's).
          for (const m of got[i].filter((x) => x.name.endsWith(' mesh'))) {
            compared += 1;
            assert.ok(near(translationOf(m.world), want[id], 2e-3), `${id} at frame ${f}: mesh at ${translationOf(m.world)}, trace ${want[id]}`);
          }
        });
        assert.ok(compared > 50, `frame ${f}: ${compared} meshes compared`);
      }
    });

    test('shows the nose and the height above the ground', async () => {
      await scrubTo(page, 0);
      const o = await page.evaluate(() => window.__report.overlays());
      assert.equal(o.nose.text, 'nose');
      assert.ok(o.nose.shown, 'the nose label is in view');
      // The built-in model's tyres are its lowest point, at the height the run starts at.
      assert.match(o.overlay.text, readout);
      assert.ok(Math.abs(await page.evaluate(() => window.__report.heightAboveGround()) - height) < 0.01);
    });

    test('names the part under the pointer and outlines the layer of a hovered legend entry', async () => {
      await scrubTo(page, 0);
      // The pointer can only reach the view inside the window.
      await page.locator('#three').scrollIntoViewIfNeeded();
      // A point of the canvas where a large part is in front (the camera starts on the moving
      // parts, so the fuselage's middle may be off the screen or behind the gear).
      const part = await page.evaluate(() => {
        const r = document.querySelector('#three canvas').getBoundingClientRect();
        const body = new Set(['fuselage', 'fin', 'cockpit', 'mainwing01', 'mainwing02']);
        for (let y = 0.1; y < 1; y += 0.1) {
          for (let x = 0.1; x < 1; x += 0.1) {
            const at = [r.left + x * r.width, r.top + y * r.height];
            const id = window.__report.layerAt(at[0], at[1]);
            if (body.has(id)) return { id, at };
          }
        }
        return null;
      });
      assert.ok(part, 'a body part is on the screen and named there');
      const { id, at } = part;
      await page.mouse.move(at[0], at[1]);
      await page.waitForFunction(() => window.__report.overlays().tip.shown);
      assert.equal((await page.evaluate(() => window.__report.overlays())).tip.text, id);
      const row = page.locator('.u-legend tr.u-series').nth(1);
      await row.scrollIntoViewIfNeeded();
      const label = (await row.locator('.u-label').textContent()).trim();
      await row.hover();
      const lit = await page.evaluate(() => window.__report.highlighted);
      assert.ok(label.startsWith(`${lit} `), `legend "${label}" outlines ${lit}`);
      await page.mouse.move(1, 1);
      assert.equal(await page.evaluate(() => window.__report.highlighted), null);
    });

    test('keeps a screenshot of the 3-D view', async () => {
      await scrubTo(page, Math.floor((await page.evaluate(() => window.__report.frameCount)) / 2));
      await page.locator('#playback').scrollIntoViewIfNeeded();
      const file = path.join(ARTEFACTS, `model-pellan-${scenario}-playback.png`);
      await page.locator('#playback').screenshot({ path: file });
      assert.ok(fs.statSync(file).size > 10000);
    });
  });
}

test('the camera starts on the parts the run moves', async () => {
  const { page, problems } = await openReport(path.join(out, 'builtin', 'fans'));
  assert.deepEqual(problems, []);
  const camera = await page.evaluate(() => window.__report.camera());
  const fans = await page.evaluate(() => ['Z_e1low', 'Z_e2low'].map((id) => window.__report.worldPosition(id)));
  const middle = fans[0].map((v, k) => (v + fans[1][k]) / 2);
  const off = Math.hypot(...camera.target.map((v, k) => v - middle[k]));
  assert.ok(off < 3, `the camera looks at ${camera.target}, ${off.toFixed(1)} m from the fans' middle ${middle}`);
  const distance = Math.hypot(...camera.position.map((v, k) => v - camera.target[k]));
  assert.ok(distance < 60, `the camera stands ${distance.toFixed(1)} m from them`);
  await page.close();
});

test('two nodes of one name each draw their own mesh, bound by node index', async () => {
  const dir = path.join(out, 'twins', 'gear');
  const { page, problems } = await openReport(dir);
  assert.deepEqual(problems, []);
  // The page lists what the test's model lacks.
  const coverage = await page.locator('#coverage li').allTextContents();
  assert.match(coverage[0], /^missing from the scene \(the plug-in looks them up\): spoiler, /);
  assert.ok(coverage.includes('layers the plug-in does not look up: twin'), coverage.join(' | '));
  assert.ok(coverage.includes('held twice or more: twin'), coverage.join(' | '));
  const summary = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8'));
  const layers = Object.fromEntries(summary.scene.layers.map((l) => [l.id, l]));
  assert.equal(layers.twin.node, 3);
  assert.equal(layers['twin#2'].node, 4);
  const trace = worldPositions(dir, [0, summary.frames - 1]);
  for (const f of [0, summary.frames - 1]) {
    await scrubTo(page, f);
    const cases = [
      { id: 'twin', vertices: 6 },
      { id: 'twin#2', vertices: 15 },
      { id: 'nosegear', vertices: 9 },
      { id: 'Y_nosegear', vertices: 3 },
    ];
    for (const c of cases) {
      const meshes = await page.evaluate((l) => window.__report.meshes(l), c.id);
      assert.equal(meshes.length, 1, `${c.id}: one mesh`);
      assert.equal(meshes[0].vertices, c.vertices, `${c.id} at frame ${f}: its own node's mesh`);
      assert.ok(near(translationOf(meshes[0].world), trace.get(f)[c.id], 2e-3),
        `${c.id} at frame ${f}: mesh at ${translationOf(meshes[0].world)}, trace ${trace.get(f)[c.id]}`);
    }
  }
  // The strut's mesh keeps its rest turn and stretch: its x axis along -z, its y axis doubled,
  // under whatever the plug-in does to the layer.
  await scrubTo(page, 0);
  const [strut] = await page.evaluate(() => window.__report.meshes('nosegear'));
  const node = await page.evaluate(() => window.__report.worldMatrix('nosegear'));
  const col = (m, c) => [m[c * 4], m[c * 4 + 1], m[c * 4 + 2]];
  const mul = (m, v) => [0, 1, 2].map((r) => m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2]);
  assert.ok(near(col(strut.world, 0), mul(node, [0, 0, -1]), 1e-6), `mesh x axis ${col(strut.world, 0)}`);
  assert.ok(near(col(strut.world, 1), mul(node, [0, 2, 0]), 1e-6), `mesh y axis ${col(strut.world, 1)}`);
  await page.close();
});

test('the layer page of a deliverable lists the names its plug-in looks up, as krta-sim layers does', async () => {
  const dir = path.join(out, 'contract');
  const sim = spawnSync(SIM, ['flaps', 'gear', '-a', 'pellan', '--out', dir, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.equal(sim.status, 0, sim.stderr);
  const rep = spawnSync(process.execPath, [BUILD_REPORT, dir], { encoding: 'utf8' });
  assert.equal(rep.status, 0, rep.stderr);
  const layers = spawnSync(SIM, ['layers', '-a', 'pellan', '--json'], { encoding: 'utf8', maxBuffer: 1 << 24 });
  assert.equal(layers.status, 0, layers.stderr);
  const learned = JSON.parse(layers.stdout).deliverables[0].layers;
  const page = await browser.context.newPage();
  await page.goto(pathToFileURL(path.join(dir, 'index.html')).href);
  await page.click('a[href="layers-pellan.html"]');
  const rows = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[1]), learned.map((l) => l.name));
  // What the two runs did: a spoiler panel never moved, a flap turned trailing edge down.
  const row = (name) => rows.find((r) => r[1] === name)[2];
  assert.equal(row('X_spoiler01'), 'never changed');
  assert.match(row('X_flap0101'), /rx 0 \.\. 40/);
  await page.close();
});
