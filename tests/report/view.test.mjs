// What the 3-D view shows of the built-in runs, in a headless chromium: the camera starts where
// the parts each run moves are on the screen and not hidden by the body, at the start, in the
// middle and at the end of the run, and a lit lamp has a halo that is seen at the distance the
// camera starts at. Screenshots of each case are kept.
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
import { GROUP_BY_ID } from '../../viewer/src/groups.js';

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const ARTEFACTS = process.env.KRTA_REPORT_ARTEFACTS || path.join(ROOT, 'build', 'report-artefacts');
const BUILD_REPORT = path.join(VIEWER_DIR, 'build-report.mjs');

// Each case: a built-in run, the parts it is about (the layers it moves whose names the group
// rules give, and those named in also), and what must be true of them at each of its moments (fractions of the run).
//   seen:   the least part of the parts' points not hidden by what the run does not move (parts
//           the run only shows or hides, a door frame, do hide)
//   lit:    the lamps among them must show a halo at least this many pixels across
//   span:   the parts' screen boxes together cover at least this part of the canvas's width or
//           height (a run that drives the aircraft far is framed on its parts, not its journey)
//   whole:  the whole aircraft is in the picture (a lamp is seen where it sits on it)
//   ownSide: the camera stands out beside the parts, on their side of the aircraft (a door
//           on the left seen from the left, not from over the roof)
//   ground: the ground readout never puts the aircraft below the ground (a rolling tyre or a
//           tilted bogie is measured by its own points, not its box's corners)
const CASES = [
  { intent: 'the gear from the side and below, down, on its way and down again', deliverable: 'pellan', scenario: 'gear',
    groups: ['main_gear', 'nose_gear'], moments: [0, 0.9, 1], seen: 0.6 },
  { intent: 'the other aircraft\'s gear likewise', deliverable: 'durro', scenario: 'gear',
    groups: ['main_gear', 'nose_gear'], moments: [0, 0.9, 1], seen: 0.6 },
  { intent: 'the flaps while they move and once out', deliverable: 'pellan', scenario: 'flaps',
    groups: ['flaps'], moments: [0.1, 0.4, 0.6], seen: 0.6 },
  { intent: 'landing lights at full level, from where they shine', deliverable: 'pellan', scenario: 'landing-lights',
    groups: ['lights'], moments: [0.3, 0.45], seen: 0.5, lit: 12 },
  { intent: 'the other aircraft\'s landing lights', deliverable: 'durro', scenario: 'landing-lights',
    groups: ['lights'], moments: [0.3, 0.45], seen: 0.5, lit: 12 },
  { intent: 'the beacons on top and below, each at its flash, with the whole aircraft round them', deliverable: 'pellan', scenario: 'beacons',
    groups: ['lights'], moments: [0.3, 0.33], seen: 0.5, lit: 12, whole: true },
  { intent: 'the other aircraft\'s beacons', deliverable: 'durro', scenario: 'beacons',
    groups: ['lights'], moments: [0.3, 0.33], seen: 0.5, lit: 12, whole: true },
  { intent: 'the door from its own side, the door frame it switches not looking through the body', deliverable: 'pellan', scenario: 'door',
    groups: ['body'], moments: [0, 0.25, 0.5], seen: 0.6, ownSide: true },
  { intent: 'the landing run framed on the parts it moves while the aircraft travels', deliverable: 'pellan', scenario: 'landing-run',
    groups: ['spoilers', 'reversers', 'flaps'], moments: [0, 0.5, 1], seen: 0.4, span: 0.2, ground: true },
  { intent: 'the towed run framed on the steering and the tug, its rolling tyres on the ground', deliverable: 'durro', scenario: 'path-towed',
    groups: ['nose_gear'], also: ['atl_all', 'tbr_L'], moments: [0, 0.5, 1], seen: 0.3, span: 0.1, ground: true },
  { intent: 'the self-steered run: its rolling tyres stay on the ground', deliverable: 'pellan', scenario: 'path-self',
    groups: ['nose_gear'], moments: [0, 0.5, 1], seen: 0.3, ground: true },
];

let out;
let browser;

// The layers a run's trace moves after its first frame.
function movedLayers(dir) {
  const lines = fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n').filter(Boolean);
  const first = JSON.parse(lines[0]).layers;
  const moved = new Set();
  for (const line of lines.slice(1)) {
    for (const [id, s] of Object.entries(JSON.parse(line).layers)) {
      if (JSON.stringify({ ...first[id], ...s }) !== JSON.stringify(first[id])) moved.add(id);
    }
  }
  return moved;
}

// The first group whose rule matches a layer name (as the report groups its layers).
function groupOf(id) {
  for (const [gid, g] of GROUP_BY_ID) if (g.rule && g.rule.test(id)) return gid;
  return null;
}

