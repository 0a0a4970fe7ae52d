// End to end: the live stand's server with the built simulator, driven in a headless chromium as
// a person drives it: clicks, typed lines, play and pause, saving; then the saved scenario is
// replayed with krta-sim -f and compared with what the stand showed and wrote.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim),
// KRTA_HOSTILE_DIR the test-only hostile plug-ins (tests/sim/hostile_plugin.cpp; default beside
// the simulator), KRTA_REPORT_ARTEFACTS where screenshots are kept, KRTA_CHROMIUM the browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { VIEWER_DIR, launchBrowser } from '../../viewer/lib/chromium.mjs';
import { startLiveServer } from '../../viewer/lib/live-server.mjs';
import { ensureBundle } from '../../viewer/build.mjs';

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');
const ARTEFACTS = process.env.KRTA_REPORT_ARTEFACTS || path.join(ROOT, 'build', 'report-artefacts');
const HOSTILE_DIR = process.env.KRTA_HOSTILE_DIR || path.dirname(SIM);
const WAIT = { timeout: 60000 };

let out;
let browser;
let stand;

// Whether a process is still there.
function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The processes whose parent is pid (Linux: from /proc).
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The fields after the command's parentheses: state, then the parent's id.
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid) found.push(Number(entry));
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// Waits until check() is true, polling; fails with what after the limit.
async function until(check, what, limitMs = 30000) {
  const end = Date.now() + limitMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`gave up waiting: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A page of the stand for a deliverable, once its first frame is shown.
async function openStand(url, deliverable = 'pellan') {
  // The pages of earlier tests have let their simulators go.
  if (stand && url === stand.url) await until(() => stand.pages.size === 0, 'earlier simulators end');
  const page = await browser.context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  await page.goto(`${url}?aircraft=${deliverable}`);
  await page.waitForFunction(() => window.__live && window.__live.ready, null, WAIT);
  return { page, problems };
}

// What the page's 3-D view draws for every layer, once its models are in: { id: drawnAs }.
async function drawnLayers(page) {
  await page.waitForFunction(() => window.__live.viewLoaded, null, WAIT);
  return page.evaluate(() => Object.fromEntries(window.__live.layerIds().map((id) => [id, window.__live.drawnAs(id)])));
}

// Plays the stand until its clock reaches ms (at 16× to keep the test short), then pauses.
async function playUntil(page, ms) {
  await page.evaluate(() => { window.__live.setSpeed(16); window.__live.play(); });
  await page.waitForFunction((t) => window.__live.timeOf(window.__live.frameCount - 1) >= t, ms, WAIT);
  await page.evaluate(() => window.__live.pause());
}

// The run folder the page names.
async function runDirOf(page) {
  const text = await page.evaluate(() => window.__live.runDir);
  return text.replace(/^\(run folder: /, '').replace(/\)$/, '');
}

// The simulator process of the one page a server holds (the test's own stand by default).
function onlySimulatorOf(server) {
  assert.equal(server.pages.size, 1, 'one simulator per page');
  return [...server.pages][0].child.pid;
}
const onlySimulator = () => onlySimulatorOf(stand);

// Every layer's state at every frame of a trace, forward-filled: states[f][layer].
function readStates(dir) {
  const states = [];
  const current = {};
  for (const line of fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n')) {
    if (!line) continue;
    const fr = JSON.parse(line);
    for (const [id, s] of Object.entries(fr.layers)) current[id] = { ...current[id], ...s };
    states.push(structuredClone(current));
  }
  return states;
}

// Replays a scenario file into a fresh folder; returns the run's folder.
function replay(file, deliverable, extra = []) {
  const dir = fs.mkdtempSync(path.join(out, 'replay-'));
  const r = spawnSync(SIM, ['-a', deliverable, '-r', '60', '-q', ...extra, '-f', file, '-o', dir], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr + r.stdout);
  return path.join(dir, deliverable, path.basename(file, '.scn'));
}

before(async () => {
  await ensureBundle({ quiet: true });
  out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-live-test-'));
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  browser = await launchBrowser();
  stand = await startLiveServer({ sim: SIM, outDir: path.join(out, 'runs'), frameRate: 60, port: 0 });
});

after(async () => {
  if (browser) await browser.close();
  if (stand) await stand.close();
  if (out) fs.rmSync(out, { recursive: true, force: true });
});

describe('a gear retraction flown by hand', () => {
  let flown;

  before(async () => {
    const { page, problems } = await openStand(stand.url, 'pellan');
    const pid = onlySimulator();
    await page.click('button[data-line="gear up"]');
    await page.waitForFunction(() => window.__live.commands.some((c) => c.code === 27), null, WAIT);
    const commandsShown = await page.textContent('#commands');
    await playUntil(page, 12000);
    const last = await page.evaluate(() => window.__live.frameCount - 1);
    const runDir = await runDirOf(page);
    const scenario = await page.evaluate(() => window.__live.scenario);
    await page.click('#save');
    await page.waitForFunction(() => document.getElementById('saved').textContent.includes('saved as'), null, WAIT);
    const text = await page.evaluate(() => window.__live.text);
    const saved = await page.evaluate(() => window.__live.saved);
    // What the page shows at its newest frame: each layer's recorded state and the 3-D view's
    // world position.
    const drawn = await drawnLayers(page);
    const viewNotes = await page.evaluate(() => window.__live.viewNotes);
    const shown = await page.evaluate((f) => Object.fromEntries(window.__live.layerIds().map((id) => [id, {
      recorded: window.__live.recorded(id, f), world: window.__live.worldPosition(id),
    }])), last);
    await page.screenshot({ path: path.join(ARTEFACTS, 'live-gear-up.png'), fullPage: true });
    await page.close();
    // The page has gone: its simulator closes the run and ends.
    await until(() => !alive(pid), 'the simulator ends with its page');
    await until(() => fs.existsSync(path.join(runDir, 'summary.json')), 'the run is closed');
    const states = readStates(runDir);
    const placement = (st) => JSON.stringify({ ...st, world: null });
    const moved = Object.keys(states[last]).filter((id) => placement(states[last][id]) !== placement(states[0][id]));
    flown = { commandsShown, runDir, scenario, text, saved, last, shown, drawn, viewNotes, moved, problems, pid };
  });

  test('the page saved the scenario it showed, and the gear layers stand where its replay puts them', () => {
    const { commandsShown, runDir, scenario, text, saved, last, shown, drawn, viewNotes, moved, problems } = flown;
    assert.deepEqual(viewNotes, [], 'the page was given every model of its scene');
    assert.deepEqual(problems, []);
    assert.match(commandsShown, /gear \(27\)/, 'the commands are named as the simulator names them');
    const file = path.join(runDir, `${scenario}.scn`);
    assert.equal(saved.file, file);
    assert.equal(fs.readFileSync(file, 'utf8'), saved.text, 'the file holds the text the page saved');
    assert.ok(saved.text.startsWith(text), 'the saved text goes on from the text the page showed');
    assert.match(saved.text, /^gear up$/m);
    assert.match(saved.text, /^wait \d+ms$/m, 'the time played is a wait');
    // The replay with the world positions the host computed, to hold the 3-D view against.
    const replayed = readStates(replay(file, 'pellan', ['--with-world']));
    const gear = moved.filter((id) => /nose|main|wing|shaf|door/i.test(id));
    assert.ok(gear.length >= 4, `gear layers moved: ${moved.join(' ')}`);
    for (const id of gear) {
      const want = replayed[last][id];
      const got = shown[id];
      const num = (v) => (typeof v === 'string' ? Number(v) : v);
      assert.deepEqual(got.recorded.rotation, want.r.map(num), `${id} rotation`);
      assert.deepEqual(got.recorded.translation, want.t.map(num), `${id} translation`);
      assert.equal(got.recorded.visible, want.visible, `${id} visible`);
      for (let k = 0; k < 3; k++) {
        assert.ok(Math.abs(got.world[k] - num(want.world[k])) < 1e-3, `${id} world ${k}: ${got.world} vs ${want.world}`);
      }
      // The gear is drawn with the model's own meshes, and they stand where the host put it.
      assert.equal(drawn[id]?.kind, 'model', `${id} is drawn from the model, not as a box`);
      for (let k = 0; k < 3; k++) {
        assert.ok(Math.abs(drawn[id].world[k] - num(want.world[k])) < 1e-3, `${id} mesh world ${k}: ${drawn[id].world} vs ${want.world}`);
      }
    }
  });

  test('the saved scenario replays to the stand\'s trace byte for byte', () => {
    const { runDir, scenario } = flown;
    const again = replay(path.join(runDir, `${scenario}.scn`), 'pellan');
    for (const f of ['calls.jsonl', 'frames.jsonl', 'summary.json']) {
      const live = fs.readFileSync(path.join(runDir, f));
      assert.ok(live.length > 0, f);
      assert.ok(live.equals(fs.readFileSync(path.join(again, f))), `${f} differs between the stand and the replay`);
    }
  });
});

test('a bad typed line shows the parser\'s message and the stand goes on', async () => {
  const { page, problems } = await openStand(stand.url, 'durro');
  await page.fill('#raw-line', 'flaps 300');
  await page.press('#raw-line', 'Enter');
  await page.waitForFunction(() => window.__live.errors.length === 1, null, WAIT);
  const shownError = await page.textContent('#line-error');
  assert.match(shownError, /:\d+:7: expected a flap setting from 0 to 100, found "300"/);
  assert.equal(await page.inputValue('#raw-line'), 'flaps 300', 'a refused line stays in the field to be mended');
  await page.fill('#raw-line', 'flaps 30');
  await page.press('#raw-line', 'Enter');
  await page.waitForFunction(() => /^flaps 30$/m.test(window.__live.text), null, WAIT);
  assert.equal(await page.textContent('#line-error'), '', 'an accepted line clears the message');
  await page.waitForFunction(() => document.getElementById('raw-line').value === '', null, WAIT);
  const before = await page.evaluate(() => window.__live.frameCount);
  await page.click('#step');
  await page.waitForFunction((n) => window.__live.frameCount > n, before, WAIT);
  assert.doesNotMatch(await page.evaluate(() => window.__live.text), /flaps 300/);
  await page.screenshot({ path: path.join(ARTEFACTS, 'live-bad-line.png'), fullPage: true });
  const drawn = Object.values(await drawnLayers(page)).filter(Boolean);
  const fromModel = drawn.filter((d) => d.kind === 'model').length;
  assert.ok(fromModel > drawn.length - fromModel, `durro's page draws its built-in model (${fromModel} of ${drawn.length} layers)`);
  assert.deepEqual(problems, []);
  await page.close();
});

