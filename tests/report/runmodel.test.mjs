// The run model is fed two ways: the report page reads the packed record (packRun, the JSON
// text of report-data.js, runFromPacked) and the live stand reads the simulator's frame events
// one by one (createLiveRun, addFrame). Fed the same frames, both must build the same columns in
// the same order and hold the state frames.jsonl recorded at every frame: on small runs with the
// edge cases of what counts as a change, and on built-in runs the simulator plays here.
//
// Settings (environment): KRTA_SIM the simulator program (default build/native/bin/krta-sim).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inspect, isDeepStrictEqual } from 'node:util';
import { VIEWER_DIR } from '../../viewer/lib/chromium.mjs';

const { packRun, packedJson } = await import(path.join(VIEWER_DIR, 'lib', 'pack.mjs'));
const { usesOf } = await import(path.join(VIEWER_DIR, 'lib', 'contract.mjs'));
const { COMPONENTS, real, runFromPacked } = await import(path.join(VIEWER_DIR, 'src', 'runmodel.js'));
const { createLiveRun } = await import(path.join(VIEWER_DIR, 'src', 'live', 'liverun.js'));
const { makeRun } = await import('./run-folder.mjs');

const ROOT = path.resolve(VIEWER_DIR, '..');
const SIM = process.env.KRTA_SIM || path.join(ROOT, 'build', 'native', 'bin', 'krta-sim');

// The frames.jsonl lines of a run folder.
const frameLines = (dir) => fs.readFileSync(path.join(dir, 'frames.jsonl'), 'utf8').split('\n').filter(Boolean);

// The live stand's "ready" event of a run folder's summary (the stand sends the same scene).
function readyOf(dir) {
  const s = JSON.parse(fs.readFileSync(path.join(dir, 'summary.json'), 'utf8'));
  return { event: 'ready', format: 2, deliverable: s.deliverable, scenario: s.scenario, frame_rate: s.frame_rate, scene: s.scene };
}

// A frame line as the stand's "frame" event: the line's own fields after the event's name.
const frameEvent = (line) => JSON.parse(`{"event":"frame",${line.slice(1)}`);

// The run as the report page reads it and as the live stand reads it.
async function bothRuns(dir) {
  const report = runFromPacked(JSON.parse(packedJson(await packRun(dir))));
  const live = createLiveRun(readyOf(dir));
  for (const line of frameLines(dir)) live.addFrame(frameEvent(line));
  return { report, live };
}

// What frames.jsonl records, forward-filled: per frame, every layer's values by component
// (the unset values before a layer's first listing) and every light's state.
function recorded(dir) {
  const layers = {};
  const lights = {};
  const frames = [];
  for (const line of frameLines(dir)) {
    const fr = JSON.parse(line);
    for (const [id, s] of Object.entries(fr.layers)) {
      const now = layers[id] || (layers[id] = COMPONENTS.map((c) => c.unset));
      COMPONENTS.forEach((c, i) => {
        if (s[c.field] !== undefined) now[i] = real(c.comp < 0 ? s[c.field] : s[c.field][c.comp]);
      });
    }
    Object.assign(lights, fr.lights || {});
    frames.push({ layers: structuredClone(layers), lights: { ...lights } });
  }
  return frames;
}

// The first difference between the two runs and the trace, or null: the columns (keys, order,
// kind, label, values), the clock, every layer's state and every light's state at every frame.
// Values compare with Object.is, so that -0 is not 0.
function firstDifference(dir, { report, live }) {
  const key = (c) => `${c.layer} ${c.key} ${c.kind} ${c.label}`;
  if (report.count !== live.count) return `frames: report ${report.count}, live ${live.count}`;
  const keys = [report.columns.map(key), live.columns.map(key)];
  if (keys[0].join('\n') !== keys[1].join('\n')) return `columns: report [${keys[0]}], live [${keys[1]}]`;
  const lightIds = [report.lights.map((l) => l.index).join(), live.lights.map((l) => l.index).join()];
  if (lightIds[0] !== lightIds[1]) return `lights: report [${lightIds[0]}], live [${lightIds[1]}]`;
  const trace = recorded(dir);
  for (let f = 0; f < report.count; f++) {
    if (report.time_ms[f] !== live.time_ms[f]) return `frame ${f}: time_ms ${report.time_ms[f]} / ${live.time_ms[f]}`;
    for (let i = 0; i < report.columns.length; i++) {
      if (!Object.is(report.columns[i].data[f], live.columns[i].data[f])) {
        return `frame ${f}: column ${keys[0][i]}: report ${inspect(report.columns[i].data[f])}, live ${inspect(live.columns[i].data[f])}`;
      }
    }
    for (const [id, want] of Object.entries(trace[f].layers)) {
      const [a, b] = [report, live].map((r) => r.stateAt(id, f));
      const flat = (s) => [...s.translation, ...s.rotation, s.visible, s.transparency, s.level];
      const [x, y] = [flat(a), flat(b)];
      for (let k = 0; k < want.length; k++) {
        if (!Object.is(x[k], want[k]) || !Object.is(y[k], want[k])) {
          return `frame ${f}: ${id} ${COMPONENTS[k].key}: report ${inspect(x[k])}, live ${inspect(y[k])}, frames.jsonl ${inspect(want[k])}`;
        }
      }
    }
    for (const [index, want] of Object.entries(trace[f].lights)) {
      const got = [report.lightAt(index, f), live.lightAt(index, f)];
      if (!got.every((s) => isDeepStrictEqual(s, want))) {
        return `frame ${f}: light ${index}: report ${inspect(got[0])}, live ${inspect(got[1])}, frames.jsonl ${inspect(want)}`;
      }
    }
  }
  return null;
}

