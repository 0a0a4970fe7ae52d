#!/usr/bin/env node
// Makes the built-in models as glTF 2.0 binaries: an aircraft per deliverable (pellan.glb,
// durro.glb) and the tug (atl.glb), written to sim/models/. Run: node viewer/make-models.mjs
//
// Every part is a node named as the layer it is, its translation the layer's pivot (the hinge
// a flap turns about, the top a strut hangs from, a wheel's axle) relative to its parent, its
// mesh drawn around that pivot. Layer names, parents and pivots come from the rows of the
// simulator's schematic scene (sim/scene/default_scene.cpp), read here, with the few changes listed
// in PIVOT_CHANGES and PARENT_CHANGES; the shapes come from SHAPES. Axes: x right, y up, the
// nose toward -z, metres; the aircraft node stands at the height that puts its tyres on y = 0.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Document, NodeIO } from '@gltf-transform/core';

const here = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.join(here, '..');
const SCENE_SOURCE = path.join(ROOT, 'sim', 'scene', 'default_scene.cpp');
export const MODEL_DIR = path.join(ROOT, 'sim', 'models');

// ---------------------------------------------------------------------------------------------
// The schematic rows: { name, parent, pivot, size, level, who } with who 'P', 'D' or 'B'.
export function readSceneRows(text) {
  const row = /\{L"([^"]+)",\s*(nullptr|L"[^"]+"),\s*\{([^}]*)\},\s*\{([^}]*)\},\s*([-\d.]+)f?,\s*([PDB])\}/g;
  const reals = (s) => s.split(',').map((v) => Number(v.trim().replace(/f$/, '')));
  const rows = [];
  for (const m of text.matchAll(row)) {
    rows.push({
      name: m[1], parent: m[2] === 'nullptr' ? null : m[2].slice(2, -1),
      pivot: reals(m[3]), size: reals(m[4]), level: Number(m[5]), who: m[6],
    });
  }
  return rows;
}

// Deliverable data the shapes need: tyre radii (circumference / 2 pi of the wheel plans), m.
const AIRCRAFT = {
  pellan: { who: 'P', nose_tyre: 0.66, main_tyre: 0.895 },
  durro: { who: 'D', nose_tyre: 0.57, main_tyre: 0.79 },
};
// Main tyre centres lie 3.8 m below the reference point (bogie beam at -3.5, tyres 0.3 below).
const MAIN_TYRE_Y = -3.8;

// Parents that differ from the schematic rows: a bogie beam hangs from its shaft, so that it
// retracts with it.
const PARENT_CHANGES = {
  X_02t1Lshaft: 'Z_01t1Lshaft',
  X_02t1Rshaft: 'Z_01t1Rshaft',
};

// Pivots that differ from the schematic rows (relative to the parent as above), by deliverable
// where they differ: the nose strut long enough to set its tyres on the ground level with the
// main tyres, the beams under their shafts, hinges on the wing's and the fuselage's skin.
function pivotChanges(a) {
  const noseDrop = MAIN_TYRE_Y - a.main_tyre + a.nose_tyre + 1.0 + 0.4;  // strut top at -1, tyres 0.4 below
  return {
    Y_nosegear: [0, noseDrop, 0],
    X_02t1Lshaft: [0, -1.5, 0],
    X_02t1Rshaft: [0, -1.5, 0],
    X_flap0101: [-6, 0, 3], X_flap0401: [6, 0, 3],
    X_flap0201: [-13, 0, 3], X_flap0301: [13, 0, 3],
    X_flap0202: [-18, 0, 3], X_flap0302: [18, 0, 3],
    Z_1slat: [-18, 0, leadingEdge(18)], Z_4slat: [18, 0, leadingEdge(18)],
    Z_2slat: [-8, 0, leadingEdge(8)], Z_3slat: [8, 0, leadingEdge(8)],
    slat: [0, 0, leadingEdge(2)],
    '04_body03': [-2.35, 1, -27.2], Z_1door: [-2.4, 1, -27.7],
    '04body03': [-2.35, 1, -26.6], Z_door01: [-2.4, 1, -27.1],
    atlightu: [0, 3.45, -5], atlightd: [0, -1.45, -5],
    wglightl: [-30.1, 0, 1.6], wglightr: [30.1, 0, 1.6],
    lglight: [0, 2.9, 29.5], rolight: [0, 3.4, 12],
  };
}

