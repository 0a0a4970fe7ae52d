// Turns one run folder written by the simulator (summary.json, frames.jsonl, calls.jsonl) into
// the compact record the report page reads.
//
// The packed record keeps every value as the trace wrote it (shortest float text read back, so a
// value read from the page equals the value in frames.jsonl), but stores each moving quantity as
// one sparse column: the frames where it changed (as gaps from the previous change) and its
// values there. Quantities that never change after frame 0 are stored once, in `initial`. What
// counts as a change and the columns' order are the run model's (src/runmodel.js), and the
// record's JSON (packedJson) keeps -0. World positions are not stored: the page composes them
// from the layer tree as the host does.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import zlib from 'node:zlib';
import { checkFormat, checkFrame, COMPONENT_BY_KEY, COMPONENTS, createFrameReader, PACKED_FORMAT, RUN_FILES_FORMAT } from '../src/runmodel.js';

// Reads a JSON Lines file one object at a time; calls visit(object, line_number). With keep,
// only lines for which keep(text) is true are parsed.
export async function readJsonLines(file, visit, keep) {
  const input = fs.createReadStream(file, { encoding: 'utf8' });
  const lines = readline.createInterface({ input, crlfDelay: Infinity });
  let n = 0;
  for await (const line of lines) {
    n += 1;
    if (line.trim() === '' || (keep && !keep(line))) continue;
    let value;
    try {
      value = JSON.parse(line);
    } catch (err) {
      throw new Error(`${file}:${n}: not JSON: ${err.message}`);
    }
    visit(value, n);
  }
}

// Packs the frames: the time line, each component's changes (frames and values as written) in
// the columns' order, and every host light's states. Throws with the file and line on bad input.
async function packFrames(file, sceneLayerIds) {
  const reader = createFrameReader(sceneLayerIds);
  const time_ms = [];
  const step_ms = [];
  const columns = new Map();  // "layer\tkey" -> { layer, key, frames, values }
  const lights = {};          // index -> { frames: [], states: [] }
  let expected = 0;
  await readJsonLines(file, (fr, line) => {
    try {
      checkFrame(fr, expected);
      reader.readLayers(fr.layers, (id, c, v) => {
        const k = `${id}\t${c.key}`;
        let col = columns.get(k);
        if (!col) columns.set(k, (col = { layer: id, key: c.key, frames: [], values: [] }));
        col.frames.push(fr.frame);
        col.values.push(v);
      });
    } catch (err) {
      throw new Error(`${file}:${line}: ${err.message}`);
    }
    expected += 1;
    time_ms.push(fr.time_ms);
    step_ms.push(fr.step_ms);
    for (const [index, state] of Object.entries(fr.lights || {})) {
      const l = lights[index] || (lights[index] = { frames: [], states: [] });
      l.frames.push(fr.frame);
      l.states.push(state);
    }
  });
  const order = (c) => reader.rankOf(c.layer) * COMPONENTS.length + COMPONENT_BY_KEY.get(c.key).index;
  return { time_ms, step_ms, columns: [...columns.values()].sort((a, b) => order(a) - order(b)), lights };
}

// Gaps between ascending frame numbers, the first taken from 0.
function gaps(frames) {
  const out = new Array(frames.length);
  let prev = 0;
  for (let i = 0; i < frames.length; i++) {
    out[i] = frames[i] - prev;
    prev = frames[i];
  }
  return out;
}

// Reads calls.jsonl (command lines {"frame", "during"} or {"during"} and call lines whose first
// key names the function); calls visit(call, text, line_number) for each call line with
// call = { frame, during, fn, subject, depth, fields } and text the line as written. Throws
// with the file and line on a line that is not JSON, a call before any command line, or a frame
// that goes back or reaches frameCount.
export async function readCalls(file, visit, frameCount = Infinity) {
  const input = fs.createReadStream(file, { encoding: 'utf8' });
  let n = 0;
  let frame = -1;
  let during = null;
  for await (const text of readline.createInterface({ input, crlfDelay: Infinity })) {
    n += 1;
    if (text.trim() === '') continue;
    let value;
    try {
      value = JSON.parse(text);
    } catch (err) {
      throw new Error(`${file}:${n}: not JSON: ${err.message}`);
    }
    if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new Error(`${file}:${n}: not an object`);
    if ('frame' in value) {
      if (!Number.isInteger(value.frame) || value.frame < frame || value.frame >= frameCount) {
        throw new Error(`${file}:${n}: frame ${value.frame} out of order or range`);
      }
      frame = value.frame;
    }
    if ('frame' in value || 'during' in value) {
      if (frame < 0) throw new Error(`${file}:${n}: a command line before any frame`);
      during = value.during;
      continue;
    }
    if (frame < 0) throw new Error(`${file}:${n}: a call before any command line`);
    const [fn, ...rest] = Object.keys(value);
    const fields = {};
    for (const k of rest) if (k !== 'depth') fields[k] = value[k];
    visit({ frame, during, fn, subject: value[fn], depth: value.depth === undefined ? 1 : value.depth, fields }, text, n);
  }
}

