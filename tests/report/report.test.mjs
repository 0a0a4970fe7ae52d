// End to end: the simulator plays the landing run and the towed ground path run, the report is
// built from its output folder, and a headless chromium opens the pages as a person would.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim),
// KRTA_REPORT_ARTEFACTS where screenshots are kept (default build/report-artefacts in the source tree),
// KRTA_CHROMIUM the browser (default: chromium on PATH).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { VIEWER_DIR, launchBrowser } from '../../viewer/lib/chromium.mjs';

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const ARTEFACTS = process.env.KRTA_REPORT_ARTEFACTS || path.join(ROOT, 'build', 'report-artefacts');
const BUILD_REPORT = path.join(VIEWER_DIR, 'build-report.mjs');

// The runs the browser looks at: one landing run and one towed path run, one per deliverable.
const RUNS = [
  { deliverable: 'pellan', scenario: 'landing-run' },
  { deliverable: 'durro', scenario: 'path-towed' },
];

let out;
let browser;

// Frames the tests look at in a run of n frames: spread over the run, and the touchdown notice.
function framesOfInterest(summary) {
  const n = summary.frames;
  const notice = (summary.slip_notices || [])[0];
  const list = [0, 1, Math.floor(n / 4), Math.floor(n / 2), Math.floor((2 * n) / 3), Math.floor((3 * n) / 4), n - 1];
  if (notice) list.push(notice.frame, Math.min(n - 1, notice.frame + 200));
  return [...new Set(list)].sort((a, b) => a - b);
}

// The run as the trace recorded it: the state of every layer (forward-filled) at the frames of
// interest, which layer-state components changed after frame 0, and the summary.
function readTrace(dir) {
  const summary = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8'));
  const wanted = new Set(framesOfInterest(summary));
  const lines = fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n').filter(Boolean);
  const states = new Map();
  const current = {};
  const moved = new Set();
  for (const line of lines) {
    const fr = JSON.parse(line);
    for (const [id, s] of Object.entries(fr.layers)) {
      const prev = current[id];
      current[id] = { ...prev, ...s };
      if (!prev) continue;
      for (const [field, keys] of [['translation', ['tx', 'ty', 'tz']], ['rotation', ['rx', 'ry', 'rz']]]) {
        keys.forEach((k, i) => { if (s[field] && s[field][i] !== prev[field][i]) moved.add(`${id} ${k}`); });
      }
      for (const [field, k] of [['visible', 'vis'], ['transparency', 'tr'], ['level', 'lv']]) {
        if (s[field] !== undefined && s[field] !== prev[field]) moved.add(`${id} ${k}`);
      }
    }
    if (wanted.has(fr.frame)) states.set(fr.frame, { ...current });
  }
  return { count: lines.length, states, moved, summary, frames: [...wanted] };
}

const KEY_FIELDS = { tx: ['translation', 0], ty: ['translation', 1], tz: ['translation', 2], rx: ['rotation', 0],
                     ry: ['rotation', 1], rz: ['rotation', 2], vis: ['visible', -1], tr: ['transparency', -1], lv: ['level', -1] };
const recordedValue = (state, key) => {
  const [field, i] = KEY_FIELDS[key];
  const v = i < 0 ? state[field] : state[field][i];
  return typeof v === 'string' ? Number(v) : v;
};