// ---------------------------------------------------------------------------------------------
// Geometry: lists of triangles with flat or smooth normals, in the aircraft's coordinates.

// A mesh under construction: positions, normals and triangle indices.
function part() {
  return { p: [], n: [], i: [] };
}

// Adds a quad (four corners counter-clockwise seen from outside) with its face normal.
function quad(m, a, b, c, d) {
  const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
  const v = [d[0] - a[0], d[1] - a[1], d[2] - a[2]];
  let n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
  const len = Math.hypot(...n) || 1;
  n = n.map((x) => x / len);
  const base = m.p.length / 3;
  for (const q of [a, b, c, d]) m.p.push(...q), m.n.push(...n);
  m.i.push(base, base + 1, base + 2, base, base + 2, base + 3);
}

// A six-faced solid from its eight corners: c[0..3] the bottom (y low) face and c[4..7] the top,
// both in the order (x-, z-), (x+, z-), (x+, z+), (x-, z+).
function hexa(m, c) {
  const [a, b, cc, d, e, f, g, h] = c;
  quad(m, a, b, cc, d);        // bottom
  quad(m, e, h, g, f);         // top
  quad(m, a, e, f, b);         // front (z-)
  quad(m, d, cc, g, h);        // back (z+)
  quad(m, a, d, h, e);         // left (x-)
  quad(m, b, f, g, cc);        // right (x+)
}

// An axis-aligned box centred at c with extent s.
function box(m, c, s) {
  const [x, y, z] = c;
  const [hx, hy, hz] = s.map((v) => v / 2);
  hexa(m, [
    [x - hx, y - hy, z - hz], [x + hx, y - hy, z - hz], [x + hx, y - hy, z + hz], [x - hx, y - hy, z + hz],
    [x - hx, y + hy, z - hz], [x + hx, y + hy, z - hz], [x + hx, y + hy, z + hz], [x - hx, y + hy, z + hz],
  ]);
}

// A thin panel between a root edge and a tip edge: root from (x0, z0a) to (x0, z0b), tip from
// (x1, z1a) to (x1, z1b), at height y with thickness t. The edges are a-to-b along +z.
function panel(m, y, t, x0, z0a, z0b, x1, z1a, z1b) {
  const lo = y - t / 2;
  const hi = y + t / 2;
  const [l, r] = x0 < x1 ? [[x0, z0a, z0b], [x1, z1a, z1b]] : [[x1, z1a, z1b], [x0, z0a, z0b]];
  hexa(m, [
    [l[0], lo, l[1]], [r[0], lo, r[1]], [r[0], lo, r[2]], [l[0], lo, l[2]],
    [l[0], hi, l[1]], [r[0], hi, r[1]], [r[0], hi, r[2]], [l[0], hi, l[2]],
  ]);
}

// A vertical panel (fin) in the plane x = 0 from a bottom edge (y0, z0a..z0b) to a top edge.
function fin(m, t, y0, z0a, z0b, y1, z1a, z1b) {
  const h = t / 2;
  hexa(m, [
    [-h, y0, z0a], [h, y0, z0a], [h, y0, z0b], [-h, y0, z0b],
    [-h, y1, z1a], [h, y1, z1a], [h, y1, z1b], [-h, y1, z1b],
  ]);
}