// Commands the aircraft's plug-in sent to its own object through the host (the landing run's
// phase commands, for example), as runs of one code over consecutive sends:
// { code, first, last, count, p4_first, p4_last } with first/last frames.
async function packSentCommands(file, aircraftId) {
  const runs = [];
  if (!fs.existsSync(file)) return runs;
  await readCalls(file, (call) => {
    if (call.fn !== 'MoveAction' || call.subject !== aircraftId) return;
    const code = call.fields.code;
    if (typeof code !== 'number' || code < 1) return;
    const p4 = call.fields.p4 === undefined ? 0 : call.fields.p4;
    const prev = runs[runs.length - 1];
    if (prev && prev.code === code && (call.frame - prev.last) <= 1) {
      prev.last = call.frame;
      prev.count += 1;
      prev.p4_last = p4;
      return;
    }
    runs.push({ code, first: call.frame, last: call.frame, count: 1, p4_first: p4, p4_last: p4, during: call.during });
  });
  return runs;
}

// Every host call of the run, for the page's panel of the calls at one frame: each call line
// as written (so that -0 and the reals' digits stay) with the command it served put first,
// {"during":C,"MoveLayer":...}, in the order they were made, gzip-compressed and in base64,
// and the number of calls in each frame. Null when the run has no calls.jsonl.
export async function packCalls(dir, frameCount) {
  const file = path.join(dir, 'calls.jsonl');
  if (!fs.existsSync(file)) return null;
  const perFrame = new Array(frameCount).fill(0);
  const lines = [];
  await readCalls(file, (call, text) => {
    perFrame[call.frame] += 1;
    lines.push(`{"during":${JSON.stringify(call.during)},${text.trim().slice(1)}`);
  }, frameCount);
  const gz = zlib.gzipSync(Buffer.from(lines.join('\n'), 'utf8'), { level: 9 });
  return { format: 2, count: lines.length, per_frame: perFrame, gzip_base64: gz.toString('base64') };
}

// The command names the simulator wrote into the output folder's index.json (the run folder,
// or one or two folders above it), or null when there is none.
function commandNamesFor(dir) {
  for (const up of ['.', '..', path.join('..', '..')]) {
    const file = path.join(dir, up, 'index.json');
    if (!fs.existsSync(file)) continue;
    const index = JSON.parse(fs.readFileSync(file, 'utf8'));
    if (index.command_names) return index.command_names;
  }
  return null;
}

// The packed record of the run in folder dir. Throws with the file and line on bad input.
export async function packRun(dir) {
  const summaryFile = path.join(dir, 'summary.json');
  const summary = JSON.parse(fs.readFileSync(summaryFile, 'utf8'));
  checkFormat(summaryFile, summary.format, RUN_FILES_FORMAT);
  const scene = summary.scene || { objects: [], layers: [] };
  const fr = await packFrames(path.join(dir, 'frames.jsonl'), (scene.layers || []).map((l) => l.id));
  const aircraft = (scene.objects || []).find((o) => o.role === 'aircraft');
  const sent = await packSentCommands(path.join(dir, 'calls.jsonl'),
                                      aircraft ? aircraft.id : summary.deliverable);

  // What frame 0 gave is the initial state; a component that changed later, or first appeared
  // after frame 0, is a column.
  const initial = {};
  const moving = [];
  for (const col of fr.columns) {
    if (col.frames[0] === 0) (initial[col.layer] || (initial[col.layer] = {}))[col.key] = col.values[0];
    if (col.frames.length > 1 || col.frames[0] !== 0) {
      moving.push({ layer: col.layer, key: col.key, f: gaps(col.frames), v: col.values });
    }
  }
  const lights = {};
  for (const [index, l] of Object.entries(fr.lights)) lights[index] = { f: gaps(l.frames), s: l.states };
  return {
    format: PACKED_FORMAT,
    summary,
    frames: { count: fr.time_ms.length, time_ms: fr.time_ms, step_ms: fr.step_ms },
    initial,
    columns: moving,
    lights,
    sent,
    command_names: commandNamesFor(dir),
  };
}

// The packed record as JSON text, as the page reads it back: what JSON.stringify writes, but a
// negative zero stays -0 (JSON.stringify writes it as 0), so that the page reads the value
// frames.jsonl holds and the change it records there.
export function packedJson(packed) {
  const mark = `-0 ${crypto.randomUUID()}`;  // a string that no record holds
  let zeros = 0;
  const text = JSON.stringify(packed, (key, v) => {
    if (!Object.is(v, -0)) return v;
    zeros += 1;
    return mark;
  });
  const parts = text.split(`"${mark}"`);
  if (parts.length - 1 !== zeros) throw new Error('the packed record holds the text that marks a negative zero');
  return parts.join('-0');
}