// Types a scenario line into the page's field and plays one frame, so that its command is sent;
// resolves with the command once the page has it.
async function typeAndStep(page, line) {
  const before = await page.evaluate(() => window.__live.commands.length);
  await page.fill('#raw-line', line);
  await page.press('#raw-line', 'Enter');
  await page.waitForFunction((l) => window.__live.text.split('\n').includes(l), line, WAIT);
  await page.click('#step');
  await page.waitForFunction((n) => window.__live.commands.length > n, before, WAIT);
  return page.evaluate(() => window.__live.commands.at(-1));
}

// What the panel's controls show: each slider's value and readout, each checkbox, each number
// field and select, and the pressed buttons.
async function panelState(page) {
  return page.evaluate(() => {
    const p = document.getElementById('panel');
    const state = {};
    for (const r of p.querySelectorAll('input[type=range]')) state[r.id] = { value: r.value, readout: r.nextElementSibling.value };
    for (const c of p.querySelectorAll('input[type=checkbox]')) state[c.id] = c.indeterminate ? 'mixed' : c.checked;
    for (const n of p.querySelectorAll('input[type=number], select')) state[n.id] = n.value;
    state.pressed = [...p.querySelectorAll('button[aria-pressed=true]')].map((b) => b.dataset.line || b.id).sort();
    return state;
  });
}