// Rings of a surface of revolution about an axis ('x', 'y' or 'z') through centre point c:
// stations [along, radius, offset-up] joined by smooth quads, ends closed by the first and
// last stations (give them radius 0 for a point).
function lathe(m, axis, c, stations, segments = 24) {
  const point = (along, r, lift, k) => {
    const a = (k / segments) * Math.PI * 2;
    const u = Math.cos(a) * r;
    const v = Math.sin(a) * r;
    if (axis === 'z') return [[c[0] + u, c[1] + lift + v, c[2] + along], [Math.cos(a), Math.sin(a), 0]];
    if (axis === 'x') return [[c[0] + along, c[1] + lift + u, c[2] + v], [0, Math.cos(a), Math.sin(a)]];
    return [[c[0] + u, c[1] + along, c[2] + lift + v], [Math.cos(a), 0, Math.sin(a)]];
  };
  const base = m.p.length / 3;
  for (const [along, r, lift] of stations) {
    for (let k = 0; k <= segments; k++) {
      const [p, n] = point(along, r, lift, k);
      m.p.push(...p);
      m.n.push(...n);
    }
  }
  const row = segments + 1;
  // Each ring is wound so that its faces point outward whichever way the axis runs.
  const flip = axis === 'y';
  for (let s = 0; s + 1 < stations.length; s++) {
    for (let k = 0; k < segments; k++) {
      const a = base + s * row + k;
      const b = a + 1;
      const cc = a + row + 1;
      const d = a + row;
      if (flip) m.i.push(a, cc, b, a, d, cc);
      else m.i.push(a, b, cc, a, cc, d);
    }
  }
  // End caps, flat.
  for (const [s, dir] of [[0, -1], [stations.length - 1, 1]]) {
    const [along, r, lift] = stations[s];
    if (r <= 0) continue;
    const n = axis === 'z' ? [0, 0, dir] : axis === 'x' ? [dir, 0, 0] : [0, dir, 0];
    const centre = m.p.length / 3;
    const [cp] = point(along, 0, lift, 0);
    m.p.push(...cp);
    m.n.push(...n);
    for (let k = 0; k <= segments; k++) {
      const [p] = point(along, r, lift, k);
      m.p.push(...p);
      m.n.push(...n);
    }
    const outward = (dir > 0) !== flip;
    for (let k = 0; k < segments; k++) {
      if (outward) m.i.push(centre, centre + 1 + k, centre + 2 + k);
      else m.i.push(centre, centre + 2 + k, centre + 1 + k);
    }
  }
}

// A cylinder about an axis through c: radius r, from along0 to along1.
function cylinder(m, axis, c, r, along0, along1, segments = 20) {
  lathe(m, axis, c, [[along0, r, 0], [along1, r, 0]], segments);
}

// ---------------------------------------------------------------------------------------------
// The airframe, in the aircraft's coordinates.

// Wing leading edge z at span station |x| (swept back), m; the trailing edge is straight at 3.
function leadingEdge(x) {
  return -3.6 + 0.115 * (Math.abs(x) - 2);
}
const TRAILING_EDGE = 3.0;
const WING_TIP = 30;
const BODY_RADIUS = 2.4;
const BODY_Y = 1.0;

// Both wings as one mesh (the deliverables switch between two wing layers).
function wings(m) {
  for (const s of [-1, 1]) {
    panel(m, 0, 0.42, s * 1.5, leadingEdge(1.5), TRAILING_EDGE + 0.6, s * 12, leadingEdge(12), TRAILING_EDGE, 12);
    panel(m, 0, 0.3, s * 12, leadingEdge(12), TRAILING_EDGE, s * WING_TIP, leadingEdge(WING_TIP), TRAILING_EDGE);
  }
}

// Fuselage: nose, cabin and tail cone, with the cockpit glazing.
function fuselage(m) {
  const R = BODY_RADIUS;
  lathe(m, 'z', [0, BODY_Y, 0], [
    [-30.6, 0, -0.6], [-30.2, 0.7, -0.55], [-29.3, 1.35, -0.4], [-27.8, 1.95, -0.2], [-25.5, 2.3, -0.05],
    [-22, R, 0], [20, R, 0], [24, 1.9, 0.45], [28, 1.0, 1.1], [31, 0.35, 1.6], [31.3, 0, 1.65],
  ], 28);
}
function cockpit(m) {
  panel(m, BODY_Y + 1.5, 0.1, -0.9, -28.6, -27.6, 0.9, -28.6, -27.6);
}
function tail(m) {
  fin(m, 0.35, BODY_Y + 1.9, 21.5, 28.5, 9.5, 27.2, 30.4);
  for (const s of [-1, 1]) panel(m, BODY_Y + 1.2, 0.22, s * 0.8, 24.2, 29.6, s * 9.5, 28.0, 30.4);
}
// Both nacelles with pylons, about the engine layer's pivot height and station.
function nacelles(m, y, z) {
  for (const s of [-1, 1]) {
    lathe(m, 'z', [s * 10, y, 0], [[z - 3.0, 1.25, 0], [z - 2.6, 1.35, 0], [z + 1.2, 1.25, 0], [z + 2.0, 0.8, 0], [z + 2.6, 0, 0]], 22);
    box(m, [s * 10, y + 1.25, z + 1.6], [0.35, 0.9, 3.6]);
  }
}

