// The two flat views: the ground path run seen from above (x–z plane) and the landing run seen
// from the side (distance to the touchdown point and height), each with the playback's frame.
import { Vector3 } from 'three';
import { worldMatrices, worldPosition } from './pose.js';
import { GROUP_BY_ID } from './groups.js';
import { commandLabel } from './commands.js';

// The ground path run's waypoints (x, z) in metres: the start place, then the four targets.
export const PATH_WAYPOINTS = [[100, 100], [0, 100], [0, 0], [-100, -100], [-200, -100]];
// The landing run's phase regions over r, the distance to the touchdown point (m).
export const LANDING_REGIONS = [
  { from: -100, to: 200, label: 'flare and command 11: −100 ≤ r < 200 m', fill: 'rgba(52, 152, 219, 0.15)' },
  { from: -300, to: -100, label: 'command 12: −300 ≤ r < −100 m', fill: 'rgba(46, 204, 113, 0.17)' },
  { from: -Infinity, to: -300, label: 'braking (command 13): r < −300 m', fill: 'rgba(231, 76, 60, 0.13)' },
];
// Schematic sizes of layers that the scene gives no box (m): the tug's body.
const TUG_BODY_SIZE = [2.4, 1.6, 4.5];
// Drawn length of the tow bar from its far end to the tug's hook when the scene gives no size (m).
const BAR_LENGTH = 3.5;

// A canvas sized to its element, in CSS pixels, redrawn by draw(ctx, w, h).
function makeCanvas(parent, height, draw) {
  const canvas = document.createElement('canvas');
  canvas.style.width = '100%';
  canvas.style.height = `${height}px`;
  parent.appendChild(canvas);
  const ctx = canvas.getContext('2d');
  function redraw() {
    const dpr = window.devicePixelRatio || 1;
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(h * dpr);
    }
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, w, h);
    draw(ctx, w, h);
  }
  new ResizeObserver(redraw).observe(canvas);
  return { canvas, redraw };
}

// A line of text above a view, rewritten for every frame.
function makeReadout(parent) {
  const p = document.createElement('div');
  p.className = 'view-readout';
  parent.appendChild(p);
  return p;
}

// Round tick spacing for a span.
function tickStep(span, count) {
  const raw = span / count;
  const p = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}

// Linear maps from a world box to a screen box; equal scales when `equal`.
function mapping(b, w, h, m, equal, flipY) {
  let sx = (w - m.l - m.r) / (b.x1 - b.x0 || 1);
  let sy = (h - m.t - m.b) / (b.y1 - b.y0 || 1);
  if (equal) sx = sy = Math.min(sx, sy);
  const ox = m.l + ((w - m.l - m.r) - sx * (b.x1 - b.x0)) / 2;
  const oy = m.t + ((h - m.t - m.b) - sy * (b.y1 - b.y0)) / 2;
  return {
    X: (x) => ox + (x - b.x0) * sx,
    Y: flipY ? (y) => oy + (b.y1 - y) * sy : (y) => oy + (y - b.y0) * sy,
    sx, sy,
  };
}

// Grid lines and tick labels of both axes.
function drawAxes(ctx, b, map, w, h, labels, xTick = (v) => v) {
  ctx.save();
  ctx.strokeStyle = '#e3e3e3';
  ctx.fillStyle = '#666';
  ctx.font = '11px sans-serif';
  ctx.lineWidth = 1;
  const sxStep = tickStep(b.x1 - b.x0, 8);
  for (let v = Math.ceil(b.x0 / sxStep) * sxStep; v <= b.x1; v += sxStep) {
    const px = Math.round(map.X(v)) + 0.5;
    ctx.beginPath(); ctx.moveTo(px, map.Y(b.y0)); ctx.lineTo(px, map.Y(b.y1)); ctx.stroke();
    ctx.fillText(String(+xTick(v).toFixed(6)), px + 2, h - 18);
  }
  const syStep = tickStep(b.y1 - b.y0, 6);
  for (let v = Math.ceil(b.y0 / syStep) * syStep; v <= b.y1; v += syStep) {
    const py = Math.round(map.Y(v)) + 0.5;
    ctx.beginPath(); ctx.moveTo(map.X(b.x0), py); ctx.lineTo(map.X(b.x1), py); ctx.stroke();
    ctx.fillText(String(+v.toFixed(6)), 4, py - 2);
  }
  ctx.fillStyle = '#333';
  ctx.textAlign = 'center';
  ctx.fillText(labels.x, w / 2, h - 4);
  ctx.textAlign = 'right';
  ctx.fillText(labels.y, w - 14, 22);
  ctx.restore();
}