describe('the panel shows what the run was last told, whatever sent it', () => {
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await openStand(stand.url, 'pellan'));
  });

  after(async () => {
    assert.deepEqual(problems, []);
    if (page) await page.close();
  });

  test('a typed line sets the control of its command', async () => {
    const panel = await page.$('#panel');
    await panel.screenshot({ path: path.join(ARTEFACTS, 'live-panel-before.png') });
    // [intent, line typed, what the panel shows afterwards (a part of panelState)]
    const cases = [
      ['a slider and its readout follow a typed word', 'flaps 30', { 'flaps-setting': { value: '30', readout: '30' } }],
      ['a slider follows a command sent by its slot number', 'send 24 45', { 'slats-setting': { value: '45', readout: '45' } }],
      ['a value beyond the slider is read out as sent, the slider at its end', 'send 32 300',
        { 'dim-light-percent': { value: '100', readout: '300' } }],
      ['a slider and its checkbox follow one line', 'fans 70 together', { 'fans-speed': { value: '70', readout: '70' }, 'fans-together': true }],
      ['a two-way part presses the button of what it was told', 'gear up', { pressedGear: ['gear up'] }],
      ['a command by slot number presses the other button', 'send 27 1', { pressedGear: ['gear down'] }],
      ['a switched light presses its button', 'beacons on', { pressedBeacons: ['beacons on'] }],
      ['two checkboxes follow one command', 'front-lights on off', { 'front-lights-pair': true, 'front-lights-frlight': false }],
      ['a value that is neither on nor off leaves a checkbox undecided', 'send 34 0 7', { 'front-lights-pair': false, 'front-lights-frlight': 'mixed' }],
      ['number fields follow their command', 'pitch 7.5 2', { 'pitch-angle': '7.5', 'pitch-height': '2' }],
      ['a sequence line sets the slot, option and height', 'sequence 9 1 3.5', { 'sequence-slot': '9', 'sequence-option': '1', 'sequence-height': '3.5' }],
      ['a ground path run presses start and shows its speed', 'path-run 35 towed', { pressedPath: ['path-run-send'], 'path-run-speed': '35', 'path-run-towed': true }],
      ['its stop keeps the speed it ran at', 'path-stop', { pressedPath: ['path-stop'], 'path-run-speed': '35', 'path-run-towed': true }],
    ];
    for (const [intent, line, want] of cases) {
      await typeAndStep(page, line);
      const got = await panelState(page);
      const pressedOf = (word) => got.pressed.filter((l) => l.startsWith(word));
      const view = {
        ...got,
        pressedGear: pressedOf('gear '),
        pressedBeacons: pressedOf('beacons '),
        pressedPath: pressedOf('path-'),
      };
      for (const [key, value] of Object.entries(want)) {
        assert.deepEqual(view[key], value, `${intent} (${line}): ${key}`);
      }
    }
    // What the earlier lines set stays: only the controls of a command move.
    const final = await panelState(page);
    assert.deepEqual(final['flaps-setting'], { value: '30', readout: '30' }, 'flaps kept what it was told');
    assert.ok(final.pressed.includes('gear down'), 'the gear kept what it was told');
    await panel.screenshot({ path: path.join(ARTEFACTS, 'live-panel-after.png') });
  });

  test('a dragged slider sends its command once per change, and nothing moves it while it is held', async () => {
    const box = await page.locator('#flaps-setting').boundingBox();
    const at = (v) => [box.x + 8 + ((box.width - 16) * v) / 100, box.y + box.height / 2];
    const flapsLines = () => page.evaluate(() => window.__live.text.split('\n').filter((l) => l.startsWith('flaps ')));
    const lastFlaps = (v) => page.waitForFunction((want) => {
      const c = window.__live.commands.filter((x) => x.code === 23).at(-1);
      return c && String(c.p1) === want;
    }, v, WAIT);
    const before = (await flapsLines()).length;
    // One drag from 30 to about 60: one line, whatever the steps of the move.
    await page.mouse.move(...at(30));
    await page.mouse.down();
    await page.mouse.move(...at(60), { steps: 12 });
    await page.mouse.up();
    const first = await page.inputValue('#flaps-setting');
    await lastFlaps(first);
    // A second drag held at about 85 while a typed line tells the flaps 10: the held slider
    // stays under the pointer, and letting it go tells the run where it was let go.
    await page.mouse.move(...at(Number(first)));
    await page.mouse.down();
    await page.mouse.move(...at(85), { steps: 12 });
    const held = await page.inputValue('#flaps-setting');
    assert.notEqual(held, first, 'the second drag moved the slider');
    await page.evaluate(() => window.__live.send('flaps 10'));
    await lastFlaps('10');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual((await panelState(page))['flaps-setting'], { value: held, readout: held }, 'a held slider is not moved by a command');
    await page.mouse.up();
    await lastFlaps(held);
    assert.deepEqual((await flapsLines()).slice(before), [`flaps ${first}`, 'flaps 10', `flaps ${held}`], 'one line per change');
    assert.deepEqual((await panelState(page))['flaps-setting'], { value: held, readout: held }, 'the slider stays where it was let go');
  });

  test('quick changes of a slider are not undone by the echoes of the earlier ones', async () => {
    // Five changes in one go (as keys held down make them), the readout watched as the five
    // commands come back: it never steps back to an earlier change.
    const seen = await page.evaluate(async () => {
      const slider = document.getElementById('slats-setting');
      const out = slider.nextElementSibling;
      const shown = [];
      const watch = new MutationObserver(() => shown.push(out.value));
      watch.observe(out, { childList: true, characterData: true, subtree: true });
      const from = window.__live.commands.length;
      for (const v of [51, 52, 53, 54, 55]) {
        slider.value = String(v);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        slider.dispatchEvent(new Event('change', { bubbles: true }));
      }
      const start = shown.length;
      while (window.__live.commands.slice(from).filter((c) => c.code === 24).length < 5) await new Promise((r) => setTimeout(r, 20));
      await new Promise((r) => setTimeout(r, 50));
      watch.disconnect();
      return { after: shown.slice(start), value: slider.value, readout: out.value };
    });
    assert.deepEqual(seen.after.filter((v) => v !== '55'), [], `the readout went back: ${seen.after.join(' ')}`);
    assert.deepEqual([seen.value, seen.readout], ['55', '55']);
    const slats = await page.evaluate(() => window.__live.text.split('\n').filter((l) => l.startsWith('slats ')).slice(-5));
    assert.deepEqual(slats, ['slats 51', 'slats 52', 'slats 53', 'slats 54', 'slats 55']);
  });
});

