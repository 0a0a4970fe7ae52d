// The comparison report of two output folders in a headless chromium: the index of the runs in
// both (identical, or where they part) and in one only, and the page of a run that differs,
// with B's values dashed in the plots beside A's, a line where they first part (the frame
// `krta-sim diff` names), and B drawn as a ghost in the 3-D view. Screenshots are kept.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim),
// KRTA_REPORT_ARTEFACTS where screenshots are kept, KRTA_CHROMIUM the browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { VIEWER_DIR, launchBrowser } from '../../viewer/lib/chromium.mjs';

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const ARTEFACTS = process.env.KRTA_REPORT_ARTEFACTS || path.join(ROOT, 'build', 'report-artefacts');
const BUILD_REPORT = path.join(VIEWER_DIR, 'build-report.mjs');

// B's change: the main gear legs turn half as far from this frame on.
const CHANGED_FROM = 100;
const CHANGED = ['Z_1main01', 'Z_2main01'];

let work;
let browser;

// Copies run folder a to b with the change made to its frames.jsonl.
function writeChangedRun(from, to) {
  fs.cpSync(from, to, { recursive: true });
  const file = path.join(to, 'frames.jsonl');
  const lines = fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => {
    const fr = JSON.parse(line);
    if (fr.frame < CHANGED_FROM) return line;
    for (const id of CHANGED) if (fr.layers[id] && fr.layers[id].r) fr.layers[id].r[2] = fr.layers[id].r[2] / 2;
    return JSON.stringify(fr);
  });
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
}

// Runs the report builder; { status, stdout, stderr }.
const builder = (args) => spawnSync(process.execPath, [BUILD_REPORT, ...args], { encoding: 'utf8' });