// Polyline through points [[x, y], ...] in world units.
function polyline(ctx, map, pts, style, width, dash) {
  ctx.save();
  ctx.strokeStyle = style;
  ctx.lineWidth = width;
  ctx.setLineDash(dash || []);
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(map.X(p[0]), map.Y(p[1])) : ctx.moveTo(map.X(p[0]), map.Y(p[1]))));
  ctx.stroke();
  ctx.restore();
}

// Footprint in x–z of a box of size s centred on the origin of world matrix m.
function footprint(m, s) {
  const v = new Vector3();
  return [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([a, c]) => {
    v.set(a * s[0] / 2, 0, c * s[2] / 2).applyMatrix4(m);
    return [v.x, v.z];
  });
}

function fillPolygon(ctx, map, pts, fill, stroke) {
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(map.X(p[0]), map.Y(p[1])) : ctx.moveTo(map.X(p[0]), map.Y(p[1]))));
  ctx.closePath();
  ctx.fillStyle = fill;
  ctx.fill();
  if (stroke) { ctx.strokeStyle = stroke; ctx.lineWidth = 1; ctx.stroke(); }
}

// The layers the top view follows: the aircraft object, its nose-gear strut and every layer of
// another object that moves in the x–z plane.
function trackedLayers(run) {
  const out = [];
  const moves = (id) => run.columnOf.has(`${id}\ttx`) || run.columnOf.has(`${id}\ttz`);
  if (run.aircraft) out.push({ id: run.aircraft.id, label: `aircraft reference point (${run.aircraft.id})`, colour: '#2c3e50' });
  const nose = run.layers.find((l) => l.group === 'nose_gear' && run.byHandle.get(l.parent)?.object);
  if (nose) out.push({ id: nose.id, label: `nose gear (${nose.id})`, colour: '#d35400' });
  for (const l of run.layers) {
    if (l.owner && run.aircraft && l.owner !== run.aircraft.id && moves(l.id)) {
      out.push({ id: l.id, label: `${l.owner}: ${l.id}`, colour: l.id === 'tbr_L' ? '#8e44ad' : '#c0392b' });
    }
  }
  return out;
}

// Whether the run is a ground path run: the scenario sent the path-run command (41).
export function hasGroundPath(run) {
  return (run.summary.commands || []).some((c) => c.code === 41);
}