// ---------------------------------------------------------------------------------------------
// Shapes by layer: each takes (mesh, world pivot p, row, aircraft data) and draws in the
// aircraft's coordinates; the layer's world pivot is subtracted afterwards. Keys are layer
// names; a layer without a row here keeps the schematic box, centred on its pivot.
const shape = {
  mainwing: (m) => wings(m),
  bodyPart: (m, p) => box(m, [p[0], p[1] + 0.2, p[2]], [3.2, 0.6, 5]),
  gearBay: (m, p) => box(m, [p[0], p[1] + 0.3, p[2]], [3.6, 0.3, 2.2]),
  level: (m, p) => box(m, p, [3, 0.06, 6]),
  doorFrame: (m, p) => box(m, [p[0], p[1] - 1.0, p[2]], [0.06, 2.1, 1.1]),
  door: (m, p) => box(m, [p[0], p[1] - 1.0, p[2]], [0.08, 1.95, 0.95]),
  // Spoilers: hinge at the front, panel aft to the trailing edge.
  spoilerPanel: (m, p, r) => box(m, [p[0], p[1], (p[2] + TRAILING_EDGE) / 2], [r.size[0], 0.07, TRAILING_EDGE - p[2]]),
  spoilerCover: (m, p) => box(m, [0, p[1] - 0.05, (p[2] + TRAILING_EDGE) / 2], [26, 0.04, TRAILING_EDGE - p[2]]),
  spoilerWell: (m, p, r) => box(m, [p[0], p[1] - 0.05, (p[2] + TRAILING_EDGE) / 2], [r.size[0], 0.04, TRAILING_EDGE - p[2]]),
  engine: (m, p) => nacelles(m, p[1], p[2]),
  // Reverser sleeve: the ring at the back of the nacelle that slides aft.
  reverser: (m, p) => lathe(m, 'z', p, [[-1.3, 1.26, 0], [-1.3, 1.38, 0], [0.3, 1.3, 0], [0.3, 1.18, 0]], 22),
  // Fan discs: the slow fan with its blades, the fast one a blurred disc.
  fanLow: (m, p) => {
    cylinder(m, 'z', p, 0.35, -0.25, 0.1, 14);
    for (let k = 0; k < 12; k++) {
      const a = (k / 12) * Math.PI * 2;
      const c = [p[0] + Math.cos(a) * 0.7, p[1] + Math.sin(a) * 0.7, p[2]];
      const b = part();
      box(b, [0, 0, 0], [0.9, 0.16, 0.05]);
      for (let v = 0; v < b.p.length; v += 3) {
        const x = b.p[v], y = b.p[v + 1];
        b.p[v] = c[0] + x * Math.cos(a) - y * Math.sin(a);
        b.p[v + 1] = c[1] + x * Math.sin(a) + y * Math.cos(a);
        b.p[v + 2] += c[2];
        const nx = b.n[v], ny = b.n[v + 1];
        b.n[v] = nx * Math.cos(a) - ny * Math.sin(a);
        b.n[v + 1] = nx * Math.sin(a) + ny * Math.cos(a);
      }
      const base = m.p.length / 3;
      m.p.push(...b.p);
      m.n.push(...b.n);
      m.i.push(...b.i.map((x) => x + base));
    }
  },
  fanHigh: (m, p) => cylinder(m, 'z', p, 1.15, -0.04, 0.04, 28),
  // Flaps: hinge at the trailing edge, panel aft of it.
  flap: (m, p, r) => box(m, [p[0], p[1] - 0.02, p[2] + r.size[2] * 0.55], [r.size[0], 0.14, r.size[2] * 1.1]),
  flapArm: (m, p) => {
    const b = part();
    hexa(b, [
      [p[0] - 0.15, p[1] - 0.35, p[2] - 1.6], [p[0] + 0.15, p[1] - 0.35, p[2] - 1.6], [p[0] + 0.12, p[1] - 0.45, p[2] + 1.4], [p[0] - 0.12, p[1] - 0.45, p[2] + 1.4],
      [p[0] - 0.15, p[1] + 0.2, p[2] - 1.6], [p[0] + 0.15, p[1] + 0.2, p[2] - 1.6], [p[0] + 0.12, p[1] + 0.2, p[2] + 1.4], [p[0] - 0.12, p[1] + 0.2, p[2] + 1.4],
    ]);
    append(m, b);
  },
  // Slats: hinge at the leading edge, panel ahead of it following the sweep.
  slat: (m, p, r) => {
    const half = r.size[0] / 2;
    const x0 = p[0] - half;
    const x1 = p[0] + half;
    panel(m, p[1] - 0.02, 0.16, x0, leadingEdge(x0) - 0.7, leadingEdge(x0), x1, leadingEdge(x1) - 0.7, leadingEdge(x1));
  },
  slatCover: (m, p) => {
    for (const s of [-1, 1]) panel(m, p[1] - 0.02, 0.12, s * 4, leadingEdge(4) - 0.3, leadingEdge(4), s * 22, leadingEdge(22) - 0.3, leadingEdge(22));
  },
  // Nose gear: the strut hangs from its top, the steering collar turns the axle and tyres.
  noseStrut: (m, p, r, a, rows) => {
    const drop = rows.Y_nosegear.pivot[1];
    cylinder(m, 'y', p, 0.13, drop - 0.1, 0, 12);
    box(m, [p[0], p[1] + drop * 0.55, p[2] + 0.45], [0.1, 0.1, 1.0]);
  },
  steering: (m, p) => {
    cylinder(m, 'y', p, 0.2, -0.15, 0.3, 12);
    box(m, [p[0], p[1] - 0.4, p[2]], [1.0, 0.12, 0.12]);
  },
  noseTyre: (m, p, r, a) => tyre(m, p, a.nose_tyre, 0.32),
  mainTyre: (m, p, r, a) => tyre(m, p, a.main_tyre, 0.42),
  // Gear doors: hinged along the top edge (fore and aft), hanging down.
  gearDoor: (m, p, r) => box(m, [p[0], p[1] - r.size[1] / 2, p[2]], [0.06, r.size[1], r.size[2]]),
  // Main gear: shaft from its top down to the bogie beam, the side stay, the beam along z.
  mainShaft: (m, p) => cylinder(m, 'y', p, 0.22, -1.55, 0, 14),
  sideStay: (m, p) => box(m, [p[0], p[1] - 0.45, p[2] - 0.3], [0.14, 0.9, 0.14]),
  bogie: (m, p) => box(m, p, [0.3, 0.3, 2.9]),
  wingStrut: (m, p) => box(m, [p[0], p[1] - 1.0, p[2]], [0.35, 2.0, 0.35]),
  lamp: (m, p) => box(m, p, [0.35, 0.22, 0.35]),
};