const full = (t, r, vis = 1, tr = 0, lv = 0) => ({ t, r, visible: vis, transparency: tr, level: lv });
const frame0 = { frame: 0, time_ms: 0, step_ms: null, layers: {
  jet: full([0, 0, 0], [0, 0, 0]), flap: full([0, 0, 0], [0, 0, 0]), lamp: full([0, 0, 0], [0, 0, 0], 1, 0, 2.5) } };
// The frames of a case: frame 0 (or the one given), then one frame per entry ({ layers, lights }).
const framesOf = (later, first = frame0) => [first, ...later.map((entry, i) => ({
  frame: i + 1, time_ms: 17 * (i + 1), step_ms: 17, layers: {}, ...entry,
}))];

test('the report and the live stand build the same run from the same frames', async (t) => {
  const on = { present: true, kind: 3, position: ['-0', 5.5, -5], range: 2, colour: [100, 100, 100] };
  const rows = [
    // intent, frames, the columns expected ("layer key")
    ['a zero that changes sign and back is a change each time, as the trace lists it',
      framesOf([{ layers: { flap: { r: [0, 0, '-0'] } } }, {}, { layers: { flap: { r: [0, 0, 0] } } }]), ['flap rz']],
    ['a zero that is -0 from frame 0 on is no change',
      framesOf([{ layers: { flap: { r: [1, 0, '-0'] } } }], { ...frame0, layers: { ...frame0.layers, flap: full([0, 0, 0], [0, 0, '-0']) } }),
      ['flap rx']],
    ['NaN after NaN is no change; a real after NaN and the infinities are',
      framesOf([{ layers: { lamp: { level: 'NaN' } } }, { layers: { lamp: { level: 'NaN' } } },
        { layers: { lamp: { level: 1e-07, t: ['Infinity', '-Infinity', 0] } } }]),
      ['lamp tx', 'lamp ty', 'lamp lv']],
    ['a layer first listed after frame 0 holds the unset values before, and is a column from there',
      framesOf([{}, { layers: { lamp: full([0, 2, 0], [0, 0, 0], 1, 0, 0) } }],
        { ...frame0, layers: { jet: frame0.layers.jet, flap: frame0.layers.flap } }),
      ['lamp tx', 'lamp ty', 'lamp tz', 'lamp rx', 'lamp ry', 'lamp rz', 'lamp vis', 'lamp tr', 'lamp lv']],
    ['a layer the scene lacks comes after the scene\'s layers; a world position is no component',
      framesOf([{ layers: { ghost: { t: [1, 0, 0] }, flap: { world: [1, 2, 3] } } }, { layers: { jet: { r: [0, 5, 0] } } }],
        { ...frame0, layers: { ghost: full([0, 0, 0], [0, 0, 0]), ...frame0.layers } }),
      ['jet ry', 'ghost tx']],
    ['a host light is in force from the frame that sets it; a light never set present is not listed',
      framesOf([{ lights: { 7: on } }, {}, { lights: { 7: { present: false }, 2: { present: false } } }],
        { ...frame0, lights: { 0: { present: false }, 7: { present: false } } }), []],
  ];
  for (const [intent, frames, columns] of rows) {
    await t.test(intent, async () => {
      const dir = makeRun(frames);
      const runs = await bothRuns(dir);
      assert.equal(firstDifference(dir, runs), null);
      assert.deepEqual(runs.report.columns.map((c) => `${c.layer} ${c.key}`), columns);
    });
  }
});

