// The packing of a run folder and its decoding by the page: what the plots and the playback read
// must be what frames.jsonl recorded, frame by frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { VIEWER_DIR } from '../../viewer/lib/chromium.mjs';

const { packCalls, packRun } = await import(path.join(VIEWER_DIR, 'lib', 'pack.mjs'));
const { makeRun } = await import('./run-folder.mjs');
const zlib = await import('node:zlib');
const { runFromPacked } = await import(path.join(VIEWER_DIR, 'src', 'runmodel.js'));

const full = (t, r, vis = 1, tr = 0, lv = 0) => ({ t, r, visible: vis, transparency: tr, level: lv });
const frame0 = { frame: 0, time_ms: 0, step_ms: null, layers: {
  jet: full([0, 0, 0], [0, 0, 0]), flap: full([0, 0, 0], [0, 0, 0]), lamp: full([0, 0, 0], [0, 0, 0], 1, 0, 2.5) } };

test('decoded columns hold the recorded value at every frame', async (t) => {
  const frames = [
    frame0,
    { frame: 1, time_ms: 17, step_ms: 17, layers: { flap: { r: [-0.1, 0, 0] } } },
    { frame: 2, time_ms: 33, step_ms: 16, layers: {} },
    { frame: 3, time_ms: 33, step_ms: -1, layers: { flap: { r: [-30, 0, '-0'] }, lamp: { level: 'NaN', visible: 0 } } },
    { frame: 4, time_ms: 50, step_ms: 17, layers: { lamp: { level: 1e-07, transparency: 255 } } },
  ];
  const run = runFromPacked(await packRun(makeRun(frames)));
  const rows = [
    // intent, layer, key, value expected per frame 0..4
    ['a change holds until the next one', 'flap', 'rx', [0, -0.1, -0.1, -30, -30]],
    ['a zero that changes sign is a change, as the trace lists it', 'flap', 'rz', [0, 0, 0, -0, -0]],
    ['non-finite reals decode from their strings', 'lamp', 'lv', [2.5, 2.5, 2.5, NaN, 1e-07]],
    ['visibility and transparency are columns too', 'lamp', 'vis', [1, 1, 1, 0, 0]],
    ['', 'lamp', 'tr', [0, 0, 0, 0, 255]],
    ['a quantity that never moves keeps its frame-0 value', 'flap', 'tx', [0, 0, 0, 0, 0]],
  ];
  for (const [intent, layer, key, want] of rows) {
    await t.test(`${layer} ${key}: ${intent}`, () => {
      const got = want.map((_, f) => run.value(layer, key, f));
      got.forEach((v, f) => assert.ok(Object.is(v, want[f]), `frame ${f}: got ${v}, want ${want[f]}`));
    });
  }
  await t.test('only quantities that moved are columns', () => {
    const moved = run.columns.map((c) => `${c.layer} ${c.key}`).sort();
    assert.deepEqual(moved, ['flap rx', 'flap rz', 'lamp lv', 'lamp tr', 'lamp vis']);
  });
  await t.test('the clock and the frame found for a time', () => {
    assert.deepEqual(Array.from(run.time_ms), [0, 17, 33, 33, 50]);
    assert.equal(run.frameAtTime(33), 3, 'the last frame of a time that a finish-at-once repeats');
    assert.equal(run.frameAtTime(-5), 0);
    assert.equal(run.frameAtTime(1e9), 4);
  });
});

test('host lights are in force from the frame that sets them until the next change', async () => {
  const on = { present: true, kind: 3, position: [0, 5.5, -5], range: 2, colour: [100, 100, 100] };
  const frames = [
    { ...frame0, lights: { 0: { present: false }, 7: { present: false } } },
    { frame: 1, time_ms: 17, step_ms: 17, layers: {}, lights: { 7: on } },
    { frame: 2, time_ms: 33, step_ms: 16, layers: {} },
    { frame: 3, time_ms: 50, step_ms: 17, layers: {}, lights: { 7: { present: false } } },
  ];
  const run = runFromPacked(await packRun(makeRun(frames)));
  assert.deepEqual(run.lights.map((l) => l.index), ['7'], 'a light that no frame sets is left out');
  assert.deepEqual([0, 1, 2, 3].map((f) => !!(run.lightAt(7, f) || {}).present), [false, true, true, false]);
  assert.deepEqual(run.lightAt(7, 2).position, [0, 5.5, -5]);
});