// The top view of the ground path run. Returns { setFrame(f) }.
export function buildTopView(parent, run) {
  const tracked = trackedLayers(run);
  // Frames before the first path-run command show the scene as it stood before the run.
  const cmd = (run.summary.commands || []).find((c) => c.code === 41);
  const first = cmd ? Math.min(run.count - 1, cmd.frame) : 0;
  const trails = tracked.map((t) => {
    const pts = new Array(run.count);
    for (let f = 0; f < run.count; f++) {
      const p = worldPosition(run, t.id, f);
      pts[f] = [p.x, p.z];
    }
    return { ...t, pts };
  });
  const b = { x0: Infinity, x1: -Infinity, y0: Infinity, y1: -Infinity };
  const grow = ([x, z]) => { b.x0 = Math.min(b.x0, x); b.x1 = Math.max(b.x1, x); b.y0 = Math.min(b.y0, z); b.y1 = Math.max(b.y1, z); };
  PATH_WAYPOINTS.forEach(grow);
  trails.forEach((t) => t.pts.slice(first).forEach(grow));
  b.x0 -= 40; b.x1 += 40; b.y0 -= 40; b.y1 += 40;
  const aircraftLayers = run.layers.filter((l) => !l.object && run.aircraft && l.owner === run.aircraft.id && l.size);
  const tugBodies = run.layers.filter((l) => !l.object && l.owner && run.aircraft && l.owner !== run.aircraft.id && l.id !== 'tbr_L' && run.columnOf.has(`${l.id}\ttx`));
  const bar = run.byId.get('tbr_L');
  let frame = 0;

  const legend = document.createElement('div');
  legend.className = 'view-legend';
  legend.innerHTML = trails.map((t) => `<span><i style="background:${t.colour}"></i>${t.label}</span>`).join('') +
    '<span><i style="background:#888"></i>waypoints 0–4 and the path</span>';
  parent.appendChild(legend);

  const readout = makeReadout(parent);
  // The scene at the frame: the aircraft's boxes, the tug's body and the bar, seen from above.
  function drawBodies(ctx, map) {
    const mats = worldMatrices(run, frame);
    for (const l of aircraftLayers) {
      if (!run.value(l.id, 'vis', frame)) continue;
      const g = GROUP_BY_ID.get(l.group);
      fillPolygon(ctx, map, footprint(mats[l.index], l.size), (g ? g.colour : '#999') + '99', null);
    }
    for (const l of tugBodies) fillPolygon(ctx, map, footprint(mats[l.index], l.size || TUG_BODY_SIZE), '#c0392bcc', '#7b241c');
    if (bar) {
      const m = mats[bar.index];
      const far = new Vector3().setFromMatrixPosition(m);
      const hook = new Vector3(0, 0, bar.size ? bar.size[2] : BAR_LENGTH).applyMatrix4(m);
      polyline(ctx, map, [[far.x, far.z], [hook.x, hook.z]], '#8e44ad', 3);
    }
  }
  function drawMarkers(ctx, map, r) {
    for (const t of trails) {
      const [x, z] = t.pts[frame];
      ctx.beginPath();
      ctx.arc(map.X(x), map.Y(z), r, 0, 2 * Math.PI);
      ctx.fillStyle = t.colour;
      ctx.fill();
    }
  }
  const view = makeCanvas(parent, 460, (ctx, w, h) => {
    const map = mapping(b, w, h, { l: 40, r: 10, t: 10, b: 30 }, true, false);
    drawAxes(ctx, b, map, w, h, { x: 'x (m)', y: 'z (m) grows down the page' });
    polyline(ctx, map, PATH_WAYPOINTS, '#999', 1.5, [6, 4]);
    ctx.font = '12px sans-serif';
    PATH_WAYPOINTS.forEach(([x, z], i) => {
      ctx.beginPath();
      ctx.arc(map.X(x), map.Y(z), 5, 0, 2 * Math.PI);
      ctx.fillStyle = i === 0 ? '#fff' : '#888';
      ctx.strokeStyle = '#555';
      ctx.fill(); ctx.stroke();
      ctx.fillStyle = '#333';
      ctx.fillText(`${i} (${x}, ${z})`, map.X(x) + 8, map.Y(z) - 6);
    });
    const from = Math.min(first, frame);
    for (const t of trails) polyline(ctx, map, t.pts.slice(from, frame + 1), t.colour, 1.5);
    for (const t of trails) polyline(ctx, map, t.pts.slice(Math.max(frame, first)), t.colour + '55', 1);
    drawBodies(ctx, map);
    drawMarkers(ctx, map, 3.5);

    // Inset, bottom left where the path never runs: 80 m around the aircraft's reference point,
    // to see the nose gear, the bar and the tug.
    const size = Math.min(220, h - 60);
    const ix = 52;
    const iy = h - size - 40;
    const c = trails[0] ? trails[0].pts[frame] : [0, 0];
    const ib = { x0: c[0] - 40, x1: c[0] + 40, y0: c[1] - 40, y1: c[1] + 40 };
    ctx.save();
    ctx.fillStyle = '#fff';
    ctx.strokeStyle = '#999';
    ctx.fillRect(ix, iy, size, size);
    ctx.strokeRect(ix + 0.5, iy + 0.5, size, size);
    ctx.beginPath();
    ctx.rect(ix, iy, size, size);
    ctx.clip();
    const imap = { X: (x) => ix + (x - ib.x0) / 80 * size, Y: (z) => iy + (z - ib.y0) / 80 * size };
    ctx.strokeStyle = '#eee';
    for (let v = Math.ceil(ib.x0 / 10) * 10; v <= ib.x1; v += 10) {
      ctx.beginPath(); ctx.moveTo(imap.X(v), iy); ctx.lineTo(imap.X(v), iy + size); ctx.stroke();
    }
    for (let v = Math.ceil(ib.y0 / 10) * 10; v <= ib.y1; v += 10) {
      ctx.beginPath(); ctx.moveTo(ix, imap.Y(v)); ctx.lineTo(ix + size, imap.Y(v)); ctx.stroke();
    }
    for (const t of trails) polyline(ctx, imap, t.pts.slice(Math.max(from, frame - 600), frame + 1), t.colour + '99', 1);
    drawBodies(ctx, imap);
    drawMarkers(ctx, imap, 3);
    ctx.restore();
    ctx.fillStyle = '#555';
    ctx.font = '11px sans-serif';
    ctx.fillText('80 m around the aircraft, 10 m grid', ix, iy - 4);
    const pos = trails.map((t) => `${t.id} (${t.pts[frame][0].toFixed(2)}, ${t.pts[frame][1].toFixed(2)})`).join(', ');
    readout.textContent = `frame ${frame}, ${(run.time_ms[frame] / 1000).toFixed(3)} s: x–z of ${pos}`;
  });
  return {
    setFrame(f) { frame = f; view.redraw(); },
    trails,
  };
}

// The layer the landing run moves: the layer named by the slot-42 command's second parameter,
// or the aircraft object.
function landingLayer(run) {
  const cmd = (run.summary.commands || []).find((c) => c.code === 42);
  const l = cmd && typeof cmd.p2 === 'number' ? run.byHandle.get(cmd.p2) : null;
  return l ? l.id : run.aircraft ? run.aircraft.id : null;
}

// Whether the run is a landing run: the scenario sent the landing-run command (42).
export function hasLanding(run) {
  return (run.summary.commands || []).some((c) => c.code === 42);
}

