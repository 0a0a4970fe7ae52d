// Where two runs (as the run model, runmodel.js, makes them) first part: the first frame at
// which their clocks, a quantity of a layer or a host light's state differ. Values compare as the trace holds them
// (the same number; -0 is not +0, NaN equals NaN), as `krta-sim diff` compares without a
// tolerance.

// Whether two recorded values are the same.
const same = (a, b) => Object.is(a, b);

// Every layer quantity either run moves, as [layer, key] pairs, A's first.
function movedQuantities(a, b) {
  const seen = new Map();
  for (const c of [...a.columns, ...b.columns]) seen.set(`${c.layer}\t${c.key}`, [c.layer, c.key]);
  return [...seen.values()];
}

// The first frame below limit at which the pair of state functions differ, or -1.
function firstFrameApart(valueA, valueB, limit) {
  for (let f = 0; f < limit; f++) if (!same(valueA(f), valueB(f))) return f;
  return -1;
}

// { frame, time_ms, layer, quantity, a, b } of the first parting, or null when the states are the
// same at every frame. layer is "" for the clock and "light N" for a host light; quantity is the
// column key (tx ty tz rx ry rz vis tr lv), "time_ms", "light" or "frames".
export function firstParting(a, b) {
  const n = Math.min(a.count, b.count);
  let best = null;
  const consider = (frame, layer, quantity, va, vb) => {
    if (frame < 0 || (best && best.frame <= frame)) return;
    best = { frame, time_ms: a.time_ms[frame], layer, quantity, a: va, b: vb };
  };
  const clock = firstFrameApart((f) => a.time_ms[f], (f) => b.time_ms[f], n);
  if (clock >= 0) consider(clock, '', 'time_ms', a.time_ms[clock], b.time_ms[clock]);
  for (const [layer, key] of movedQuantities(a, b)) {
    const limit = best ? best.frame : n;
    const f = firstFrameApart((g) => a.value(layer, key, g), (g) => b.value(layer, key, g), limit);
    if (f >= 0) consider(f, layer, key, a.value(layer, key, f), b.value(layer, key, f));
  }
  const lights = new Set([...a.lights, ...b.lights].map((l) => l.index));
  for (const index of lights) {
    const text = (run, f) => JSON.stringify(run.lightAt(index, f));
    const f = firstFrameApart((g) => text(a, g), (g) => text(b, g), best ? best.frame : n);
    if (f >= 0) consider(f, `light ${index}`, 'light', text(a, f), text(b, f));
  }
  if (!best && a.count !== b.count) best = { frame: n, time_ms: a.time_ms[n - 1], layer: '', quantity: 'frames', a: a.count, b: b.count };
  return best;
}

// The layers whose recorded state differs between the runs at some frame both have.
export function partedLayers(a, b) {
  const n = Math.min(a.count, b.count);
  const out = new Set();
  for (const [layer, key] of movedQuantities(a, b)) {
    if (out.has(layer)) continue;
    if (firstFrameApart((g) => a.value(layer, key, g), (g) => b.value(layer, key, g), n) >= 0) out.add(layer);
  }
  return out;
}