// A tyre about the x axis at p, with its hub.
function tyre(m, p, radius, width) {
  lathe(m, 'x', p, [[-width / 2, radius * 0.45, 0], [-width / 2, radius * 0.9, 0], [-width * 0.35, radius, 0], [width * 0.35, radius, 0], [width / 2, radius * 0.9, 0], [width / 2, radius * 0.45, 0]], 22);
}

// Appends mesh b to m.
function append(m, b) {
  const base = m.p.length / 3;
  m.p.push(...b.p);
  m.n.push(...b.n);
  m.i.push(...b.i.map((x) => x + base));
}

// Which shape and colour each layer gets: [shape, material].
const SHAPES = {
  mainwing01: ['mainwing', 'wing'], mainwing02: ['mainwing', 'wing_alt'],
  body03: ['bodyPart', 'body'], tire: ['gearBay', 'gear'], Level1: ['level', 'cabin'],
  '04_body03': ['doorFrame', 'trim'], Z_1door: ['door', 'body'],
  '04body03': ['doorFrame', 'trim'], Z_door01: ['door', 'body'],
  spoiler: ['spoilerCover', 'well'],
  '01_spoiler01': ['spoilerWell', 'well'], '02_spoiler01': ['spoilerWell', 'well'],
  '03_spoiler01': ['spoilerWell', 'well'], '04_spoiler01': ['spoilerWell', 'well'],
  X_spoiler01: ['spoilerPanel', 'surface'], X_spoiler02: ['spoilerPanel', 'surface'],
  X_spoiler03: ['spoilerPanel', 'surface'], X_spoiler04: ['spoilerPanel', 'surface'],
  engine_on: ['engine', 'engine'], engine_off: ['engine', 'engine_alt'],
  Z_revon01: ['reverser', 'trim'], Z_revon02: ['reverser', 'trim'],
  Z_e1low: ['fanLow', 'fan'], Z_e2low: ['fanLow', 'fan'],
  Z_e1high: ['fanHigh', 'fan_blur'], Z_e2high: ['fanHigh', 'fan_blur'],
  slat: ['slatCover', 'well'],
  Z_1slat: ['slat', 'surface'], Z_2slat: ['slat', 'surface'], Z_3slat: ['slat', 'surface'], Z_4slat: ['slat', 'surface'],
  nosegear: ['noseStrut', 'gear'], Y_nosegear: ['steering', 'gear'],
  tire001: ['noseTyre', 'tyre'], tire002: ['noseTyre', 'tyre'],
  Z_01t1Lshaft: ['mainShaft', 'gear'], Z_01t1Rshaft: ['mainShaft', 'gear'],
  Z_0102t1Lshaft: ['sideStay', 'gear'], Z_0102t1Rshaf: ['sideStay', 'gear'], Z_0102t1Rshaft: ['sideStay', 'gear'],
  X_02t1Lshaft: ['bogie', 'gear'], X_02t1Rshaft: ['bogie', 'gear'],
  Z_2wing01: ['wingStrut', 'gear'], Z_3wing01: ['wingStrut', 'gear'], Z_2wing: ['wingStrut', 'gear'], Z_4wing: ['wingStrut', 'gear'],
};
for (let k = 3; k <= 10; k++) SHAPES[`tire${String(k).padStart(3, '0')}`] = ['mainTyre', 'tyre'];
for (const n of ['X_flap0101', 'X_flap0201', 'X_flap0202', 'X_flap0301', 'X_flap0302', 'X_flap0401']) SHAPES[n] = ['flap', 'surface'];
for (const n of ['01', '02', '03', '0301', '04', '0401', '05', '06', '07', '08']) SHAPES[`X_flaparm_${n}`] = ['flapArm', 'wing_alt'];
for (const n of ['Z_1nose01', 'Z_2nose01', 'Z_3nose01', 'Z_4nose01', 'Z_1nose', 'Z_2nose', 'Z_3nose', 'Z_4nose',
  'Z_1main01', 'Z_2main01', 'Z_1wing01', 'Z_4wing01', 'Z_1wing', 'Z_3wing']) SHAPES[n] = ['gearDoor', 'body'];