// Opens a page; resolves to { page, problems } once it has loaded. problems collects console
// errors, uncaught exceptions and failed requests.
async function openPage(url) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()} ${r.failure() && r.failure().errorText}`));
  await page.goto(url);
  return { page, problems };
}

// Opens a run's report page and waits until it says it is ready.
async function openReport(url) {
  const opened = await openPage(url);
  await opened.page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 30000 });
  return opened;
}

// Moves the scrub bar to frame f as a drag would (the range input's input event).
async function scrubTo(page, f) {
  await page.locator('#scrub').evaluate((el, frame) => {
    el.value = String(frame);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, f);
  await page.waitForFunction((frame) => window.__report.frame === frame, f);
}

before(async () => {
  assert.ok(fs.existsSync(SIM), `the simulator ${SIM} is not built`);
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-report-test-'));
  const sim = spawnSync(SIM, ['landing-run', 'path-towed', '--out', out, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.equal(sim.status, 0, `krta-sim failed:\n${sim.stdout}\n${sim.stderr}`);
  const rep = spawnSync(process.execPath, [BUILD_REPORT, out], { encoding: 'utf8' });
  assert.equal(rep.status, 0, `build-report failed:\n${rep.stdout}\n${rep.stderr}`);
  assert.match(rep.stdout, /report: .*index\.html/);
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

test('the index page links the report of every run of the call', async () => {
  const index = JSON.parse(fs.readFileSync(path.join(out, 'index.json'), 'utf8'));
  assert.equal(index.runs.length, 4, 'two scenarios for two deliverables');
  const { page, problems } = await openPage(pathToFileURL(path.join(out, 'index.html')).href);
  const links = await page.locator('table a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(links.sort(), index.runs.map((r) => `${r.folder}/report.html`).sort());
  for (const l of links) assert.ok(fs.existsSync(path.join(out, l)), `${l} exists`);
  assert.deepEqual(problems, []);
  await page.close();
});

for (const r of RUNS) {
  describe(`report of ${r.deliverable} / ${r.scenario}`, () => {
    let page;
    let problems;
    let trace;

    before(async () => {
      const dir = path.join(out, r.deliverable, r.scenario);
      trace = readTrace(dir);
      ({ page, problems } = await openReport(pathToFileURL(path.join(dir, 'report.html')).href));
    });
    after(async () => {
      if (page) await page.close();
    });

    test('loads without a console error, with its summary and checks', async (t) => {
      t.diagnostic(`page ready ${Math.round(await page.evaluate(() => window.__report.loadMs))} ms after navigation`);
      assert.deepEqual(problems, []);
      assert.equal(await page.evaluate(() => window.__report.frameCount), trace.count);
      assert.ok(await page.evaluate(() => window.__report.webgl), 'WebGL is available for the 3-D playback');
      const checks = await page.locator('table.checks tbody tr').count();
      assert.equal(checks, trace.summary.checks.length);
      const result = await page.locator('#summary .badge').textContent();
      assert.equal(result, trace.summary.result);
    });

    test('plots every quantity the run moved and hold the recorded values', async () => {
      const series = await page.evaluate(() => window.__report.plotSeries().filter((s) => !s.layer.startsWith('light ')));
      const plotted = new Set(series.map((s) => `${s.layer} ${s.key}`));
      assert.deepEqual([...plotted].sort(), [...trace.moved].sort());
      const frames = trace.frames;
      const got = await page.evaluate(([ss, fs]) => ss.map((s) => fs.map((f) => window.__report.plotValue(s.layer, s.key, f))), [series, frames]);
      series.forEach((s, i) => frames.forEach((f, j) => {
        const want = recordedValue(trace.states.get(f)[s.layer], s.key);
        assert.ok(got[i][j] === want || (Number.isNaN(want) && got[i][j] === null),
          `${s.layer} ${s.key} at frame ${f}: plot holds ${got[i][j]}, trace has ${want}`);
      }));
    });

    test('playback advances when played and stops when paused', async () => {
      await scrubTo(page, 0);
      await page.click('#play');
      await page.waitForFunction(() => window.__report.frame > 10, null, { timeout: 15000 });
      assert.ok(await page.evaluate(() => window.__report.playing));
      await page.click('#play');
      const paused = await page.evaluate(() => window.__report.frame);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.__report.frame), paused);
      assert.equal(await page.evaluate(() => window.__report.playing), false);
      assert.match(await page.locator('#readout').textContent(), new RegExp(`^frame ${paused} /`));
    });

    test('shows the recorded pose at a scrubbed frame', async () => {
      const n = trace.count;
      const notice = (trace.summary.slip_notices || [])[0];
      for (const f of [notice ? notice.frame : Math.floor(n / 2), Math.floor((2 * n) / 3), n - 1]) {
        await scrubTo(page, f);
        const state = trace.states.get(f);
        const ids = Object.keys(state);
        const page3d = await page.evaluate((list) => list.map((id) => [window.__report.worldPosition(id), window.__report.box(id)]), ids);
        ids.forEach((id, i) => {
          const [pos, box] = page3d[i];
          const want = state[id].world.map(Number);
          pos.forEach((v, k) => assert.ok(Math.abs(v - want[k]) <= 2e-3 + 1e-5 * Math.abs(want[k]),
            `${id} at frame ${f}: world ${pos} in the playback, ${want} in the trace`));
          if (!box) return;
          assert.equal(box.visible, state[id].visible !== 0, `${id} at frame ${f}: shown`);
          assert.ok(Math.abs(box.opacity - (1 - state[id].transparency / 255)) < 1e-9, `${id} at frame ${f}: opacity`);
        });
      }
    });

    test('keeps a screenshot of the report', async () => {
      const name = `${r.deliverable}-${r.scenario}`;
      const notice = (trace.summary.slip_notices || [])[0];
      await scrubTo(page, notice ? Math.min(trace.count - 1, notice.frame + 200) : Math.floor(trace.count / 2));
      await page.locator('#playback').screenshot({ path: path.join(ARTEFACTS, `${name}-playback.png`) });
      await page.screenshot({ path: path.join(ARTEFACTS, `${name}.png`), fullPage: true });
      assert.ok(fs.statSync(path.join(ARTEFACTS, `${name}.png`)).size > 10000);
    });
  });
}

test('--serve serves the report on the loopback address only, inside the folder only', async () => {
  const child = spawn(process.execPath, [BUILD_REPORT, out, '--serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const url = await new Promise((resolve, reject) => {
      let text = '';
      child.stdout.on('data', (d) => {
        text += d;
        const m = text.match(/serving .* at (http:\/\/[^\s]+?)(index\.html)? /);
        if (m) resolve(m[1]);
      });
      child.once('exit', (code) => reject(new Error(`build-report --serve exited ${code}: ${text}`)));
    });
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
    const index = await fetch(`${url}index.html`);
    assert.equal(index.status, 200);
    assert.match(await index.text(), /report\.html/);
    const outside = await fetch(`${url}..%2F..%2Fetc%2Fpasswd`);
    assert.ok(outside.status === 403 || outside.status === 404, `a path outside the folder answers ${outside.status}`);
    const { page, problems } = await openReport(`${url}pellan/landing-run/report.html`);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    child.kill('SIGTERM');
  }
});