test('a lamp switched on by hand has a halo seen at the distance the view starts at', async () => {
  const { page, problems } = await openStand(stand.url, 'pellan');
  await drawnLayers(page);
  await page.click('#step');
  await page.evaluate(() => window.__live.send('landing-lights 100'));
  await page.waitForFunction(() => window.__live.commands.some((c) => c.code === 33), null, WAIT);
  await playUntil(page, 2000);
  await page.waitForFunction(() => window.__live.glowOf('ldlightl1')?.shown, null, WAIT);
  const { glow, view } = await page.evaluate(() => ({ glow: window.__live.glowOf('ldlightl1'), view: window.__live.inView('ldlightl1') }));
  assert.ok(glow.sizePx >= 12, `the halo is ${glow.sizePx.toFixed(0)} px across`);
  const { box, canvas } = view;
  assert.ok(box.left >= canvas.left && box.right <= canvas.right && box.top >= canvas.top && box.bottom <= canvas.bottom,
    `the lamp at ${JSON.stringify(box)} is inside the view ${JSON.stringify(canvas)}`);
  await page.locator('#three').screenshot({ path: path.join(ARTEFACTS, 'live-landing-lights.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('a simulator whose events are of another format is told on the page, which reads none of them and lets it go', async () => {
  // A stand-in simulator of an older build: a ready event of format 1 (no command words), a frame,
  // then it waits for its input to end; asked to hold the runs' folder, it says it holds it.
  const fake = path.join(out, 'old-format-sim.sh');
  const ready = { event: 'ready', format: 1, deliverable: 'pellan', frame_rate: 60, scenario: 'old', run_dir: out,
    scenario_file: path.join(out, 'old.scn'), text: ['# old'], command_names: {}, scene: { objects: [] } };
  const frame = { event: 'frame', frame: 0, time_ms: 0, step_ms: null, layers: {}, lights: [] };
  const hold = 'if [ "$1" = --hold-folder ]; then echo "holding $3 as pid $$"; exec cat >/dev/null; fi';
  fs.writeFileSync(fake, `#!/bin/sh\n${hold}\necho '${JSON.stringify(ready)}'\necho '${JSON.stringify(frame)}'\nexec cat >/dev/null\n`, { mode: 0o755 });
  const old = await startLiveServer({ sim: fake, outDir: path.join(out, 'old-runs'), frameRate: 60, port: 0 });
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`exception: ${e.message}`));
  try {
    await page.goto(`${old.url}?aircraft=pellan`);
    await page.waitForFunction(() => /events cannot be read: the stand's "ready" event: format 1, but this viewer reads format 2/.test(window.__live.status), null, WAIT);
    assert.equal(await page.evaluate(() => window.__live.ended), true);
    assert.equal(await page.evaluate(() => window.__live.frameCount), 0, 'its frame is not read');
    assert.equal(await page.locator('#panel button:enabled, #play:enabled').count(), 0, 'nothing can be sent');
    await until(() => old.pages.size === 0, 'the page lets its simulator go');
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await old.close();
  }
});

test('the simulator dying is told on the page, and closing the page ends its simulator', async () => {
  const { page } = await openStand(stand.url, 'pellan');
  const pid = onlySimulator();
  // The stand's process and, under it, the plug-in's: killed outright, the one takes the other.
  const plugin = childrenOf(pid);
  assert.equal(plugin.length, 1, 'the plug-in plays in a process of its own');
  process.kill(pid, 'SIGKILL');
  await until(() => !alive(plugin[0]), 'the plug-in\'s process ends with the stand\'s');
  await page.waitForFunction(() => /signal SIGKILL/.test(window.__live.status), null, WAIT);
  assert.equal(await page.evaluate(() => window.__live.ended), true);
  await page.close();
  await until(() => stand.pages.size === 0, 'the server lets the page go');
  const second = await openStand(stand.url, 'pellan');
  const pid2 = onlySimulator();
  const plugin2 = childrenOf(pid2);
  await second.page.close();
  await until(() => !alive(pid2), 'the simulator ends with its page');
  for (const p of plugin2) await until(() => !alive(p), 'the plug-in\'s process ends with its page');
});

test('Ctrl-C on the server ends its simulators, and the page says so', async () => {
  const server = spawn(process.execPath, [path.join(VIEWER_DIR, 'live.mjs'), '--sim', SIM, '--port', '0', '--out', path.join(out, 'ctrl-c')],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let printed = '';
  server.stdout.on('data', (d) => { printed += d; });
  await until(() => /live stand: (http:\/\/127\.0\.0\.1:\d+\/)/.test(printed), 'the server prints its address');
  const url = printed.match(/live stand: (http:\/\/127\.0\.0\.1:\d+\/)/)[1];
  const { page } = await openStand(url, 'pellan');
  await page.click('button[data-line="door open"]');
  await page.waitForFunction(() => window.__live.commands.some((c) => c.code === 37), null, WAIT);
  await page.evaluate(() => window.__live.play());
  await page.waitForFunction(() => /playing 1×/.test(document.getElementById('readout').textContent), null, WAIT);
  const sims = printed.match(/simulator (\d+)/g).map((m) => Number(m.split(' ')[1]));
  // Every process of the stand: the server's children (the page's simulator, the folder's
  // holder) and theirs (the plug-in's process).
  const family = childrenOf(server.pid).flatMap((c) => [c, ...childrenOf(c)]);
  assert.ok(family.length >= 3, `the simulator, its plug-in's process and the folder's holder: ${family}`);
  server.kill('SIGINT');
  const code = await new Promise((resolve) => server.on('exit', (c) => resolve(c)));
  assert.equal(code, 0);
  for (const pid of sims) assert.equal(alive(pid), false, `simulator ${pid} ended with the server`);
  for (const pid of family) await until(() => !alive(pid), `process ${pid} of the stand ends with the server`);
  await page.waitForFunction(() => window.__live.ended, null, WAIT);
  await page.waitForFunction(() => /the run ended/.test(window.__live.status), null, WAIT);
  // What the page shows once the stand is gone: the run has ended, and nothing that would send
  // a line or ask for frames can be used.
  const after = await page.evaluate(() => ({
    readout: document.getElementById('readout').textContent,
    playing: window.__live.playing,
    live: [...document.querySelectorAll('#play, #step, #finish, #speed, #save, #panel button, #panel input, #panel select')]
      .filter((c) => !c.disabled).map((c) => c.id || c.dataset.line || c.textContent),
  }));
  assert.doesNotMatch(after.readout, /playing/, 'the readout no longer says it plays');
  assert.match(after.readout, /ended/);
  assert.equal(after.playing, false);
  assert.deepEqual(after.live, [], 'every live control is disabled');
  await page.screenshot({ path: path.join(ARTEFACTS, 'live-after-ctrl-c.png'), fullPage: false });
  const runs = fs.readdirSync(path.join(out, 'ctrl-c', 'pellan'));
  assert.equal(runs.length, 1);
  assert.ok(fs.existsSync(path.join(out, 'ctrl-c', 'pellan', runs[0], 'summary.json')), 'the run was closed');
  await page.close();
});

test('a stand started on a model of one\'s own draws that model, and only the models it was given', async () => {
  // A model of one's own: the built-in pellan under another name and in another folder.
  const model = path.join(out, 'my-jet.glb');
  fs.copyFileSync(path.join(ROOT, 'sim', 'models', 'pellan.glb'), model);
  const own = await startLiveServer({ sim: SIM, outDir: path.join(out, 'own-runs'), frameRate: 60, port: 0, scene: model });
  try {
    const { page, problems } = await openStand(own.url, 'pellan');
    const drawn = await drawnLayers(page);
    const ready = await page.evaluate(() => performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname).filter((p) => p.startsWith('/models/')));
    assert.ok(ready.some((p) => p.startsWith('/models/my-jet.glb-')), `the page loaded the stand's model: ${ready}`);
    const shown = Object.values(drawn).filter(Boolean);
    const fromModel = shown.filter((d) => d.kind === 'model').length;
    assert.ok(fromModel > shown.length - fromModel, `the aircraft is drawn from the model (${fromModel} of ${shown.length} layers)`);
    assert.deepEqual(await page.evaluate(() => window.__live.viewNotes), []);
    await page.screenshot({ path: path.join(ARTEFACTS, 'live-own-model.png') });
    assert.deepEqual(problems, []);
    // The model scripts are served from the server's own folder and nothing outside it.
    const status = (p) => new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port: own.port, path: p }, (res) => { res.resume(); resolve(res.statusCode); }).on('error', reject);
    });
    assert.equal(await status(ready[0]), 200);
    assert.equal(await status('/models/..%2f..%2fetc%2fpasswd'), 403, 'an encoded slash out of the models');
    assert.equal(await status('/models/%2e%2e/%2e%2e/etc/passwd'), 404, 'encoded dots out of the models, to nothing');
    assert.equal(await status(`/models/${encodeURIComponent(model)}`), 404, 'a model file is not served by its path');
    await page.close();
  } finally {
    await own.close();
  }
});

