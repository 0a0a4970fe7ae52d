// The report's data model: what a run's frames hold (docs/trace-format.md) and the run a viewer
// reads, the state of every layer and host light at every frame. The packer (lib/pack.mjs), the
// report page, the live stand (live/liverun.js) and the layer contract page (lib/contract.mjs)
// all read frames through this module; it uses neither Node nor the DOM.
//
// What counts as a change: a component of a layer's state changed when its new value is not the
// value in force bit for bit, as far as the trace's text can tell: Object.is on the values read
// back. The simulator's trace writer compares the floats' bits when it decides to write a field,
// so a zero that changes sign (-0 after 0) is a change, and every reader counts it as one; NaN
// after NaN is none (the trace writes every NaN as the same text). A component that a layer's
// state gives for the first time is a change too.
//
// The run model is fed either by a packed record (runFromPacked: the report page) or frame by
// frame (createRun(...).addFrame: the live stand); both give the same columns and states.

// Version of the run's files (summary.json "format"; frames.jsonl has no header of its own and
// is that version's).
export const RUN_FILES_FORMAT = 2;
// Version of the packed record of a run (report-data.js).
export const PACKED_FORMAT = 2;
// Version of the live stand's events (its "ready" event's "format"; 2 since it lists the command
// words the panel builds its controls from).
export const LIVE_EVENTS_FORMAT = 2;

// Throws a clear error unless a reader was given the format it reads. what: what was read
// ("summary.json", "the packed record").
export function checkFormat(what, given, wanted) {
  if (given === wanted) return;
  const said = given === undefined ? 'no format' : `format ${JSON.stringify(given)}`;
  throw new Error(`${what}: ${said}, but this viewer reads format ${wanted}`);
}

// The scalar components of a layer's state, one row each, in column order.
// key: short key of a column; field: the frames.jsonl field; comp: index in a vector field (-1:
// a scalar field); state: the field's name in stateAt's record; kind: the plots' chart; label:
// the plots' legend; unset: the value in force while no frame has given one.
export const COMPONENTS = [
  { key: 'tx', field: 't', comp: 0, state: 'translation', kind: 'offset', label: 'x', unset: 0 },
  { key: 'ty', field: 't', comp: 1, state: 'translation', kind: 'offset', label: 'y', unset: 0 },
  { key: 'tz', field: 't', comp: 2, state: 'translation', kind: 'offset', label: 'z', unset: 0 },
  { key: 'rx', field: 'r', comp: 0, state: 'rotation', kind: 'rotation', label: 'rx', unset: 0 },
  { key: 'ry', field: 'r', comp: 1, state: 'rotation', kind: 'rotation', label: 'ry', unset: 0 },
  { key: 'rz', field: 'r', comp: 2, state: 'rotation', kind: 'rotation', label: 'rz', unset: 0 },
  { key: 'vis', field: 'visible', comp: -1, state: 'visible', kind: 'visible', label: 'visible', unset: 1 },
  { key: 'tr', field: 'transparency', comp: -1, state: 'transparency', kind: 'transparency', label: 'transparency', unset: 0 },
  { key: 'lv', field: 'level', comp: -1, state: 'level', kind: 'level', label: 'level', unset: 0 },
];
COMPONENTS.forEach((c, i) => { c.index = i; });
export const COMPONENT_BY_KEY = new Map(COMPONENTS.map((c) => [c.key, c]));

// Whether v is a JSON object (not null, not an array).
function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// The strings a trace writes for the non-finite reals.
const NON_FINITE = new Set(['NaN', 'Infinity', '-Infinity']);

// A trace real as a number: a number, or one of the strings "NaN", "Infinity", "-Infinity".
export function real(v) {
  return typeof v === 'string' ? Number(v) : v;
}

// Whether v is a value a trace writes for a component: a number or a non-finite real's string.
function isTraceReal(v) {
  return typeof v === 'number' || NON_FINITE.has(v);
}

// Whether a component kept its value from a to b (values as the trace wrote them).
export function sameValue(a, b) {
  return Object.is(real(a), real(b));
}