before(async () => {
  assert.ok(fs.existsSync(SIM), `the simulator ${SIM} is not built`);
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-view-test-'));
  const scenarios = [...new Set(CASES.map((c) => c.scenario))];
  const sim = spawnSync(SIM, [...scenarios, '--out', out, '--no-progress', '--quiet'], { encoding: 'utf8' });
  assert.equal(sim.status, 0, `krta-sim:\n${sim.stdout}\n${sim.stderr}`);
  const rep = spawnSync(process.execPath, [BUILD_REPORT, out], { encoding: 'utf8' });
  assert.equal(rep.status, 0, `build-report failed:\n${rep.stdout}\n${rep.stderr}`);
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

for (const c of CASES) {
  describe(`${c.deliverable} / ${c.scenario}: ${c.intent}`, () => {
    test('the parts it moves are on the screen and in view', async () => {
      const dir = path.join(out, c.deliverable, c.scenario);
      const parts = [...movedLayers(dir)].filter((id) => c.groups.includes(groupOf(id)) || (c.also || []).includes(id));
      const aircraft = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8')).deliverable;
      assert.ok(parts.length > 0, 'the run moves parts of the groups');
      const page = await browser.context.newPage();
      const problems = [];
      page.on('pageerror', (e) => problems.push(e.message));
      await page.goto(pathToFileURL(path.join(dir, 'report.html')).href);
      await page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 60000 });
      await page.locator('#three').scrollIntoViewIfNeeded();
      const n = await page.evaluate(() => window.__report.frameCount);
      for (const [k, moment] of c.moments.entries()) {
        const f = Math.min(n - 1, Math.round(moment * (n - 1)));
        await page.locator('#scrub').evaluate((el, frame) => {
          el.value = String(frame);
          el.dispatchEvent(new Event('input', { bubbles: true }));
        }, f);
        await page.waitForFunction((frame) => window.__report.frame === frame, f);
        const views = await page.evaluate((ids) => ids.map((id) => ({ id, view: window.__report.inView(id), glow: window.__report.glowOf(id) })), parts);
        await page.locator('#three').screenshot({ path: path.join(ARTEFACTS, `view-${c.deliverable}-${c.scenario}-${k}.png`) });
        const shown = views.filter((v) => v.view);
        assert.ok(shown.length > 0, `frame ${f}: some of ${parts.join(', ')} is shown`);
        for (const { id, view } of shown) {
          const { box, canvas } = view;
          assert.ok(box.left >= canvas.left - 2 && box.right <= canvas.right + 2 && box.top >= canvas.top - 2 && box.bottom <= canvas.bottom + 2,
            `frame ${f}: ${id} at ${JSON.stringify(box)} inside the canvas ${JSON.stringify(canvas)}`);
        }
        const seen = shown.reduce((a, v) => a + v.view.seen, 0) / shown.length;
        assert.ok(seen >= c.seen, `frame ${f}: ${(seen * 100).toFixed(0)} % of the parts' points seen (at least ${c.seen * 100} %)`);
        if (c.span) {
          const { canvas } = shown[0].view;
          const across = Math.max((Math.min(canvas.right, Math.max(...shown.map((v) => v.view.box.right))) - Math.max(canvas.left, Math.min(...shown.map((v) => v.view.box.left)))) / (canvas.right - canvas.left),
            (Math.min(canvas.bottom, Math.max(...shown.map((v) => v.view.box.bottom))) - Math.max(canvas.top, Math.min(...shown.map((v) => v.view.box.top)))) / (canvas.bottom - canvas.top));
          assert.ok(across >= c.span, `frame ${f}: the parts span ${(across * 100).toFixed(0)} % of the canvas (at least ${c.span * 100} %)`);
        }
        if (c.whole) {
          const { box, canvas } = await page.evaluate((id) => window.__report.inView(id), aircraft);
          assert.ok(box.left >= canvas.left && box.right <= canvas.right && box.top >= canvas.top && box.bottom <= canvas.bottom,
            `frame ${f}: the whole aircraft at ${JSON.stringify(box)} is in the picture ${JSON.stringify(canvas)}`);
        }
        if (c.ownSide) {
          const [camera, centre, middle] = await page.evaluate(([id, ps]) => [window.__report.camera().position,
            window.__report.worldPosition(id), ps.map((p) => window.__report.worldPosition(p))], [aircraft, parts]);
          const side = middle.reduce((a, p) => a + p[0], 0) / middle.length - centre[0];
          assert.ok((camera[0] - centre[0]) * Math.sign(side) > Math.abs(side) + 5,
            `frame ${f}: the camera at x = ${camera[0].toFixed(1)} stands out on the parts' side (x ${side.toFixed(1)} off the centre line)`);
        }
        if (c.ground) {
          const height = await page.evaluate(() => window.__report.heightAboveGround());
          assert.ok(height > -0.01, `frame ${f}: the aircraft's lowest point is ${height.toFixed(2)} m above the ground`);
        }
        if (c.lit) {
          const lit = views.filter((v) => v.glow && v.glow.shown);
          assert.ok(lit.length > 0, `frame ${f}: a lit lamp has its halo`);
          for (const { id, glow } of lit) assert.ok(glow.sizePx >= c.lit, `frame ${f}: ${id}'s halo is ${glow.sizePx.toFixed(0)} px across`);
        }
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  });
}