// The command a saved scenario's first line says replays it, as words: "replay in this folder:
// krta-sim ... -f FILE" (a word in single quotes is one word, as the shell reads it).
function replayWords(text) {
  const m = /\(replay in this folder: (.*)\)$/m.exec(text.split('\n')[0]);
  assert.ok(m, `the first line says how to replay: ${text.split('\n')[0]}`);
  const words = [];
  for (const w of m[1].match(/'(?:[^']|'\\'')*'|\S+/g)) words.push(w.startsWith("'") ? w.slice(1, -1).replace(/'\\''/g, "'") : w);
  return words;
}

test('a stand on a model that lacks layers names the model and what it lacks for each deliverable, and its replay line replays it as written', async () => {
  const jet = path.join(ROOT, 'tests', 'sim', 'models', 'jet-with-mistakes.gltf');
  const own = await startLiveServer({ sim: SIM, outDir: path.join(out, 'jet-runs'), frameRate: 30, port: 0, scene: jet });
  try {
    // One row per deliverable the page is switched to: what its model line must name.
    const rows = [
      { deliverable: 'pellan', holds: ['incomplete model', 'lacks 4 layers', 'X_flap0301', 'moved by flaps (23)', 'Y_nosgear'] },
      { deliverable: 'durro', holds: ['incomplete model', 'durro looks up', 'X_flap0202'] },
    ];
    for (const row of rows) {
      const { page, problems } = await openStand(own.url, row.deliverable);
      const shown = await page.textContent('#model');
      assert.ok(shown.includes(jet), `${row.deliverable}: the model file is named: ${shown}`);
      for (const h of row.holds) assert.ok(shown.includes(h), `${row.deliverable}: "${h}" in ${shown}`);
      if (row.deliverable === 'pellan') {
        await page.screenshot({ path: path.join(ARTEFACTS, 'live-incomplete-model.png') });
        await page.fill('#raw-line', 'flaps 30');
        await page.press('#raw-line', 'Enter');
        await page.waitForFunction(() => /^flaps 30$/m.test(window.__live.text), null, WAIT);
        await playUntil(page, 1500);
        const runDir = await runDirOf(page);
        const scenario = await page.evaluate(() => window.__live.scenario);
        const pid = onlySimulatorOf(own);
        await page.close();
        await until(() => !alive(pid), 'the simulator ends with its page');
        await until(() => fs.existsSync(path.join(runDir, 'summary.json')), 'the run is closed');
        const text = fs.readFileSync(path.join(runDir, `${scenario}.scn`), 'utf8');
        const words = replayWords(text);
        assert.equal(words[0], 'krta-sim');
        assert.ok(words.includes('--scene') && words.includes(jet) && words.includes('30'), `scene and frame rate: ${words.join(' ')}`);
        // Followed as written, in the run's folder, with only the output folder added.
        const r = spawnSync(path.resolve(SIM), [...words.slice(1), '-q', '-o', 'replayed'], { cwd: runDir, encoding: 'utf8' });
        assert.equal(r.status, 0, r.stderr + r.stdout);
        const again = path.join(runDir, 'replayed', 'pellan', scenario);
        for (const f of ['calls.jsonl', 'frames.jsonl', 'summary.json']) {
          const live = fs.readFileSync(path.join(runDir, f));
          assert.ok(live.length > 0, f);
          assert.ok(live.equals(fs.readFileSync(path.join(again, f))), `${f} differs between the stand and the replay`);
        }
        assert.equal(JSON.parse(fs.readFileSync(path.join(runDir, 'summary.json'), 'utf8')).result, 'incomplete_model');
      } else {
        await page.close();
      }
      assert.deepEqual(problems, []);
    }
  } finally {
    await own.close();
  }
});

// A raw HTTP request to the stand; resolves to its status.
function request(options) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: stand.port, ...options }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
    req.end();
  });
}