test('commands the plug-in sends to its own object are collapsed into runs of one code', async () => {
  const call = (frame, code, object = 'jet', p4 = 0) => [frame, -3, p4 ? { MoveAction: object, code, p1: 1, p4, result: 0 } : { MoveAction: object, code, p1: 1, result: 0 }];
  const frames = [frame0, ...[1, 2, 3, 4, 5, 6].map((f) => ({ frame: f, time_ms: f * 17, step_ms: 17, layers: {} }))];
  const calls = [
    call(1, 8), call(1, 9), call(1, -3),
    call(2, 11, 'jet', 20), call(3, 11, 'jet', 10), call(4, 11, 'jet', 0),
    call(4, 2, 'Slip'),
    [5, -3, { MoveLayer: 'flap', r: [0, 0, 0] }],
    call(5, 12), call(6, 11),
  ];
  const run = runFromPacked(await packRun(makeRun(frames, calls)));
  assert.deepEqual(run.sent.map((s) => [s.code, s.first, s.last, s.count]),
    [[8, 1, 1, 1], [9, 1, 1, 1], [11, 2, 4, 3], [12, 5, 5, 1], [11, 6, 6, 1]]);
  assert.deepEqual([run.sent[2].p4_first, run.sent[2].p4_last], [20, 0]);
});

test('a frame out of order is an error naming the file and line', async () => {
  const dir = makeRun([frame0, { frame: 2, time_ms: 17, step_ms: 17, layers: {} }]);
  await assert.rejects(packRun(dir), /frames\.jsonl:2: frame 2, expected 1/);
});

test('the calls panel gets every call line as written, with the command it served, frame by frame', async () => {
  const frames = [frame0, ...[1, 2, 3].map((f) => ({ frame: f, time_ms: f * 17, step_ms: 17, layers: {} }))];
  const calls = [
    [0, -1, '{"AllocMemory":"@block:1"}'],
    [0, -1, '{"Set3D":[-0,0.1,1e-07]}'],
    [2, -3, '{"MoveLayer":"flap","r":[-1.5,0,0]}'],
    [2, -3, '{"MoveAction":"jet","code":11,"result":0}'],
    [2, 11, '{"MoveLayer":"jet","depth":2,"t":[0,1,2]}'],
    [3, -6, '{"MoveLayer":null,"handle":999,"r":[1,2,3,4]}'],
  ];
  const packed = await packCalls(makeRun(frames, calls), frames.length);
  assert.deepEqual(packed.per_frame, [2, 0, 3, 1]);
  assert.equal(packed.count, 6);
  const text = zlib.gunzipSync(Buffer.from(packed.gzip_base64, 'base64')).toString('utf8');
  assert.deepEqual(text.split('\n'), [
    '{"during":-1,"AllocMemory":"@block:1"}',
    '{"during":-1,"Set3D":[-0,0.1,1e-07]}',
    '{"during":-3,"MoveLayer":"flap","r":[-1.5,0,0]}',
    '{"during":-3,"MoveAction":"jet","code":11,"result":0}',
    '{"during":11,"MoveLayer":"jet","depth":2,"t":[0,1,2]}',
    '{"during":-6,"MoveLayer":null,"handle":999,"r":[1,2,3,4]}',
  ]);
});

test('bad call logs are errors naming the file and line', async () => {
  const frames = [frame0, { frame: 1, time_ms: 17, step_ms: 17, layers: {} }];
  const rows = [
    ['a call before any command line', '{"Set3D":[0,0,0]}\n', /calls\.jsonl:1: a call before any command line/],
    ['a command without a frame first', '{"during":-3}\n', /calls\.jsonl:1: a command line before any frame/],
    ['a frame that goes back', '{"frame":1,"during":-3}\n{"Set3D":null}\n{"frame":0,"during":-3}\n', /calls\.jsonl:3: frame 0 out of order/],
    ['a frame past the last', '{"frame":2,"during":-3}\n', /calls\.jsonl:1: frame 2 out of order or range/],
    ['a line that is not JSON', '{"frame":0,"during":-1}\n{"Set3D":[0,0\n', /calls\.jsonl:2: not JSON/],
  ];
  for (const [intent, text, error] of rows) {
    const dir = makeRun(frames);
    fs.writeFileSync(path.join(dir, 'calls.jsonl'), text);
    await assert.rejects(packCalls(dir, frames.length), error, intent);
  }
});
