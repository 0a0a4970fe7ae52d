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
// interest, which layer-state components changed after frame 0 (bit for bit, as the trace
// decides: -0 after 0 is a change), and the summary.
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
      for (const [field, keys] of [['t', ['tx', 'ty', 'tz']], ['r', ['rx', 'ry', 'rz']]]) {
        keys.forEach((k, i) => { if (s[field] && !Object.is(s[field][i], prev[field][i])) moved.add(`${id} ${k}`); });
      }
      for (const [field, k] of [['visible', 'vis'], ['transparency', 'tr'], ['level', 'lv']]) {
        if (s[field] !== undefined && !Object.is(s[field], prev[field])) moved.add(`${id} ${k}`);
      }
    }
    if (wanted.has(fr.frame)) states.set(fr.frame, { ...current });
  }
  return { count: lines.length, states, moved, summary, frames: [...wanted] };
}

// The chart kind of a plotted series: translation, rotation or the key itself.
const kindOf = (x) => x.kind || ({ tx: 'offset', ty: 'offset', tz: 'offset', rx: 'rotation', ry: 'rotation', rz: 'rotation' }[x.key] || x.key);

const KEY_FIELDS = { tx: ['t', 0], ty: ['t', 1], tz: ['t', 2], rx: ['r', 0],
                     ry: ['r', 1], rz: ['r', 2], vis: ['visible', -1], tr: ['transparency', -1], lv: ['level', -1] };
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
  // A scenario file that fails: a host error, and a check it requires but never exercises.
  const failing = path.join(out, 'failing.scn');
  fs.writeFileSync(failing, '# Fails on purpose: a bad handle and an unexercised check\ncheck gear-doors\nflaps 30\nsend 42 1 999 1000\nwait 200ms\n');
  // With the host's world positions, which the playback's are compared with.
  const sim = spawnSync(SIM, ['landing-run', 'path-towed', '-f', failing, '--with-world', '--out', out, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.equal(sim.status, 1, `krta-sim: the failing file fails the call:\n${sim.stdout}\n${sim.stderr}`);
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

// The rendered text and fill colours of every element matching selector: [{ text, fg, bg }].
function renderedColours(page, selector) {
  return page.locator(selector).evaluateAll((els) => els.map((e) => {
    const st = getComputedStyle(e);
    return { text: e.textContent.trim(), fg: st.color, bg: st.backgroundColor };
  }));
}

test('the index page shows each scenario with its title and its runs side by side', async () => {
  const index = JSON.parse(fs.readFileSync(path.join(out, 'index.json'), 'utf8'));
  assert.equal(index.runs.length, 6, 'three scenarios for two deliverables');
  const { page, problems } = await openPage(pathToFileURL(path.join(out, 'index.html')).href);
  const links = await page.locator('table a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.deepEqual(links.sort(), index.runs.map((r) => `${r.folder}/report.html`).sort());
  for (const l of links) assert.ok(fs.existsSync(path.join(out, l)), `${l} exists`);
  const rows = await page.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => ({
    scenario: tr.dataset.scenario,
    title: tr.querySelector('.scenario-title') ? tr.querySelector('.scenario-title').textContent : '',
    runs: Array.from(tr.querySelectorAll('td.run')).map((td) => ({ deliverable: td.dataset.deliverable, result: td.dataset.result,
      badge: td.querySelector('.badge').textContent, link: td.querySelector('a').getAttribute('href') })),
  })));
  assert.deepEqual(rows.map((r) => r.scenario), ['landing-run', 'path-towed', 'failing']);
  for (const row of rows) {
    const runs = index.runs.filter((r) => r.folder.endsWith(`/${row.scenario}`));
    assert.equal(row.title, runs[0].title, `${row.scenario}: the scenario's title`);
    assert.ok(row.title.length > 0, `${row.scenario} has a title`);
    assert.deepEqual(row.runs.map((r) => r.deliverable), ['pellan', 'durro'], `${row.scenario}: pellan and durro in one row`);
    for (const cell of row.runs) {
      const run = runs.find((r) => r.deliverable === cell.deliverable);
      assert.equal(cell.result, run.result);
      assert.equal(cell.badge, run.result);
      assert.equal(cell.link, `${run.folder}/report.html`);
    }
  }
  for (const b of await renderedColours(page, '.badge')) {
    assert.ok(contrast(b.fg, b.bg) >= 4.5, `index badge "${b.text}": ${b.fg} on ${b.bg} has contrast ${contrast(b.fg, b.bg).toFixed(2)}`);
  }
  // The layer-contract pages are linked under the heading, before the table of runs.
  const contracts = await page.evaluate(() => {
    const p = document.querySelector('p.contracts');
    const table = document.querySelector('table');
    return p && { links: [...p.querySelectorAll('a')].map((a) => a.textContent),
      beforeTable: !!(p.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING) };
  });
  assert.ok(contracts && contracts.links.length === 2, 'a link to each deliverable\'s layer page');
  assert.ok(contracts.beforeTable, 'the layer pages are linked above the runs');
  // Counts read as words: one of a thing is never given a plural.
  const text = await page.evaluate(() => document.body.innerText);
  assert.match(text, /6 runs of 3 scenarios/);
  assert.doesNotMatch(text, /\b1 (runs|scenarios|frames|checks|warnings|host errors)\b/);
  assert.deepEqual(problems, []);
  await page.close();
});

// Waits up to 60 s for a path to exist.
async function awaitPath(file) {
  for (let i = 0; i < 600 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 100));
  return fs.existsSync(file);
}