test('a plug-in that crashes in the stand turns the page red with where it crashed, and no process of its stand remains', async () => {
  // A plug-in that writes through a null address in command 27 (the gear), as the stand's pellan.
  const plugins = fs.mkdtempSync(path.join(out, 'crashing-'));
  fs.copyFileSync(path.join(HOSTILE_DIR, 'hostile_crash_in_command.so'), path.join(plugins, 'pellan.so'));
  const crashing = await startLiveServer({ sim: SIM, outDir: path.join(out, 'crash-runs'), frameRate: 60, port: 0, pluginDir: plugins });
  try {
    const { page, problems } = await openStand(crashing.url, 'pellan');
    const sim = onlySimulatorOf(crashing);
    const family = [sim, ...childrenOf(sim)];
    assert.equal(family.length, 2, 'the stand\'s process and its plug-in\'s');
    await page.click('button[data-line="gear up"]');
    await page.waitForFunction(() => window.__live.ended, null, WAIT);
    await page.waitForFunction(() => /crashed/.test(window.__live.status), null, WAIT);
    const shown = await page.evaluate(() => {
      const line = document.querySelector('.status-line');
      return { text: line.textContent, bad: line.classList.contains('bad'), colour: getComputedStyle(line).color,
        live: [...document.querySelectorAll('#play, #step, #finish, #speed, #save, #panel button, #panel input, #panel select')]
          .filter((c) => !c.disabled).length };
    });
    await page.screenshot({ path: path.join(ARTEFACTS, 'live-plugin-crashed.png'), fullPage: false });
    assert.match(shown.text, /the plug-in crashed: crashed: SIGSEGV \(segmentation fault\), in command 27 \(gear\) at frame \d+, sent at live-[\d-]+\.scn:2; last host calls: SearchLayer/);
    assert.ok(shown.bad, 'the status line is marked bad');
    assert.equal(shown.colour, 'rgb(176, 51, 42)', 'in the page\'s red');
    assert.equal(shown.live, 0, 'every live control is disabled');
    for (const pid of family) await until(() => !alive(pid), `process ${pid} of the crashed stand ends`);
    // The run's folder keeps what the run wrote up to the crash, ending with whole lines.
    const runDir = await runDirOf(page);
    const frames = fs.readFileSync(path.join(runDir, 'frames.jsonl'), 'utf8');
    assert.ok(frames.endsWith('\n') && frames.split('\n').filter(Boolean).every((l) => JSON.parse(l)));
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await crashing.close();
  }
});