// Follows every layer's state from frame to frame and says which components changed. Layers
// are ranked in the order of sceneLayerIds, then of their first frame (the columns' order).
export function createFrameReader(sceneLayerIds = []) {
  const rank = new Map(sceneLayerIds.map((id, i) => [id, i]));
  const now = new Map();   // layer id -> values as written, by component index (undefined: none yet)

  // The layer's place in the columns' order.
  function rankOf(id) {
    if (!rank.has(id)) rank.set(id, rank.size);
    return rank.get(id);
  }

  // Applies the "layers" of one frame; calls changed(layerId, component, value as written) for
  // each component that changed, in the frame's layer order and column order. Throws on a state
  // that is not one, and then has applied nothing.
  function readLayers(layers, changed) {
    if (layers === undefined) return;
    if (!isObject(layers)) throw new Error('"layers" is not an object');
    const changes = [];
    for (const [id, state] of Object.entries(layers)) {
      if (!isObject(state)) throw new Error(`layer ${JSON.stringify(id)}: its state is not an object`);
      const values = now.get(id);
      for (const c of COMPONENTS) {
        const v = componentOf(id, state, c);
        if (v === undefined) continue;
        if (values && values[c.index] !== undefined && sameValue(values[c.index], v)) continue;
        changes.push([id, c, v]);
      }
    }
    for (const id of Object.keys(layers)) {
      rankOf(id);
      if (!now.has(id)) now.set(id, new Array(COMPONENTS.length));
    }
    for (const [id, c, v] of changes) {
      now.get(id)[c.index] = v;
      changed(id, c, v);
    }
  }

  return { rankOf, readLayers };
}

// The value of one component in a layer's state as written, or undefined when the state lacks
// its field. Throws on a field that is not what the trace writes.
function componentOf(id, state, c) {
  const v = state[c.field];
  if (v === undefined) return undefined;
  if (c.comp >= 0 && !(Array.isArray(v) && v.length === 3)) throw new Error(`layer ${JSON.stringify(id)}: "${c.field}" is not three reals`);
  const x = c.comp < 0 ? v : v[c.comp];
  if (!isTraceReal(x)) throw new Error(`layer ${JSON.stringify(id)}: "${c.field}" holds ${JSON.stringify(x)}, not a real`);
  return x;
}

// Checks the numbering, clock and lights of a frame: frame number expected, integer time_ms,
// each light's state an object.
export function checkFrame(fr, expected) {
  if (!isObject(fr)) throw new Error('a frame is not an object');
  if (fr.frame !== expected) throw new Error(`frame ${JSON.stringify(fr.frame)}, expected ${expected}`);
  if (!Number.isInteger(fr.time_ms)) throw new Error(`frame ${expected}: time_ms ${JSON.stringify(fr.time_ms)} is not an integer`);
  if (fr.lights === undefined) return;
  if (!isObject(fr.lights)) throw new Error(`frame ${expected}: "lights" is not an object`);
  for (const [index, state] of Object.entries(fr.lights)) {
    if (!isObject(state)) throw new Error(`frame ${expected}: light ${JSON.stringify(index)}: its state is not an object`);
  }
}

// Compares two columns for the columns' order: by layer rank, then component.
function columnOrder(rankOf) {
  return (a, b) => rankOf(a.layer) - rankOf(b.layer) || COMPONENT_BY_KEY.get(a.key).index - COMPONENT_BY_KEY.get(b.key).index;
}

