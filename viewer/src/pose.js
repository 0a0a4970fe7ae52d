// World placement of the layer tree at a frame, composed as the host does:
// world = parent_world · translate(pivot + translation) · rotY(ry) · rotX(rx) · rotZ(rz),
// angles in degrees, y up.
import { Euler, Matrix4, Vector3 } from 'three';

const DEG = Math.PI / 180;

// The local transform of layer l at frame f, written into out.
export function localMatrix(run, l, f, out) {
  const s = run.stateAt(l.id, f);
  const p = l.pivot || [0, 0, 0];
  const e = new Euler(s.rotation[0] * DEG, s.rotation[1] * DEG, s.rotation[2] * DEG, 'YXZ');
  out.makeRotationFromEuler(e);
  out.setPosition(p[0] + s.translation[0], p[1] + s.translation[1], p[2] + s.translation[2]);
  return out;
}

// World matrices of every layer at frame f, indexed like run.layers (parents come first).
export function worldMatrices(run, f) {
  const out = new Array(run.layers.length);
  const local = new Matrix4();
  for (const l of run.layers) {
    const m = new Matrix4();
    localMatrix(run, l, f, local);
    const parent = l.parent ? run.byHandle.get(l.parent) : null;
    if (parent) m.multiplyMatrices(out[parent.index], local);
    else m.copy(local);
    out[l.index] = m;
  }
  return out;
}

// World position of one layer at frame f.
export function worldPosition(run, layerId, f) {
  const chain = [];
  for (let l = run.byId.get(layerId); l; l = l.parent ? run.byHandle.get(l.parent) : null) chain.push(l);
  const m = new Matrix4();
  const local = new Matrix4();
  for (let i = chain.length - 1; i >= 0; i--) m.multiply(localMatrix(run, chain[i], f, local));
  return new Vector3().setFromMatrixPosition(m);
}