test('a stand holds its runs\' folder: a second stand or a batch call into it is refused, naming it; once ended, the folder is free', async () => {
  const folder = path.join(out, 'held');
  const first = await startLiveServer({ sim: SIM, outDir: folder, frameRate: 60, port: 0 });
  try {
    const naming = new RegExp(`the output folder .*held is being written by another call \\(pid ${first.holder.pid}: .*--hold-folder`);
    await assert.rejects(startLiveServer({ sim: SIM, outDir: folder, frameRate: 60, port: 0 }), naming);
    const batch = spawnSync(SIM, ['-a', 'pellan', 'flaps', '-q', '-o', folder], { encoding: 'utf8' });
    assert.equal(batch.status, 2, batch.stdout + batch.stderr);
    assert.match(batch.stderr, naming);
    // A simulator of its own into the folder (not one of the server's pages) is refused as well.
    const own = spawnSync(SIM, ['--live', '-o', folder], { input: '!end\n', encoding: 'utf8' });
    assert.equal(own.status, 1, own.stdout + own.stderr);
    assert.match(JSON.parse(own.stdout.split('\n')[0]).message, naming);
    // The server's own pages play in it.
    const { page } = await openStand(first.url, 'durro');
    await page.close();
  } finally {
    await first.close();
  }
  const second = await startLiveServer({ sim: SIM, outDir: folder, frameRate: 60, port: 0 });
  await second.close();
});