// The last of the first count frames whose clock (time_ms, rising) is at or before t (ms);
// frame 0 for t before the start.
export function lastFrameAtOrBefore(time_ms, count, t) {
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (time_ms[mid] <= t) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The scene of a summary (or a live "ready" event) as the views read it: the layers with their
// index and owner (the nearest object layer on the parent chain), by id and by handle, the
// objects and the aircraft.
function sceneOf(summary) {
  const scene = summary.scene || { objects: [], layers: [] };
  const layers = (scene.layers || []).map((l, i) => ({ ...l, index: i }));
  const byId = new Map(layers.map((l) => [l.id, l]));
  const byHandle = new Map(layers.map((l) => [l.handle, l]));
  for (const l of layers) {
    let p = l;
    while (p && !p.object) p = byHandle.get(p.parent);
    l.owner = p ? p.id : null;
  }
  const objects = scene.objects || [];
  const aircraft = objects.find((o) => o.role === 'aircraft') || null;
  return { scene, layers, byId, byHandle, objects, aircraft };
}

// A column of the run model: one component of one layer over every frame (data: its value at
// each frame).
function newColumn(layer, c, data) {
  return { layer, key: c.key, kind: c.kind, label: c.label, data };
}

// The run model with no frames yet. Every view reads a run through its fields:
// summary, scene, layers, byId, byHandle, objects, aircraft; count (frames so far) and time_ms;
// columns (every component that changed after frame 0 or first appeared after it) in the
// columns' order and columnOf ("layer\tkey" -> column); lights (the host lights some frame
// sets, { index, states, at: index of the state in force per frame, -1 none }) in index order;
// sent (commands the plug-in sent its own object, from a packed record); value, stateAt,
// lightAt, frameAtTime. addFrame(frame) appends one frames.jsonl frame (or live "frame" event).
export function createRun(summary) {
  return newModel(summary).run;
}

// The run model of createRun and loadPacked(packed), which fills it from a packed record at
// once (runFromPacked).
function newModel(summary) {
  const scene = sceneOf(summary);
  const reader = createFrameReader(scene.layers.map((l) => l.id));
  const initial = new Map();        // layer id -> { key: value at frame 0 }
  const lightByIndex = new Map();   // index -> { index, states, at } of every light seen
  const byColumn = columnOrder(reader.rankOf);

  const run = {
    summary, ...scene,
    count: 0,
    time_ms: [],
    columns: [],
    columnOf: new Map(),
    lights: [],
    sent: [],

    // The value of one component (key) of a layer at frame f.
    value(layerId, key, f) {
      const col = run.columnOf.get(`${layerId}\t${key}`);
      if (col) return col.data[f];
      const init = initial.get(layerId);
      return init && init[key] !== undefined ? init[key] : COMPONENT_BY_KEY.get(key).unset;
    },

    // The recorded state of a layer at frame f: { translation, rotation, visible, transparency, level }.
    stateAt(layerId, f) {
      const v = (key) => run.value(layerId, key, f);
      return {
        translation: [v('tx'), v('ty'), v('tz')],
        rotation: [v('rx'), v('ry'), v('rz')],
        visible: v('vis'),
        transparency: v('tr'),
        level: v('lv'),
      };
    },

    // The state of host light index at frame f as written, or null when no frame set it yet.
    lightAt(index, f) {
      const l = lightByIndex.get(String(index));
      if (!l || f < 0 || f >= l.at.length || l.at[f] < 0) return null;
      return l.states[l.at[f]];
    },

    // Last frame whose clock is at or before t (ms); frame 0 for t before the start.
    frameAtTime(t) {
      return lastFrameAtOrBefore(run.time_ms, run.count, t);
    },

    // Appends the next frame (as frames.jsonl writes it). Returns { newColumns, newLights }: how
    // many columns and shown lights it added, for a view to rebuild. Throws on a frame out of
    // order or a state that is not one, and then leaves the run as it was.
    addFrame(fr) {
      checkFrame(fr, run.count);
      const f = run.count;
      const changes = [];
      reader.readLayers(fr.layers, (id, c, v) => changes.push([id, c, real(v)]));
      run.count += 1;
      run.time_ms.push(fr.time_ms);
      let newColumns = 0;
      for (const [id, c, v] of changes) {
        if (f === 0) {
          const init = initial.get(id) || {};
          initial.set(id, init);
          init[c.key] = v;
        } else if (!run.columnOf.has(`${id}\t${c.key}`)) {
          addColumn(newColumn(id, c, new Array(f).fill(run.value(id, c.key, 0))));
          newColumns += 1;
        }
      }
      for (const [id, c, v] of changes) if (f > 0) run.columnOf.get(`${id}\t${c.key}`).data[f] = v;
      for (const col of run.columns) if (col.data.length === f) col.data.push(col.data[f - 1]);
      const shownBefore = run.lights.length;
      for (const l of lightByIndex.values()) l.at.push(l.at[f - 1]);
      for (const [index, state] of Object.entries(fr.lights || {})) setLight(index, state, f);
      return { newColumns, newLights: run.lights.length - shownBefore };
    },
  };

  // Puts a column into the columns in their order.
  function addColumn(col) {
    let i = run.columns.length;
    while (i > 0 && byColumn(run.columns[i - 1], col) > 0) i -= 1;
    run.columns.splice(i, 0, col);
    run.columnOf.set(`${col.layer}\t${col.key}`, col);
  }

  // Takes host light index's state at frame f; a light is listed in lights from the first
  // frame that sets it present.
  function setLight(index, state, f) {
    let l = lightByIndex.get(index);
    if (!l) lightByIndex.set(index, (l = { index, states: [], at: new Array(f + 1).fill(-1) }));
    l.states.push(state);
    l.at[f] = l.states.length - 1;
    if (state && state.present && !run.lights.includes(l)) {
      run.lights.push(l);
      run.lights.sort((a, b) => Number(a.index) - Number(b.index));
    }
  }

  // Fills the run from a packed record's sparse columns.
  function loadPacked(packed) {
    const count = packed.frames.count;
    run.count = count;
    run.time_ms = Float64Array.from(packed.frames.time_ms);
    for (const [id, init] of Object.entries(packed.initial || {})) {
      const values = {};
      for (const [key, v] of Object.entries(init)) values[key] = real(v);
      initial.set(id, values);
    }
    for (const c of packed.columns) {
      const comp = COMPONENT_BY_KEY.get(c.key);
      if (!comp) throw new Error(`the packed record: a column of key ${JSON.stringify(c.key)}`);
      const base = initial.has(c.layer) && initial.get(c.layer)[c.key] !== undefined ? initial.get(c.layer)[c.key] : comp.unset;
      addColumn(newColumn(c.layer, comp, expand(c.f, c.v, count, base)));
    }
    for (const [index, l] of Object.entries(packed.lights || {})) {
      const light = { index, states: l.s, at: expandLight(l.f, count) };
      lightByIndex.set(index, light);
      if (l.s.some((st) => st && st.present)) run.lights.push(light);
    }
    run.lights.sort((a, b) => Number(a.index) - Number(b.index));
    run.sent = packed.sent || [];
  }
  return { run, loadPacked };
}

// Dense column over frames from a sparse one (gaps and values): the value in force at each frame.
function expand(gapsArr, values, count, initial) {
  const out = new Float64Array(count);
  let f = 0;
  let at = 0;
  let current = initial;
  for (let i = 0; i < gapsArr.length; i++) {
    const next = at + gapsArr[i];
    out.fill(current, f, Math.min(next, count));
    f = Math.min(next, count);
    at = next;
    current = real(values[i]);
  }
  out.fill(current, f, count);
  return out;
}

// Index of the light state in force at each frame (-1: none yet) from a sparse light record.
function expandLight(gapsArr, count) {
  const out = new Int32Array(count).fill(-1);
  let at = 0;
  for (let i = 0; i < gapsArr.length; i++) {
    at += gapsArr[i];
    const end = i + 1 < gapsArr.length ? at + gapsArr[i + 1] : count;
    out.fill(i, Math.min(at, count), Math.min(end, count));
  }
  return out;
}

// The run model of a packed record (lib/pack.mjs's packRun). Throws on a record of another format.
export function runFromPacked(packed) {
  checkFormat('the packed record', packed && packed.format, PACKED_FORMAT);
  const model = newModel(packed.summary || {});
  model.loadPacked(packed);
  return model.run;
}