// The side view of the landing run. Returns { setFrame(f) }.
export function buildSideView(parent, run) {
  const id = landingLayer(run);
  const r = new Float64Array(run.count);
  const hgt = new Float64Array(run.count);
  for (let f = 0; f < run.count; f++) {
    r[f] = run.value(id, 'tz', f);
    hgt[f] = run.value(id, 'ty', f);
  }
  // Frames before the landing-run command show the aircraft where it stood before the run.
  const cmd = (run.summary.commands || []).find((c) => c.code === 42);
  const first = cmd ? Math.min(run.count - 1, cmd.frame) : 0;
  const b = { x0: Infinity, x1: -Infinity, y0: 0, y1: 10 };
  for (let f = first; f < run.count; f++) {
    b.x0 = Math.min(b.x0, r[f]); b.x1 = Math.max(b.x1, r[f]); b.y1 = Math.max(b.y1, hgt[f]);
  }
  b.x0 = Math.min(b.x0, -350) - 20; b.x1 = Math.max(b.x1, 250) + 20; b.y1 *= 1.1;
  // Distance falls as the aircraft flies toward -z: draw the approach from the left.
  const flipped = { x0: -b.x1, x1: -b.x0, y0: b.y0, y1: b.y1 };
  const pts = Array.from(r, (v, f) => [-v, hgt[f]]).slice(first);
  const sentMarks = run.sent.filter((s) => s.code >= 2 && s.code <= 16).map((s) => ({ ...s, r: r[s.first], h: hgt[s.first] }));
  const notices = run.summary.slip_notices || [];
  let frame = 0;

  const legend = document.createElement('div');
  legend.className = 'view-legend';
  legend.innerHTML = `<span><i style="background:#2c3e50"></i>height and distance of ${id}</span>` +
    LANDING_REGIONS.map((g) => `<span><i style="background:${g.fill}"></i>${g.label}</span>`).join('') +
    '<span><i style="background:#b36b00"></i>phase commands sent (first frame of each)</span>';
  parent.appendChild(legend);

  const readout = makeReadout(parent);
  const view = makeCanvas(parent, 320, (ctx, w, h) => {
    const map = mapping(flipped, w, h, { l: 40, r: 10, t: 10, b: 30 }, false, true);
    for (const g of LANDING_REGIONS) {
      const x0 = map.X(-Math.min(g.to, b.x1));
      const x1 = map.X(-Math.max(g.from, b.x0));
      ctx.fillStyle = g.fill;
      ctx.fillRect(x0, map.Y(b.y1), x1 - x0, map.Y(b.y0) - map.Y(b.y1));
    }
    drawAxes(ctx, flipped, map, w, h, { x: 'r: distance to the touchdown point (m), falling to the right', y: 'height (m)' }, (v) => -v);
    ctx.strokeStyle = '#000';
    ctx.beginPath(); ctx.moveTo(map.X(0), map.Y(b.y0)); ctx.lineTo(map.X(0), map.Y(b.y1)); ctx.stroke();
    ctx.fillStyle = '#000';
    ctx.font = '11px sans-serif';
    ctx.fillText('touchdown r = 0', map.X(0) + 3, map.Y(b.y1) + 12);
    polyline(ctx, map, pts, '#2c3e5055', 1.2);
    if (frame >= first) polyline(ctx, map, pts.slice(0, frame - first + 1), '#2c3e50', 2);
    ctx.font = '10px sans-serif';
    sentMarks.forEach((s, i) => {
      ctx.fillStyle = '#b36b00';
      ctx.beginPath(); ctx.arc(map.X(-s.r), map.Y(s.h), 3, 0, 2 * Math.PI); ctx.fill();
      ctx.fillText(commandLabel(s), map.X(-s.r) + 4, map.Y(s.h) - 4 - 10 * (i % 3));
    });
    for (const n of notices) {
      if (!n.position) continue;
      const x = map.X(-Number(n.position[2]));
      ctx.fillStyle = '#c0392b';
      ctx.fillRect(x - 3, map.Y(0) - 3, 6, 6);
      ctx.fillText('notice to Slip', x + 4, map.Y(0) - 30);
    }
    const cx = map.X(-r[frame]);
    const cy = map.Y(hgt[frame]);
    ctx.fillStyle = '#e74c3c';
    ctx.beginPath(); ctx.arc(cx, cy, 5, 0, 2 * Math.PI); ctx.fill();
    readout.textContent = `frame ${frame}, ${(run.time_ms[frame] / 1000).toFixed(3)} s: r = ${r[frame].toFixed(2)} m, height = ${hgt[frame].toFixed(2)} m`;
  });
  return {
    setFrame(f) { frame = f; view.redraw(); },
    layer: id,
  };
}