// Lamp colours by layer name: anti-collision red, navigation red and green, the rest white.
const LAMP_COLOURS = { atlightu: 'lamp_red', atlightd: 'lamp_red', wglightl: 'lamp_red', wglightr: 'lamp_green' };

// Material colours: base (linear RGB) and emissive.
const MATERIALS = {
  body: [[0.86, 0.88, 0.9], [0, 0, 0]],
  trim: [[0.45, 0.5, 0.56], [0, 0, 0]],
  cabin: [[0.6, 0.45, 0.3], [0, 0, 0]],
  glazing: [[0.05, 0.08, 0.12], [0, 0, 0]],
  wing: [[0.7, 0.73, 0.77], [0, 0, 0]],
  wing_alt: [[0.62, 0.66, 0.7], [0, 0, 0]],
  surface: [[0.42, 0.6, 0.78], [0, 0, 0]],
  well: [[0.3, 0.33, 0.36], [0, 0, 0]],
  engine: [[0.55, 0.58, 0.62], [0, 0, 0]],
  engine_alt: [[0.5, 0.52, 0.55], [0, 0, 0]],
  fan: [[0.15, 0.16, 0.18], [0, 0, 0]],
  fan_blur: [[0.25, 0.27, 0.3], [0, 0, 0]],
  gear: [[0.32, 0.34, 0.37], [0, 0, 0]],
  tyre: [[0.05, 0.05, 0.05], [0, 0, 0]],
  tail: [[0.12, 0.27, 0.5], [0, 0, 0]],
  lamp_red: [[1, 0.2, 0.15], [1, 0.1, 0.05]],
  lamp_green: [[0.2, 1, 0.3], [0.05, 1, 0.15]],
  lamp: [[1, 0.97, 0.85], [1, 0.95, 0.7]],
  tug: [[0.95, 0.72, 0.1], [0, 0, 0]],
  bar: [[0.25, 0.25, 0.25], [0, 0, 0]],
};

