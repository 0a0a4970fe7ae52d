// The run's packed record expanded for the page: dense per-frame columns of every moving
// quantity, the layer tree, and the state of any layer or host light at any frame.

// Column keys, the layer-state field each one is part of and its component.
export const KEYS = {
  tx: { field: 'translation', comp: 0, kind: 'offset', label: 'x' },
  ty: { field: 'translation', comp: 1, kind: 'offset', label: 'y' },
  tz: { field: 'translation', comp: 2, kind: 'offset', label: 'z' },
  rx: { field: 'rotation', comp: 0, kind: 'rotation', label: 'rx' },
  ry: { field: 'rotation', comp: 1, kind: 'rotation', label: 'ry' },
  rz: { field: 'rotation', comp: 2, kind: 'rotation', label: 'rz' },
  vis: { field: 'visible', comp: -1, kind: 'visible', label: 'visible' },
  tr: { field: 'transparency', comp: -1, kind: 'transparency', label: 'transparency' },
  lv: { field: 'level', comp: -1, kind: 'level', label: 'level' },
};

// A trace real: a number, or one of the strings "NaN", "Infinity", "-Infinity".
export function real(v) {
  return typeof v === 'string' ? Number(v) : v;
}

// Default state of a layer field that frame 0 did not carry.
const DEFAULTS = { tx: 0, ty: 0, tz: 0, rx: 0, ry: 0, rz: 0, vis: 1, tr: 0, lv: 0 };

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

// The run model the page works with.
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

export function buildRun(packed) {
  const summary = packed.summary;
  const scene = summary.scene || { objects: [], layers: [] };
  const count = packed.frames.count;
  const time_ms = Float64Array.from(packed.frames.time_ms);
  const layers = (scene.layers || []).map((l, i) => ({ ...l, index: i }));
  const byId = new Map(layers.map((l) => [l.id, l]));
  const byHandle = new Map(layers.map((l) => [l.handle, l]));
  const objects = scene.objects || [];
  const aircraft = objects.find((o) => o.role === 'aircraft') || null;

  // Which object a layer belongs to (the nearest object layer on its parent chain).
  for (const l of layers) {
    let p = l;
    while (p && !p.object) p = byHandle.get(p.parent);
    l.owner = p ? p.id : null;
  }

  const columns = packed.columns.map((c) => {
    const k = KEYS[c.key];
    const init = packed.initial[c.layer] && packed.initial[c.layer][c.key];
    const base = init === undefined ? DEFAULTS[c.key] : real(init);
    return { layer: c.layer, key: c.key, ...k, data: expand(c.f, c.v, count, base) };
  });
  const columnOf = new Map(columns.map((c) => [`${c.layer}\t${c.key}`, c]));

  // Host lights that some frame sets (frame 0 lists every light, most of them never used).
  const lights = Object.entries(packed.lights || {})
    .filter(([, l]) => l.s.some((st) => st.present))
    .map(([index, l]) => ({ index, states: l.s, at: expandLight(l.f, count) }));

  // The value of one component of a layer at frame f.
  function value(layerId, key, f) {
    const col = columnOf.get(`${layerId}\t${key}`);
    if (col) return col.data[f];
    const init = packed.initial[layerId] && packed.initial[layerId][key];
    return init === undefined ? DEFAULTS[key] : real(init);
  }

  // The recorded state of a layer at frame f, in the trace's field layout.
  function stateAt(layerId, f) {
    return {
      translation: [value(layerId, 'tx', f), value(layerId, 'ty', f), value(layerId, 'tz', f)],
      rotation: [value(layerId, 'rx', f), value(layerId, 'ry', f), value(layerId, 'rz', f)],
      visible: value(layerId, 'vis', f),
      transparency: value(layerId, 'tr', f),
      level: value(layerId, 'lv', f),
    };
  }

  // The state of host light `index` at frame f, or null when none was set yet.
  function lightAt(index, f) {
    const l = lights.find((x) => x.index === String(index));
    if (!l || l.at[f] < 0) return null;
    return l.states[l.at[f]];
  }

  // Last frame whose clock is at or before t (ms); frame 0 for t before the start.
  const frameAtTime = (t) => lastFrameAtOrBefore(time_ms, count, t);

  return {
    summary, scene, count, time_ms, layers, byId, byHandle, objects, aircraft,
    columns, columnOf, lights, sent: packed.sent || [], value, stateAt, lightAt, frameAtTime,
  };
}
