// End to end with a model of one's own that lacks layers: the simulator plays runs on a model
// with a layer left out, one misspelt and a nose gear placed short (tests/sim/models), and on
// the built-in model; the report is built from the output folder and a headless chromium checks
// that no run on the incomplete model is shown as plain ok: the index row and the run page say
// "incomplete model" in its own colour, name the model file and the missing layers, and the
// lines that would have moved them; a check that needs a missing layer is not checkable.
//
// Settings (environment): as report.test.mjs (KRTA_SIM, KRTA_REPORT_ARTEFACTS, KRTA_CHROMIUM).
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
const JET = path.join(ROOT, 'tests', 'sim', 'models', 'jet-with-mistakes.gltf');
const MISSING = ['X_flap0301', 'Y_nosegear', 'Z_e2high', 'ldlightml'];

let out;
let browser;

// Opens a page from the disk; resolves to { page, problems }.
async function openPage(file, ready) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  await page.goto(pathToFileURL(file).href);
  if (ready) await page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 60000 });
  return { page, problems };
}

// Contrast ratio of two CSS colours "rgb(r, g, b)" (WCAG relative luminance).
function contrast(fg, bg) {
  const lum = (c) => {
    const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const x = Number(v) / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

before(async () => {
  assert.ok(fs.existsSync(SIM), `the simulator ${SIM} is not built`);
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-incomplete-test-'));
  // The jet's runs as pellan, and durro's on its built-in model, in one call: one index.
  const jet = spawnSync(SIM, ['flaps', 'fans', 'path-towed', '-a', 'pellan', '--scene', JET, '--out', out, '--no-progress', '-q'],
    { encoding: 'utf8' });
  assert.equal(jet.status, 1, `the towed run fails on the short nose gear:\n${jet.stdout}\n${jet.stderr}`);
  const index = JSON.parse(fs.readFileSync(path.join(out, 'index.json'), 'utf8'));
  const builtin = spawnSync(SIM, ['flaps', '-a', 'durro', '--out', path.join(out, 'builtin'), '--no-progress', '-q'], { encoding: 'utf8' });
  assert.equal(builtin.status, 0, builtin.stdout + builtin.stderr);
  const complete = JSON.parse(fs.readFileSync(path.join(out, 'builtin', 'index.json'), 'utf8'));
  fs.renameSync(path.join(out, 'builtin', 'durro'), path.join(out, 'durro'));
  index.runs.push(...complete.runs);
  fs.writeFileSync(path.join(out, 'index.json'), JSON.stringify(index));
  const rep = spawnSync(process.execPath, [BUILD_REPORT, out], { encoding: 'utf8' });
  assert.equal(rep.status, 0, `build-report failed:\n${rep.stdout}\n${rep.stderr}`);
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

test('the index shows each run on the incomplete model as such, with its missing layers and the lines that would have moved them, and no run of it as ok', async () => {
  const { page, problems } = await openPage(path.join(out, 'index.html'), false);
  const cells = await page.locator('td.run').evaluateAll((tds) => tds.map((td) => {
    const badge = td.querySelector('.badge');
    const st = getComputedStyle(badge);
    return { scenario: td.closest('tr').dataset.scenario, deliverable: td.dataset.deliverable, result: td.dataset.result,
      badge: badge.textContent, fg: st.color, bg: st.backgroundColor,
      missing: Array.from(td.querySelectorAll('.missing-layers li > code:first-child')).map((c) => c.textContent),
      items: Array.from(td.querySelectorAll('.missing-layers li')).map((li) => li.textContent) };
  }));
  const cell = (scenario, deliverable) => cells.find((c) => c.scenario === scenario && c.deliverable === deliverable);
  // One row per case: what the cell must show; lines: the text of some of its missing layers'
  // items (the run's lines that would have moved each, as the run page gives them).
  const rows = [
    { intent: 'a clean run on the incomplete model', scenario: 'flaps', deliverable: 'pellan', badge: 'incomplete model', missing: MISSING,
      lines: { X_flap0301: 'X_flap0301: would have moved at line 3 flaps 30, line 5 flaps 100, line 7 flaps 0',
        Y_nosegear: /^Y_nosegear: none of this run's lines moves it by itself; the clock's ticks/ } },
    { intent: 'a run whose check needs the missing fan', scenario: 'fans', deliverable: 'pellan', badge: 'incomplete model', missing: MISSING,
      lines: { X_flap0301: /^X_flap0301: none of this run's lines moves it by itself/ } },
    { intent: 'a run that fails stays failed, and still names what is missing', scenario: 'path-towed', deliverable: 'pellan', badge: 'failed', missing: MISSING,
      lines: { Y_nosegear: /^Y_nosegear: none of this run's lines moves it by itself; the clock's ticks of a timed motion do in some runs$/ } },
    { intent: 'a run on the complete built-in model', scenario: 'flaps', deliverable: 'durro', badge: 'ok', missing: [], lines: {} },
  ];
  for (const row of rows) {
    const c = cell(row.scenario, row.deliverable);
    assert.ok(c, `${row.intent}: no cell`);
    assert.equal(c.badge, row.badge, row.intent);
    assert.deepEqual(c.missing, row.missing, row.intent);
    for (const [name, want] of Object.entries(row.lines)) {
      const item = c.items.find((t) => t.startsWith(`${name}:`));
      assert.ok(item, `${row.intent}: ${name} has its lines`);
      if (want instanceof RegExp) assert.match(item, want, row.intent);
      else assert.equal(item, want, row.intent);
    }
    assert.ok(contrast(c.fg, c.bg) >= 4.5, `${row.intent}: badge contrast ${contrast(c.fg, c.bg)}`);
  }
  const colours = new Set(rows.map((r) => cell(r.scenario, r.deliverable).bg));
  assert.equal(colours.size, 3, 'ok, failed and incomplete model each have a colour of their own');
  const heading = await page.locator('h1').textContent();
  assert.match(heading, /1 clean, 2 on an incomplete model, 1 failed/);
  assert.deepEqual(problems, []);
  await page.screenshot({ path: path.join(ARTEFACTS, 'incomplete-index.png'), fullPage: true });
  await page.close();
});

describe('the run page of the flaps run on the incomplete model', () => {
  let page;
  let problems;
  before(async () => {
    ({ page, problems } = await openPage(path.join(out, 'pellan', 'flaps', 'report.html'), true));
  });
  after(async () => { if (page) await page.close(); });

  test('says incomplete model, names the model file and each missing layer with the lines that would have moved it', async () => {
    assert.deepEqual(problems, []);
    assert.equal(await page.locator('#summary h2 .badge').textContent(), 'incomplete model');
    const facts = await page.locator('table.facts tr').evaluateAll((trs) => Object.fromEntries(trs.map((tr) => [tr.querySelector('th').textContent, tr.querySelector('td').textContent])));
    assert.equal(facts.model, JET);
    const items = await page.locator('#missing-layers li').allTextContents();
    assert.equal(items.length, MISSING.length);
    assert.deepEqual(items.map((t) => t.split(':')[0]), MISSING);
    assert.match(items[0], /^X_flap0301: would have moved at line 3 flaps 30, line 5 flaps 100, line 7 flaps 0$/);
    assert.match(items[1], /Y_nosegear: none of this run's lines moves it by itself; the clock's ticks/);
    assert.match(await page.locator('#missing-layers').textContent(), new RegExp(`${JET.replace(/[.]/g, '\\.')} lacks 4 layers`));
  });

  test('keeps a screenshot', async () => {
    await page.locator('#summary').screenshot({ path: path.join(ARTEFACTS, 'incomplete-flaps-summary.png') });
  });
});

test('a check that needs a missing layer is not checkable, names it, and says what that means', async () => {
  const { page, problems } = await openPage(path.join(out, 'pellan', 'fans', 'report.html'), true);
  const checks = await page.locator('table.checks tbody tr').evaluateAll((trs) => trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent)));
  const fan = checks.find((c) => c[0] === 'fan-transparency');
  assert.ok(fan, 'the fan check is listed');
  assert.equal(fan[1], 'not checkable');
  const [badge] = await page.locator('table.checks tbody tr', { hasText: 'fan-transparency' }).locator('.status').evaluateAll((els) =>
    els.map((e) => ({ fg: getComputedStyle(e).color, bg: getComputedStyle(e).backgroundColor })));
  assert.ok(contrast(badge.fg, badge.bg) >= 4.5, `the not checkable badge can be read: ${badge.fg} on ${badge.bg}`);
  assert.match(fan[3], /needs Z_e2high, which the model lacks/);
  assert.match(await page.locator('#summary h3').first().textContent(), /1 not checkable/);
  assert.equal(await page.locator('table.checks tbody tr', { hasText: 'fan-transparency' }).locator('.status').getAttribute('title'),
    'it watches a layer the model lacks');
  assert.deepEqual(problems, []);
  await page.close();
});