// ---------------------------------------------------------------------------------------------
// glTF writing.

// A glTF material per colour name, made on first use.
function materials(doc) {
  const made = new Map();
  return (name) => {
    if (!made.has(name)) {
      const [base, emissive] = MATERIALS[name];
      made.set(name, doc.createMaterial(name).setBaseColorFactor([...base, 1]).setEmissiveFactor(emissive)
        .setMetallicFactor(0).setRoughnessFactor(0.7));
    }
    return made.get(name);
  };
}

// A glTF mesh from part m moved by -origin (into its node's frame), in material mat.
function meshOf(doc, buffer, name, m, origin, mat) {
  const p = new Float32Array(m.p.length);
  for (let v = 0; v < m.p.length; v += 3) for (let k = 0; k < 3; k++) p[v + k] = m.p[v + k] - origin[k];
  const prim = doc.createPrimitive()
    .setAttribute('POSITION', doc.createAccessor().setType('VEC3').setArray(p).setBuffer(buffer))
    .setAttribute('NORMAL', doc.createAccessor().setType('VEC3').setArray(new Float32Array(m.n)).setBuffer(buffer))
    .setIndices(doc.createAccessor().setType('SCALAR').setArray(new Uint16Array(m.i)).setBuffer(buffer))
    .setMaterial(mat);
  return doc.createMesh(name).addPrimitive(prim);
}

// A node for a part that no plug-in looks up (the airframe), holding mesh m in material mat.
function staticNode(doc, buffer, mat, name, m) {
  return doc.createNode(name).setMesh(meshOf(doc, buffer, name, m, [0, 0, 0], mat(name === 'fin' ? 'tail' : name === 'cockpit' ? 'glazing' : 'body')));
}