test('the server listens on 127.0.0.1 only and serves nothing outside its folders', async () => {
  const outside = Object.values(os.networkInterfaces()).flat().filter((a) => a && !a.internal && a.family === 'IPv4');
  for (const a of outside) {
    const refused = await new Promise((resolve) => {
      const s = net.connect({ host: a.address, port: stand.port });
      s.on('connect', () => { s.destroy(); resolve(false); });
      s.on('error', () => resolve(true));
    });
    assert.ok(refused, `${a.address}:${stand.port} answered`);
  }
  const cases = [
    { path: '/', status: 200, intent: 'the page' },
    { path: '/_live/live.js', status: 200, intent: 'the page code' },
    { path: '/_live/%2e%2e/package.json', status: 404, intent: 'encoded dots are dot segments: out of /_live/, to nothing' },
    { path: '/runs/%2e%2e/%2e%2e/%2e%2e/etc/passwd', status: 404, intent: 'encoded dots out of the runs, to nothing' },
    { path: '/_live/..%2fpackage.json', status: 403, intent: 'an encoded slash out of the page code' },
    { path: '/runs/..%2f..%2f..%2fetc%2fpasswd', status: 403, intent: 'encoded slashes out of the runs' },
    { path: '/_live/%00', status: 400, intent: 'a NUL byte' },
    { path: '/_live/%zz', status: 400, intent: 'a bad escape' },
    { path: '/../../etc/passwd', status: 404, intent: 'plain dots stay inside' },
    { path: '/', status: 403, headers: { Host: 'example.com' }, intent: 'a page reached through another name' },
    { path: '/', status: 405, method: 'POST', intent: 'only GET and HEAD' },
  ];
  for (const c of cases) {
    const status = await request({ path: c.path, method: c.method || 'GET', headers: c.headers });
    assert.equal(status, c.status, c.intent);
  }
  // A WebSocket from a page of another site, or for no deliverable, is refused.
  const upgrade = (headers, p = '/live?aircraft=pellan') => new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: stand.port, path: p, headers: {
      Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', ...headers } });
    req.on('upgrade', (res, socket) => { socket.destroy(); resolve(101); });
    req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
    req.on('error', () => resolve('closed'));
    req.end();
  });
  const own = `http://127.0.0.1:${stand.port}`;
  assert.equal(await upgrade({ Origin: 'http://example.com' }), 403);
  assert.equal(await upgrade({ Origin: own }, '/live?aircraft=../../x'), 404);
  assert.equal(await upgrade({ Origin: own, Host: 'example.com' }), 403);
  assert.equal(stand.pages.size, 0, 'no simulator was started for a refused page');
});
