// The live stand's run as the report's modules read a run (data.js's buildRun), growing frame by
// frame from the simulator's events: every quantity that moved after frame 0 is a dense column
// over the frames so far, the rest stands at its frame-0 value.
import { buildRun, KEYS, lastFrameAtOrBefore, real } from '../data.js';

const FIELDS = Object.entries(KEYS).map(([key, k]) => ({ key, ...k }));
// The frames' field names of the state's vectors (frames.jsonl writes them short).
const TRACE_FIELD = { translation: 't', rotation: 'r' };
const DEFAULTS = { tx: 0, ty: 0, tz: 0, rx: 0, ry: 0, rz: 0, vis: 1, tr: 0, lv: 0 };

// Whether two trace values are the same (NaN equals NaN; a zero's sign counts as the trace's
// bit comparison counts it).
function same(a, b) {
  return Object.is(a, b) || (a !== a && b !== b);
}

// A run from the stand's "ready" event. Returns the model with addFrame(event),
// addCommand(event) and the fields buildRun gives.
export function createLiveRun(ready) {
  const summary = {
    deliverable: ready.deliverable, scenario: ready.scenario, frame_rate: ready.frame_rate,
    scene: ready.scene, commands: [], checks: [],
  };
  // The scene's layers, their owners and objects, as the report decodes them.
  const base = buildRun({ summary, frames: { count: 0, time_ms: [] }, columns: [], initial: {}, lights: {} });
  const time_ms = [];
  const initial = new Map();     // layer id -> { key: value } at frame 0
  const current = new Map();     // layer id -> { key: value } now
  const columns = [];
  const columnOf = new Map();    // "layer\tkey" -> column
  const lights = [];             // host lights some frame set: { index, states, at }
  const lightByIndex = new Map();
  let count = 0;

  // The value a layer's component holds at frame f.
  function value(layerId, key, f) {
    const col = columnOf.get(`${layerId}\t${key}`);
    if (col) return col.data[Math.min(f, col.data.length - 1)];
    const init = initial.get(layerId);
    return init && init[key] !== undefined ? init[key] : DEFAULTS[key];
  }

  // Applies one layer's changed fields to its current state; returns the keys that changed.
  function apply(layerId, fields) {
    let now = current.get(layerId);
    if (!now) current.set(layerId, (now = {}));
    const changed = [];
    for (const f of FIELDS) {
      const v = fields[TRACE_FIELD[f.field] || f.field];
      if (v === undefined) continue;
      const x = real(f.comp < 0 ? v : v[f.comp]);
      if (now[f.key] !== undefined && same(now[f.key], x)) continue;
      now[f.key] = x;
      changed.push(f);
    }
    return changed;
  }

  // A column for a quantity that moves for the first time at frame f (earlier frames hold its
  // frame-0 value).
  function newColumn(layerId, f) {
    const col = { layer: layerId, key: f.key, field: f.field, comp: f.comp, kind: f.kind, label: f.label, data: [] };
    const v0 = value(layerId, f.key, 0);
    for (let i = 0; i < count - 1; i++) col.data.push(v0);
    columns.push(col);
    columnOf.set(`${layerId}\t${f.key}`, col);
    return col;
  }

  // Takes one host light's state at the newest frame.
  function applyLight(index, state) {
    let l = lightByIndex.get(index);
    if (!l) {
      if (!state.present) return;
      l = { index, states: [], at: new Array(count - 1).fill(-1) };
      lightByIndex.set(index, l);
      lights.push(l);
    }
    l.states.push(state);
    l.at[count - 1] = l.states.length - 1;
  }

  const run = {
    ...base,
    summary,
    time_ms,
    columns,
    columnOf,
    lights,
    sent: [],
    get count() { return count; },
    value,
    // Adds a "frame" event; returns { newColumns, newLights } to tell a view to rebuild.
    addFrame(event) {
      const f = count;
      count += 1;
      time_ms.push(event.time_ms);
      let newColumns = 0;
      const layersNow = event.layers || {};
      for (const [id, fields] of Object.entries(layersNow)) {
        if (f === 0) {
          apply(id, fields);
          initial.set(id, { ...current.get(id) });
          continue;
        }
        for (const k of apply(id, fields)) {
          if (!columnOf.has(`${id}\t${k.key}`)) {
            newColumn(id, k);
            newColumns += 1;
          }
        }
      }
      for (const col of columns) col.data.push(current.get(col.layer)[col.key]);
      const lightsBefore = lights.length;
      for (const l of lights) l.at.push(l.at.length ? l.at[l.at.length - 1] : -1);
      for (const [index, state] of Object.entries(event.lights || {})) applyLight(index, state);
      return { newColumns, newLights: lights.length - lightsBefore };
    },
    // Adds a "command" event to the commands the plots mark.
    addCommand(event) {
      summary.commands.push(event);
    },
    stateAt(layerId, f) {
      return {
        translation: [value(layerId, 'tx', f), value(layerId, 'ty', f), value(layerId, 'tz', f)],
        rotation: [value(layerId, 'rx', f), value(layerId, 'ry', f), value(layerId, 'rz', f)],
        visible: value(layerId, 'vis', f),
        transparency: value(layerId, 'tr', f),
        level: value(layerId, 'lv', f),
      };
    },
    lightAt(index, f) {
      const l = lightByIndex.get(String(index));
      if (!l || f >= l.at.length || l.at[f] < 0) return null;
      return l.states[l.at[f]];
    },
    frameAtTime(t) {
      return lastFrameAtOrBefore(time_ms, count, t);
    },
  };
  return run;
}