// The aircraft model of one deliverable as a glTF document.
export function aircraftDocument(deliverable, rows) {
  const a = AIRCRAFT[deliverable];
  const doc = new Document();
  const buffer = doc.createBuffer();
  const mat = materials(doc);
  const changes = pivotChanges(a);
  const mine = rows.filter((r) => r.who === 'B' || r.who === a.who).map((r) => ({
    ...r,
    parent: PARENT_CHANGES[r.name] || r.parent,
    pivot: changes[r.name] || r.pivot,
  }));
  const byName = Object.fromEntries(mine.map((r) => [r.name, r]));
  const height = -(MAIN_TYRE_Y - a.main_tyre);
  const aircraft = doc.createNode(deliverable).setTranslation([0, height, 0])
    .setExtras({ krta: { role: 'aircraft' } });
  doc.createScene(deliverable).addChild(aircraft);
  for (const [name, draw] of [['fuselage', fuselage], ['cockpit', cockpit], ['fin', tail]]) {
    const m = part();
    draw(m);
    aircraft.addChild(staticNode(doc, buffer, mat, name, m));
  }
  const nodes = new Map();
  const world = new Map();
  // Rows whose parent comes later (a beam under its shaft) wait for it.
  const pending = [...mine];
  while (pending.length) {
    const i = pending.findIndex((r) => !r.parent || nodes.has(r.parent));
    if (i < 0) throw new Error(`${deliverable}: a layer's parent is missing: ${pending.map((r) => r.name).join(', ')}`);
    const r = pending.splice(i, 1)[0];
    const parentWorld = r.parent ? world.get(r.parent) : [0, 0, 0];
    const w = r.pivot.map((v, k) => v + parentWorld[k]);
    world.set(r.name, w);
    const node = doc.createNode(r.name).setTranslation(r.pivot);
    if (r.level) node.setExtras({ krta: { level: r.level } });
    const m = part();
    let material;
    if (r.name.includes('light')) {
      shape.lamp(m, w);
      material = LAMP_COLOURS[r.name] || 'lamp';
    } else if (SHAPES[r.name]) {
      shape[SHAPES[r.name][0]](m, w, r, a, byName);
      material = SHAPES[r.name][1];
    } else {
      box(m, w, r.size);
      material = 'trim';
    }
    node.setMesh(meshOf(doc, buffer, r.name, m, w, mat(material)));
    (r.parent ? nodes.get(r.parent) : aircraft).addChild(node);
    nodes.set(r.name, node);
  }
  return doc;
}

// The tug "atl": its body "atl_all" (origin on the ground under its middle) and the tow bar
// "tbr_L", whose origin is its far end, at the aircraft's nose gear, reaching back along +z.
export function tugDocument() {
  const doc = new Document();
  const buffer = doc.createBuffer();
  const mat = materials(doc);
  const tug = doc.createNode('atl').setExtras({ krta: { role: 'tug' } });
  doc.createScene('atl').addChild(tug);
  const body = part();
  box(body, [0, 0.75, 0], [2.2, 0.9, 4.4]);
  box(body, [0, 1.55, 1.1], [1.9, 0.7, 1.4]);
  for (const sx of [-1, 1]) for (const sz of [-1.4, 1.4]) tyre(body, [sx * 0.95, 0.42, sz], 0.42, 0.35);
  tug.addChild(doc.createNode('atl_all').setMesh(meshOf(doc, buffer, 'atl_all', body, [0, 0, 0], mat('tug'))));
  const bar = part();
  cylinder(bar, 'z', [0, 0.45, 0], 0.07, 0.15, 3.5, 10);
  lathe(bar, 'x', [0, 0.45, 0], [[-0.25, 0.12, 0], [0.25, 0.12, 0]], 12);
  tug.addChild(doc.createNode('tbr_L').setMesh(meshOf(doc, buffer, 'tbr_L', bar, [0, 0, 0], mat('bar'))));
  return doc;
}

// Writes every built-in model into dir. Returns the files written.
export async function writeModels(dir = MODEL_DIR) {
  const rows = readSceneRows(fs.readFileSync(SCENE_SOURCE, 'utf8'));
  if (rows.length === 0) throw new Error(`no layer rows found in ${SCENE_SOURCE}`);
  const io = new NodeIO();
  fs.mkdirSync(dir, { recursive: true });
  const written = [];
  const docs = [['pellan', aircraftDocument('pellan', rows)], ['durro', aircraftDocument('durro', rows)], ['atl', tugDocument()]];
  for (const [name, doc] of docs) {
    const file = path.join(dir, `${name}.glb`);
    fs.writeFileSync(file, await io.writeBinary(doc));
    written.push(file);
  }
  return written;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  writeModels(process.argv[2] || MODEL_DIR).then((files) => {
    for (const f of files) console.log(`models: wrote ${path.relative(process.cwd(), f)} (${fs.statSync(f).size} bytes)`);
  }, (err) => {
    console.error(`models: ${err.message}`);
    process.exit(1);
  });
}