test('a run the simulator played gives the report and the live stand the same run', async (t) => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-runmodel-test-'));
  t.after(() => fs.rmSync(out, { recursive: true, force: true }));
  const rows = [
    // deliverable, scenario, what it brings
    ['pellan', 'landing-run', 'the carrier\'s rz passes from 0 to -0 and back; the aircraft flies far'],
    ['pellan', 'illumination', 'the host light set, moved and removed'],
    ['durro', 'path-towed', 'the tug and its bar move beside the aircraft'],
  ];
  for (const [deliverable, scenario, intent] of rows) {
    await t.test(`${deliverable} / ${scenario}: ${intent}`, async () => {
      const sim = spawnSync(SIM, ['-a', deliverable, scenario, '--out', path.join(out, deliverable), '--quiet', '--no-progress'], { encoding: 'utf8' });
      assert.equal(sim.status, 0, `krta-sim failed:\n${sim.stdout}\n${sim.stderr}`);
      const dir = path.join(out, deliverable, deliverable, scenario);
      const runs = await bothRuns(dir);
      assert.ok(runs.report.columns.length > 0, 'the run moves something');
      assert.equal(firstDifference(dir, runs), null);
    });
  }
});

test('every reader checks the format it is given', async () => {
  const dir = makeRun([frame0]);
  const packed = await packRun(dir);
  const ready = readyOf(dir);
  const rows = [
    // intent, reading, the error expected
    ['summary.json of another format', () => packRun(makeRun([frame0], [], { format: 1 })), /summary\.json: format 1, but this viewer reads format 2/],
    ['summary.json without a format', () => packRun(makeRun([frame0], [], { format: undefined })), /summary\.json: no format, but this viewer reads format 2/],
    ['a packed record of another format', async () => runFromPacked({ ...packed, format: 3 }), /the packed record: format 3, but this viewer reads format 2/],
    ['the contract page on a packed record of another format', async () => usesOf({ ...packed, format: '2' }), /the packed record: format "2"/],
    ['a live "ready" event of another format', async () => createLiveRun({ ...ready, format: 1 }), /"ready" event: format 1, but this viewer reads format 2/],
  ];
  for (const [intent, read, error] of rows) await assert.rejects(read, error, intent);
});

test('a frame the model cannot read is refused whole, with the same words by the packer and the live stand', async (t) => {
  const rows = [
    // intent, the second frame, the error expected
    ['a frame out of order', { frame: 2, time_ms: 17, step_ms: 17, layers: {} }, 'frame 2, expected 1'],
    ['a clock that is no integer', { frame: 1, time_ms: '17', step_ms: 17, layers: {} }, 'frame 1: time_ms "17" is not an integer'],
    ['layers that are a list', { frame: 1, time_ms: 17, step_ms: 17, layers: [] }, '"layers" is not an object'],
    ['a vector of two reals', { frame: 1, time_ms: 17, step_ms: 17, layers: { jet: { r: [1, 0, 0] }, flap: { t: [1, 2] } } }, 'layer "flap": "t" is not three reals'],
    ['a word for a real', { frame: 1, time_ms: 17, step_ms: 17, layers: { jet: { r: [1, 0, 0] }, lamp: { level: 'bright' } } }, 'layer "lamp": "level" holds "bright", not a real'],
    ['a light state that is a number', { frame: 1, time_ms: 17, step_ms: 17, layers: {}, lights: { 3: 5 } }, 'frame 1: light "3": its state is not an object'],
  ];
  for (const [intent, bad, error] of rows) {
    await t.test(intent, async () => {
      const dir = makeRun([frame0, bad]);
      const escaped = error.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      await assert.rejects(packRun(dir), new RegExp(`frames\\.jsonl:2: ${escaped}$`));
      const live = createLiveRun(readyOf(dir));
      live.addFrame(frameEvent(frameLines(dir)[0]));
      assert.throws(() => live.addFrame(frameEvent(frameLines(dir)[1])), new RegExp(`^Error: ${escaped}$`));
      assert.equal(live.count, 1, 'the frame is not counted');
      assert.deepEqual(live.stateAt('jet', 0).rotation, [0, 0, 0], 'the state is as before');
      assert.equal(live.columns.length, 0);
      live.addFrame({ event: 'frame', frame: 1, time_ms: 17, step_ms: 17, layers: { jet: { r: [2, 0, 0] } } });
      assert.deepEqual(live.columns.map((c) => [c.layer, c.key, Array.from(c.data)]), [['jet', 'rx', [0, 2]]], 'a good frame reads on from there');
    });
  }
});