test('an interrupted call: the index shows the runs it did not finish as interrupted, without a link', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-report-interrupted-'));
  try {
    const long = path.join(dir, 'long.scn');
    const last = path.join(dir, 'last.scn');
    fs.writeFileSync(long, '# A day of clock time, interrupted long before its end\nwait 24h\n');
    fs.writeFileSync(last, '# Never started\nflaps 10\nwait 100ms\n');
    const sim = spawn(SIM, ['-a', 'pellan', '-j', '1', '--no-progress', 'flaps', '-f', long, '-f', last, '--out', path.join(dir, 'out')]);
    const ended = new Promise((resolve) => sim.once('exit', (code, signal) => resolve({ code, signal })));
    // The run of long.scn is being played once its staging folder is there.
    assert.ok(await awaitPath(path.join(dir, 'out', '.partial', 'pellan', 'long')), 'the long run started');
    sim.kill('SIGINT');
    assert.deepEqual(await ended, { code: 130, signal: null }, 'Ctrl-C ends the call with 130');
    const index = JSON.parse(fs.readFileSync(path.join(dir, 'out', 'index.json'), 'utf8'));
    assert.deepEqual(index.runs.map((r) => `${r.scenario}:${r.result}`), ['flaps:ok', 'long:interrupted', 'last:interrupted']);
    const rep = spawnSync(process.execPath, [BUILD_REPORT, path.join(dir, 'out')], { encoding: 'utf8' });
    assert.equal(rep.status, 0, `build-report failed:\n${rep.stdout}\n${rep.stderr}`);
    const { page, problems } = await openPage(pathToFileURL(path.join(dir, 'out', 'index.html')).href);
    assert.match(await page.locator('h1').textContent(), /3 runs of 3 scenarios [^]*1 clean, 0 failed, 2 interrupted/);
    const cells = await page.locator('td.run').evaluateAll((tds) => tds.map((td) => ({
      result: td.dataset.result, badge: td.querySelector('.badge').textContent, links: td.querySelectorAll('a').length })));
    assert.deepEqual(cells, [{ result: 'ok', badge: 'ok', links: 1 }, { result: 'interrupted', badge: 'interrupted', links: 0 },
      { result: 'interrupted', badge: 'interrupted', links: 0 }]);
    for (const b of await renderedColours(page, '.badge.interrupted')) {
      assert.ok(contrast(b.fg, b.bg) >= 4.5, `badge "${b.text}": ${b.fg} on ${b.bg} has contrast ${contrast(b.fg, b.bg).toFixed(2)}`);
    }
    await page.screenshot({ path: path.join(ARTEFACTS, 'index-interrupted.png'), fullPage: true });
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('every state badge of a run page can be read, and an unexercised check names no frame', async () => {
  const states = new Map();  // state -> { fg, bg }
  for (const run of ['pellan/landing-run', 'pellan/failing']) {
    const { page, problems } = await openReport(pathToFileURL(path.join(out, run, 'report.html')).href);
    assert.deepEqual(problems, []);
    for (const b of await renderedColours(page, '#summary .badge, #summary .status')) states.set(b.text, b);
    if (run.endsWith('failing')) {
      const row = await page.locator('table.checks tbody tr', { hasText: 'gear-doors' }).evaluate((tr) => ({
        status: tr.cells[1].textContent, frame: tr.cells[2].textContent, links: tr.cells[2].querySelectorAll('a').length }));
      assert.deepEqual(row, { status: 'failed', frame: '–', links: 0 }, 'a required check the run never exercised');
    }
    await page.close();
  }
  for (const state of ['ok', 'failed', 'passed', 'not applicable']) {
    const b = states.get(state);
    assert.ok(b, `a badge of state ${state} is shown`);
    const ratio = contrast(b.fg, b.bg);
    assert.ok(ratio >= 4.5, `badge "${state}": ${b.fg} on ${b.bg} has contrast ${ratio.toFixed(2)}, below 4.5`);
  }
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

    test('every plot has labelled ticks on both axes', async () => {
      const ticks = await page.evaluate(() => window.__report.plotTicks());
      assert.ok(ticks.length > 0);
      for (const t of ticks) {
        assert.ok(t.x.length >= 3, `${t.title}: x ticks ${JSON.stringify(t.x)}`);
        assert.ok(t.y.length >= 3, `${t.title}: y ticks ${JSON.stringify(t.y)}`);
        assert.equal(new Set(t.y).size, t.y.length, `${t.title}: y tick labels ${JSON.stringify(t.y)} repeat`);
      }
    });

    test('legends show each series at the frame shown, and mark series that lie on one another', async () => {
      const f = Math.floor((2 * trace.count) / 3);
      await scrubTo(page, f);
      const series = await page.evaluate(() => window.__report.plotSeries());
      const legends = await page.evaluate(() => window.__report.plotLegends());
      const entries = legends.flatMap((l) => l.entries);
      assert.equal(entries.length, series.length, 'one legend entry a series');
      for (const e of entries) assert.doesNotMatch(e.value, /^[-–]?$/, `legend "${e.label}" shows no value`);
      const values = await page.evaluate(([ss, frame]) => ss.map((x) => window.__report.plotValue(x.layer, x.key, frame)), [series, f]);
      series.forEach((x, i) => {
        const shown = Number(entries[i].value);
        assert.ok(Math.abs(shown - values[i]) <= 1e-6 * Math.max(1, Math.abs(values[i])) + 5e-5,
          `legend of ${x.layer} ${x.key} shows ${shown}, the plot holds ${values[i]} at frame ${f}`);
      });
      // Series with equal values at every frame say so; others do not.
      const data = await page.evaluate((ss) => ss.map((x) => {
        const out = [];
        for (let k = 0; k < window.__report.frameCount; k++) out.push(window.__report.plotValue(x.layer, x.key, k));
        return out.join(',');
      }), series);
      series.forEach((x, i) => {
        const twins = series.filter((y, j) => y.group === x.group && data[j] === data[i] && kindOf(y) === kindOf(x)).length;
        const m = entries[i].label.match(/\((\d+) identical\)/);
        assert.equal(m ? Number(m[1]) : 1, twins, `legend "${entries[i].label}": ${twins} series with these values`);
      });
    });

    test('the calls panel lists every host call of the frame shown, as calls.jsonl has them', async () => {
      // calls.jsonl as {frame, call} with the call as the panel gives it: {"during":C,"<function>":...}.
      const lines = [];
      let frame = -1;
      let during = null;
      for (const text of fs.readFileSync(path.join(out, r.deliverable, r.scenario, 'calls.jsonl'), 'utf8').split('\n').filter(Boolean)) {
        const v = JSON.parse(text);
        if ('frame' in v) frame = v.frame;
        if ('during' in v) {
          during = v.during;
          continue;
        }
        lines.push({ frame, call: { during, ...v } });
      }
      const busiest = new Map();
      for (const c of lines) busiest.set(c.frame, (busiest.get(c.frame) || 0) + 1);
      const notice = (trace.summary.slip_notices || [])[0];
      // Frame 0 (the init), the frame of the touchdown notice or a middle one, the last frame.
      for (const f of [0, notice ? notice.frame : Math.floor(trace.count / 2), trace.count - 1]) {
        await scrubTo(page, f);
        if (!(await page.locator('#calls').evaluate((d) => d.open))) await page.click('#calls > summary');
        const want = lines.filter((c) => c.frame === f).map((c) => c.call);
        assert.deepEqual(await page.evaluate((frame) => window.__report.hostCalls(frame), f), want, `calls of frame ${f}`);
        await page.waitForFunction((n) => document.querySelectorAll('table.calls tbody tr').length === n || (n === 0 && document.querySelector('.calls-body').textContent.includes('No host call')), want.length);
        const shown = await page.locator('table.calls tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.cells[3].textContent, tr.cells[4].textContent]));
        const fnOf = (c) => Object.keys(c).find((k) => k !== 'during');
        const aboutOf = (c) => (c[fnOf(c)] === null && c.handle !== undefined ? `handle ${c.handle} (no layer)` : Array.isArray(c[fnOf(c)]) ? `[${c[fnOf(c)].map((x) => (Object.is(x, -0) ? '-0' : String(x))).join(', ')}]` : String(c[fnOf(c)]));
        assert.deepEqual(shown, want.map((c) => [fnOf(c), aboutOf(c)]), `rows of frame ${f}`);
      }
      assert.ok(busiest.get(0) > 0, 'the init frame has calls');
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

test('the landing run files its carrier under the aircraft movement and lists its scenario lines', async () => {
  const { page } = await openReport(pathToFileURL(path.join(out, 'pellan', 'landing-run', 'report.html')).href);
  const groups = await page.evaluate(() => [...new Set(window.__report.plotSeries().filter((s) => s.layer === 'approach').map((s) => s.group))]);
  assert.deepEqual(groups, ['movement'], 'the carrier "approach" moves the aircraft');
  assert.equal(await page.locator('details[data-group="peers"]').count(), 0, 'no tug section in a run that moves no tug');
  const rows = await page.locator('table.commands tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.cells[2].textContent, tr.cells[8].textContent]));
  assert.deepEqual(rows, [
    ['start of the run', '1 (done)'],
    ['landing-run 1000 1 landing-run.scn:2', '-1 (run without end)'],
    ['end of the run', '1 (done)'],
  ]);
  await page.close();
});

test('rotations are plotted as sent, and wrapped to ±180° on request', async () => {
  const { page } = await openReport(pathToFileURL(path.join(out, 'durro', 'path-towed', 'report.html')).href);
  const raw = await page.evaluate(() => {
    const out = [];
    for (let f = 0; f < window.__report.frameCount; f++) out.push(window.__report.plotValue('Y_nosegear', 'ry', f));
    return out;
  });
  const f = raw.indexOf(Math.min(...raw));
  assert.ok(raw[f] < -360, `the towed nose wheel passes -360° as sent (lowest ${raw[f]})`);
  await page.check('#wrap-angles');
  const wrapped = await page.evaluate((frame) => [window.__report.anglesWrapped, window.__report.plotValue('Y_nosegear', 'ry', frame)], f);
  assert.equal(wrapped[0], true);
  assert.ok(wrapped[1] > -180 && wrapped[1] <= 180, `wrapped ${wrapped[1]}`);
  const turns = (wrapped[1] - raw[f]) / 360;
  assert.ok(Math.abs(turns - Math.round(turns)) < 1e-9 && Math.round(turns) !== 0, `${raw[f]} wraps to ${wrapped[1]}, whole turns away`);
  await page.uncheck('#wrap-angles');
  assert.equal(await page.evaluate((frame) => window.__report.plotValue('Y_nosegear', 'ry', frame), f), raw[f]);
  await page.close();
});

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