before(async () => {
  assert.ok(fs.existsSync(SIM), `the simulator ${SIM} is not built`);
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-diff-report-'));
  const a = path.join(work, 'a');
  const sim = spawnSync(SIM, ['-a', 'pellan', 'gear', 'door', 'flaps', '--out', a, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.equal(sim.status, 0, `krta-sim:\n${sim.stdout}\n${sim.stderr}`);
  // B: the same runs, gear changed, flaps gone (a run in A only).
  const b = path.join(work, 'b');
  fs.mkdirSync(b);
  fs.cpSync(path.join(a, 'pellan', 'door'), path.join(b, 'pellan', 'door'), { recursive: true });
  writeChangedRun(path.join(a, 'pellan', 'gear'), path.join(b, 'pellan', 'gear'));
  const index = JSON.parse(fs.readFileSync(path.join(a, 'index.json'), 'utf8'));
  index.runs = index.runs.filter((r) => r.folder !== 'pellan/flaps');
  fs.writeFileSync(path.join(b, 'index.json'), JSON.stringify(index, null, 2));
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Opens a page and collects its console errors, exceptions and failed requests.
async function openPage(url) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
  await page.goto(url);
  return { page, problems };
}

// Moves the scrub bar to frame f as a drag would.
async function scrubTo(page, f) {
  await page.locator('#scrub').evaluate((el, frame) => {
    el.value = String(frame);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, f);
  await page.waitForFunction((frame) => window.__report.frame === frame, f);
}

describe('the comparison report of two output folders', () => {
  let out;
  before(() => {
    out = path.join(work, 'report');
    const r = builder(['--diff', path.join(work, 'a'), path.join(work, 'b'), '--out', out]);
    assert.equal(r.status, 0, `build-report --diff:\n${r.stdout}\n${r.stderr}`);
    assert.match(r.stdout, /report: .*index\.html \(2 runs in both, 1 differ; 1 only in A, 0 only in B\)/);
  });

  test('the index says which runs differ, links only those, and lists the run in one folder only', async () => {
    const { page, problems } = await openPage(pathToFileURL(path.join(out, 'index.html')).href);
    const rows = await page.$$eval('tbody tr', (trs) => trs.map((tr) => ({
      run: tr.dataset.run, result: tr.querySelector('td[data-result]')?.dataset.result, links: tr.querySelectorAll('a').length })));
    assert.deepEqual(rows, [{ run: 'pellan/gear', result: 'differs', links: 1 }, { run: 'pellan/door', result: 'identical', links: 0 }]);
    assert.match(await page.textContent('body'), /Only in A: pellan\/flaps/);
    assert.match(await page.textContent('body'), new RegExp(`the states part at frame ${CHANGED_FROM} `));
    await page.screenshot({ path: path.join(ARTEFACTS, 'diff-index.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the page of the differing run marks the frame krta-sim diff names, and overlays B in plots and 3-D', async () => {
    const cli = spawnSync(SIM, ['diff', path.join(work, 'a'), path.join(work, 'b'), '--json'], { encoding: 'utf8' });
    assert.equal(cli.status, 1, cli.stderr);
    const states = JSON.parse(cli.stdout).runs.find((r) => r.run === 'pellan/gear').states;
    const { page, problems } = await openPage(pathToFileURL(path.join(out, 'pellan', 'gear', 'diff.html')).href);
    await page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 60000 });
    const parting = await page.evaluate(() => window.__report.parting);
    assert.equal(parting.frame, states.frame, 'the page and krta-sim diff name one frame');
    assert.equal(parting.frame, CHANGED_FROM);
    assert.equal(parting.layer, states.layer);
    assert.ok(CHANGED.includes(parting.layer), parting.layer);
    assert.match(await page.textContent('#parting-text'), new RegExp(`frame ${CHANGED_FROM}\\s`));
    const lineAt = await page.evaluate(() => window.__report.partingLine);
    assert.equal(lineAt, await page.evaluate((f) => window.__report.timeOf(f) / 1000, CHANGED_FROM));
    // Before the parting the two agree everywhere; after it the changed legs are apart in the
    // plots and in 3-D, and a leg B did not change (the nose gear) is not.
    const at = (f) => page.evaluate(([frame, changed]) => ({
      a: window.__report.plotValue(changed, 'rz', frame),
      b: window.__report.comparedPlotValue(changed, 'rz', frame),
    }), [f, CHANGED[0]]);
    const early = await at(CHANGED_FROM - 1);
    assert.equal(early.a, early.b);
    const late = await at(CHANGED_FROM + 50);
    assert.notEqual(late.a, late.b);
    assert.ok(Math.abs(late.b - late.a / 2) < 1e-3, `B's leg turns half as far: ${JSON.stringify(late)}`);
    const apart = (layer) => page.evaluate((l) => {
      const a = window.__report.worldMatrix(l);
      const b = window.__report.ghostMatrix(l);
      return a && b ? Math.max(...a.map((v, i) => Math.abs(v - b[i]))) : null;
    }, layer);
    await scrubTo(page, CHANGED_FROM - 1);
    assert.ok((await apart(CHANGED[0])) < 1e-6, 'A and its ghost stand together before the parting');
    const late3d = Math.round(CHANGED_FROM + 0.7 * (await page.evaluate(() => window.__report.frameCount) - CHANGED_FROM));
    await scrubTo(page, late3d);
    assert.ok((await apart(CHANGED[0])) > 0.1, 'the ghost\'s leg stands apart after it');
    assert.ok((await apart('Z_1nose01')) < 1e-6, 'a leg B did not change stands with A\'s');
    const ghostShown = (layer) => page.evaluate((l) => window.__report.ghostShown(l), layer);
    assert.equal(await ghostShown(CHANGED[0]), true, 'the ghost draws the leg that parts');
    assert.equal(await ghostShown('fuselage'), false, 'and not the body that stands with A\'s');
    await page.locator('#playback').screenshot({ path: path.join(ARTEFACTS, 'diff-playback.png') });
    await page.locator('#comparison').screenshot({ path: path.join(ARTEFACTS, 'diff-comparison.png') });
    await page.locator('#plots').screenshot({ path: path.join(ARTEFACTS, 'diff-plots.png') });
    await page.screenshot({ path: path.join(ARTEFACTS, 'diff-page.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('bad use of --diff', () => {
  const cases = [
    { intent: 'one folder', args: () => ['--diff', path.join(work, 'a')] },
    { intent: 'a folder that is no output of krta-sim', args: () => ['--diff', path.join(work, 'a'), work] },
    { intent: 'an output folder beside two compared ones', args: () => [path.join(work, 'a'), '--diff', path.join(work, 'a'), path.join(work, 'b')] },
  ];
  for (const c of cases) {
    test(c.intent, () => {
      const r = builder(c.args());
      assert.equal(r.status, 2, `${r.stdout}\n${r.stderr}`);
      assert.match(r.stderr, /usage|neither index\.json nor summary\.json/);
    });
  }
});
