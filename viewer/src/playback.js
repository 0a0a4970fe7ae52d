// The 3-D playback: the scene's model (the meshes of each layer's glTF node, bound by node
// index) or, for a layer without one, a box (the size the scene gives, or a small marker),
// placed, shown, hidden and faded by the recorded states, with the host light drawn where it
// stands. The camera starts on the layers the run moves; hovering names a layer.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { GROUP_BY_ID } from './groups.js';
import { real } from './runmodel.js';

const DEG = Math.PI / 180;
// Schematic box of layers of other objects that the scene gives no size (m).
const FALLBACK_SIZES = { atl_all: [2.4, 1.6, 4.5], tbr_L: [0.15, 0.15, 3.5] };
// Layers whose box does not centre on their origin: the tow bar's origin is its far end, on the
// aircraft's nose gear, and the bar reaches back along its own +z to the tug's hook.
const BOX_ALONG_Z = new Set(['tbr_L']);
// Edge of the marker box of a model layer whose node has no mesh (m).
const MARKER_SIZE = 0.3;
// The halo of a switched-on lamp: its size on screen at full level, as a fraction of the view's
// height (it keeps that size at any distance, so a lamp is seen from as far as the camera is).
const GLOW_SCREEN_HEIGHT = 0.07;
// Where the camera prefers to look from for the parts of each group (a direction from the
// parts in the aircraft's frame: +y up, nose along -z): the gear from the side and below,
// lamps from ahead, where most of them shine. Other parts: from the side, behind and above.
// Fans from ahead, where their inlets face. A part well to one side of the centre line (a door,
// a wing's lamp) is looked at from its own side.
const VIEW_FROM = {
  nose_gear: [0.85, -0.45, -0.2],
  main_gear: [0.85, -0.45, 0.2],
  wheels: [0.9, -0.4, 0],
  lights: [0.45, 0.15, -0.88],
  engines: [0.4, 0.15, -0.9],
};
// How far off the centre line the viewed parts' middle must be for the camera to prefer their
// side (m).
const OWN_SIDE_M = 1;
const DEFAULT_VIEW_FROM = [0.66, 0.22, 0.72];
// Directions the camera may start from: azimuths every 30 degrees at these elevations, turned
// 15 degrees off the aircraft's axes (a view straight along them flattens what moves).
const VIEW_ELEVATIONS_DEG = [-40, -20, 0, 20, 40];
const VIEW_AZIMUTH_OFFSET_DEG = 15;
// How much the groups' preferred side counts against the part of the moving points seen.
const PREFERENCE_WEIGHT = 0.25;
// Points of the moving parts tried for visibility from each direction, at most, per frame.
const VIEW_SAMPLES = 48;

// The bytes of a model the page was given (window.__KRTA_MODELS__[file], base64), or null.
function modelBytes(file) {
  const b64 = file && (window.__KRTA_MODELS__ || {})[file];
  if (!b64) return null;
  const bin = atob(b64);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out.buffer;
}

// Every node object of a parsed glTF, by node index, and the meshes each one holds itself
// (not those of its child nodes).
async function meshesByNode(gltf) {
  const parser = gltf.parser;
  const count = (parser.json.nodes || []).length;
  const objects = await Promise.all(Array.from({ length: count }, (_, i) => parser.getDependency('node', i)));
  return objects.map((o) => {
    const own = [];
    if (o.isMesh) own.push(o);
    for (const c of o.children) {
      const a = parser.associations.get(c);
      if (c.isMesh && !(a && a.nodes !== undefined)) own.push(c);
    }
    return own;
  });
}

// The parsed models of the run's objects: object id -> meshes by node index. Objects whose
// model the page lacks or cannot parse are left out (their layers get boxes), with a note.
async function loadModels(run, notes) {
  const byObject = new Map();
  const parsed = new Map();
  for (const o of run.objects) {
    if (!o.model) continue;
    if (!parsed.has(o.model)) {
      const bytes = modelBytes(o.model);
      if (!bytes) {
        notes.push(`the model ${o.model} is not in the report: boxes stand in for its meshes`);
        parsed.set(o.model, null);
      } else {
        parsed.set(o.model, new GLTFLoader().parseAsync(bytes, '').then(meshesByNode).catch((err) => {
          notes.push(`the model ${o.model} could not be read (${err.message}): boxes stand in for its meshes`);
          return null;
        }));
      }
    }
    const meshes = await parsed.get(o.model);
    if (meshes) byObject.set(o.id, meshes);
  }
  return byObject;
}

// The rest rotation and scale beneath a layer (9 reals, column by column) as a fixed group.
function restGroup(rest) {
  const g = new THREE.Group();
  g.matrixAutoUpdate = false;
  if (rest) g.matrix.set(rest[0], rest[3], rest[6], 0, rest[1], rest[4], rest[7], 0, rest[2], rest[5], rest[8], 0, 0, 0, 0, 1);
  return g;
}

// Whether WebGL can be had in this browser.
export function webglAvailable() {
  try {
    const c = document.createElement('canvas');
    return !!(c.getContext('webgl2') || c.getContext('webgl'));
  } catch (e) {
    return false;
  }
}

// The ground (y = 0): a plane with 10 m squares and a darker line every 100 m. Drawn as a
// textured surface rather than lines, which software renderers clip badly.
function groundPlane(renderer) {
  const size = 4000;
  const cell = 100;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 512;
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#e4e9ed';
  ctx.fillRect(0, 0, 512, 512);
  ctx.strokeStyle = '#b7c0c7';
  ctx.lineWidth = 2;
  for (let i = 0; i < 10; i++) {
    const p = i * 51.2 + 1;
    ctx.beginPath(); ctx.moveTo(p, 0); ctx.lineTo(p, 512); ctx.moveTo(0, p); ctx.lineTo(512, p); ctx.stroke();
  }
  ctx.strokeStyle = '#8d99a3';
  ctx.lineWidth = 4;
  ctx.strokeRect(2, 2, 508, 508);
  const texture = new THREE.CanvasTexture(canvas);
  texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
  texture.repeat.set(size / cell, size / cell);
  texture.anisotropy = Math.min(4, renderer.capabilities.getMaxAnisotropy());
  texture.colorSpace = THREE.SRGBColorSpace;
  const plane = new THREE.Mesh(new THREE.PlaneGeometry(size, size),
    new THREE.MeshBasicMaterial({ map: texture, transparent: true, opacity: 0.6, depthWrite: false }));
  plane.rotation.x = -Math.PI / 2;
  plane.renderOrder = -1;
  plane.name = 'ground';
  return plane;
}

// A soft round spot (white in the middle, clear at the edge) for lamp halos.
function glowTexture() {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  const ctx = canvas.getContext('2d');
  const g = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
  g.addColorStop(0, 'rgba(255,255,255,1)');
  g.addColorStop(0.35, 'rgba(255,255,255,0.9)');
  g.addColorStop(0.7, 'rgba(255,255,255,0.4)');
  g.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 64, 64);
  const texture = new THREE.CanvasTexture(canvas);
  texture.colorSpace = THREE.SRGBColorSpace;
  return texture;
}

// The colour of a lamp's halo: the lamp's own when it has one (a red beacon), else a warm
// yellow, which shows on the light sky and ground as well as on the body.
function glowColour(material) {
  const c = material && material.color ? material.color.clone() : null;
  const hsl = c ? c.getHSL({}) : null;
  return hsl && hsl.s > 0.3 && hsl.l > 0.2 && hsl.l < 0.7 ? c : new THREE.Color('#ffb300');
}

// The eight corners of a box.
function cornersOf(box) {
  const out = [];
  for (const x of [box.min.x, box.max.x]) for (const y of [box.min.y, box.max.y]) for (const z of [box.min.z, box.max.z]) out.push(new THREE.Vector3(x, y, z));
  return out;
}

// A material for a layer's box: its group's colour, or a lamp's.
function boxMaterial(l) {
  const g = GROUP_BY_ID.get(l.group);
  const isLamp = l.group === 'lights';
  return new THREE.MeshLambertMaterial({
    color: isLamp ? '#fff3b0' : g ? g.colour : '#aaaaaa',
    emissive: isLamp ? '#ffcc00' : '#000000',
    emissiveIntensity: 0,
  });
}

// The model's meshes for a layer, each with a material of its own (so that each layer fades on
// its own), under the layer's rest rotation and scale; null when the layer has no model node.
function modelMeshesOf(l, models) {
  const meshes = models.get(l.owner);
  if (!meshes || !Number.isInteger(l.node) || l.node < 0 || l.node >= meshes.length) return null;
  const rest = restGroup(l.rest);
  const made = [];
  for (const m of meshes[l.node]) {
    const material = Array.isArray(m.material) ? m.material.map((x) => x.clone()) : m.material.clone();
    const mesh = new THREE.Mesh(m.geometry, material);
    mesh.name = `${l.id} mesh`;
    rest.add(mesh);
    made.push(mesh);
  }
  return { rest, made };
}

// Builds the playback into container. Returns { setFrame(f), node(id), mesh(id), meshes(id),
// light, render, loaded (a promise), highlight(id), layerAt(x, y), heightAboveGround(),
// dispose() }.
export function buildPlayback(container, run, options = {}) {
  const renderer = new THREE.WebGLRenderer({ antialias: options.antialias ?? true, preserveDrawingBuffer: options.preserveDrawingBuffer ?? true });
  renderer.setPixelRatio(options.pixelRatio ?? (window.devicePixelRatio || 1));
  container.style.position = 'relative';
  container.appendChild(renderer.domElement);
  const overlay = document.createElement('div');
  overlay.className = 'three-overlay';
  overlay.style.cssText = 'position:absolute;left:8px;bottom:6px;font:12px sans-serif;color:#223;background:rgba(255,255,255,.75);padding:2px 6px;border-radius:3px;pointer-events:none';
  const tip = document.createElement('div');
  tip.className = 'three-tip';
  tip.style.cssText = 'position:absolute;display:none;font:12px sans-serif;color:#fff;background:rgba(20,30,40,.85);padding:2px 6px;border-radius:3px;pointer-events:none;white-space:nowrap';
  const noseLabel = document.createElement('div');
  noseLabel.className = 'three-nose';
  noseLabel.textContent = 'nose';
  noseLabel.style.cssText = 'position:absolute;display:none;font:bold 12px sans-serif;color:#c2410c;pointer-events:none';
  container.append(overlay, tip, noseLabel);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color('#eef2f5');
  const camera = new THREE.PerspectiveCamera(45, 1, 0.1, 20000);
  camera.position.set(38, 24, 42);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.target.set(0, 0, -5);
  controls.update();

  // Light from all sides, so that the underside (gear bays, doors, lamps below the body) reads
  // as well as the top: sky and a lighter ground colour, the sun from above, a weaker fill
  // from below and a head light that shines along the camera's view.
  scene.add(new THREE.HemisphereLight('#ffffff', '#a9b4be', 1.5));
  const sun = new THREE.DirectionalLight('#ffffff', 1.2);
  sun.position.set(60, 120, 40);
  scene.add(sun);
  const fill = new THREE.DirectionalLight('#ffffff', 0.55);
  fill.position.set(-40, -90, -30);
  scene.add(fill);
  const head = new THREE.DirectionalLight('#ffffff', 0.6);
  head.position.set(0, 0, 1);
  head.target.position.set(0, 0, -1);
  camera.add(head, head.target);
  scene.add(camera);
  scene.add(groundPlane(renderer));
  const glowMap = glowTexture();

  const moved = new Set(run.columns.map((c) => c.layer));
  // One node per layer, in creation order (parents first).
  const nodes = new Map();
  const meshes = new Map();   // layer id -> { list, layer, lamp, authored }
  const root = new THREE.Group();
  scene.add(root);
  for (const l of run.layers) {
    const node = new THREE.Group();
    node.name = l.id;
    node.rotation.order = 'YXZ';
    const parent = l.parent ? nodes.get(run.byHandle.get(l.parent)?.id) : null;
    (parent || root).add(node);
    nodes.set(l.id, node);
  }

  // Draws what stands for each layer: the model's meshes when models holds them, else a box.
  function drawLayers(models) {
    for (const l of run.layers) {
      // Other objects' layers (the tug and its bar) only in runs that move them: elsewhere they
      // stand idle at the scene's origin, under the aircraft.
      if (run.aircraft && l.owner !== run.aircraft.id && !moved.has(l.id)) continue;
      const node = nodes.get(l.id);
      const fromModel = modelMeshesOf(l, models);
      const isLamp = l.group === 'lights';
      let list = [];
      if (fromModel && fromModel.made.length) {
        node.add(fromModel.rest);
        list = fromModel.made;
        if (isLamp) for (const m of list) if (m.material.emissive && m.material.emissive.getHex() === 0) m.material.emissive.set('#ffcc00');
      } else {
        const size = l.size || FALLBACK_SIZES[l.id] || (fromModel || Number.isInteger(l.node) ? [MARKER_SIZE, MARKER_SIZE, MARKER_SIZE] : null);
        if (!size) continue;
        const mesh = new THREE.Mesh(new THREE.BoxGeometry(size[0], size[1], size[2]), boxMaterial(l));
        mesh.name = `${l.id} box`;
        if (BOX_ALONG_Z.has(l.id)) mesh.position.set(0, 0, size[2] / 2);
        node.add(mesh);
        list = [mesh];
      }
      for (const m of list) m.userData.layer = l.id;
      const entry = { list, layer: l, lamp: isLamp, authored: real(l.level) || 0, glow: null };
      if (isLamp) {
        entry.glow = new THREE.Sprite(new THREE.SpriteMaterial({
          map: glowMap, color: glowColour(list[0].material), transparent: true, depthWrite: false, sizeAttenuation: false,
        }));
        entry.glow.name = `${l.id} glow`;
        entry.glow.visible = false;
        entry.glow.renderOrder = 2;
        node.add(entry.glow);
      }
      meshes.set(l.id, entry);
    }
    buildGhost();
  }

  // The compared run (options.ghost), drawn as a translucent second aircraft: a copy of the
  // drawn layer tree whose meshes share one see-through material, posed from that run's states.
  // With options.ghostLayers (a Set of layer ids), only the meshes of those layers and of what
  // they carry are drawn: where B stands with A, a ghost would only tint A.
  const ghostRun = options.ghost || null;
  const ghostLayers = options.ghostLayers || null;
  let ghost = null;   // { root, nodes: id -> node, meshes: id -> [mesh] }
  const ghostMaterial = new THREE.MeshBasicMaterial({ color: '#2563eb', transparent: true, opacity: 0.45, depthWrite: false });
  // Whether a layer's ghost meshes are drawn: it, or a layer that carries it, is one that parts.
  function ghostShows(l) {
    if (!ghostLayers) return true;
    for (let p = l; p; p = run.byHandle.get(p.parent)) if (ghostLayers.has(p.id)) return true;
    return false;
  }
  function buildGhost() {
    if (!ghostRun) return;
    if (ghost) scene.remove(ghost.root);
    const copy = root.clone(true);
    const twin = new Map();
    const pair = (a, b) => {
      twin.set(a, b);
      a.children.forEach((child, i) => pair(child, b.children[i]));
    };
    pair(root, copy);
    ghost = { root: copy, nodes: new Map(), meshes: new Map() };
    for (const [id, node] of nodes) ghost.nodes.set(id, twin.get(node));
    for (const [id, m] of meshes) ghost.meshes.set(id, m.list.map((mesh) => twin.get(mesh)).filter(Boolean));
    copy.traverse((o) => {
      if (o.isMesh) {
        o.material = ghostMaterial;
        o.renderOrder = 3;
      }
      if (o.isSprite || o.type === 'ArrowHelper') o.visible = false;
    });
    copy.name = 'ghost';
    scene.add(copy);
  }

  // Places the ghost's nodes and meshes as the compared run records frame f (its last frame
  // past its end).
  function poseGhost(f) {
    if (!ghost) return;
    const g = Math.min(f, ghostRun.count - 1);
    for (const l of run.layers) {
      const node = ghost.nodes.get(l.id);
      if (!node) continue;
      const s = ghostRun.stateAt(l.id, g);
      const p = l.pivot || [0, 0, 0];
      node.position.set(p[0] + s.translation[0], p[1] + s.translation[1], p[2] + s.translation[2]);
      node.rotation.set(s.rotation[0] * DEG, s.rotation[1] * DEG, s.rotation[2] * DEG, 'YXZ');
      const shows = ghostShows(l) && s.visible !== 0 && s.transparency < 255;
      for (const mesh of ghost.meshes.get(l.id) || []) mesh.visible = shows;
    }
  }

  // Takes the middle and size of each lamp's meshes, in its layer's own frame (so that its halo
  // moves with the layer).
  function placeGlows() {
    scene.updateMatrixWorld(true);
    for (const [id, m] of meshes) {
      if (!m.glow) continue;
      const box = new THREE.Box3();
      for (const mesh of m.list) box.expandByObject(mesh);
      if (box.isEmpty()) continue;
      m.glowCentre = nodes.get(id).worldToLocal(box.getCenter(new THREE.Vector3()));
      m.glowRadius = box.getSize(new THREE.Vector3()).length() / 2;
      m.glow.position.copy(m.glowCentre);
    }
  }

  // Puts each lit lamp's halo just in front of the lamp as the camera sees it, so that the
  // lamp's own mesh does not hide the halo's middle while the body still hides a lamp behind it.
  function faceGlows() {
    const eye = camera.getWorldPosition(new THREE.Vector3());
    for (const [id, m] of meshes) {
      if (!m.glow || !m.glow.visible || !m.glowCentre) continue;
      const node = nodes.get(id);
      const centre = node.localToWorld(m.glowCentre.clone());
      const toEye = eye.clone().sub(centre);
      const d = toEye.length();
      if (d > 1e-6) centre.addScaledVector(toEye, Math.min(m.glowRadius * 1.1, d * 0.5) / d);
      m.glow.position.copy(node.worldToLocal(centre));
    }
  }

  // The highest level each lamp reaches, for its glow; the lamps the run shows and hides (or
  // fades) without a level, which are lit whenever shown.
  const peak = new Map();
  for (const c of run.columns) if (c.key === 'lv') peak.set(c.layer, c.data.reduce((a, v) => Math.max(a, v), 0));
  const switchedByShowing = new Set(run.columns.filter((c) => c.key === 'vis' || c.key === 'tr').map((c) => c.layer));

  // Each host light that the run sets: a marker where it stands, a wire sphere of its range
  // and a point light.
  const hostLights = run.lights.map((l) => {
    const group = new THREE.Group();
    group.name = `light ${l.index}`;
    group.visible = false;
    const range = new THREE.Mesh(new THREE.SphereGeometry(1, 24, 16),
      new THREE.MeshBasicMaterial({ color: '#ff8800', wireframe: true, transparent: true, opacity: 0.35 }));
    const point = new THREE.PointLight('#ffaa33', 40, 10, 2);
    group.add(new THREE.Mesh(new THREE.SphereGeometry(0.35, 16, 12), new THREE.MeshBasicMaterial({ color: '#ff5500' })), range, point);
    scene.add(group);
    return { index: l.index, group, range, point };
  });

  let follow = true;
  const followed = run.aircraft ? nodes.get(run.aircraft.id) : null;
  const lastFollow = new THREE.Vector3();
  let frame = 0;
  let highlighted = null;
  let highlightBox = null;
  let height = null;
  // The nose: an arrow ahead of the aircraft along its -z, placed once the meshes are drawn.
  const noseArrow = new THREE.ArrowHelper(new THREE.Vector3(0, 0, -1), new THREE.Vector3(), 6, '#ea580c', 1.6, 0.9);
  noseArrow.name = 'nose';
  noseArrow.visible = false;
  if (followed) followed.add(noseArrow);

  function resize() {
    const w = container.clientWidth || 600;
    const h = container.clientHeight || 400;
    renderer.setSize(w, h, false);
    renderer.domElement.style.width = '100%';
    renderer.domElement.style.height = '100%';
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    render();
  }

  // Places the nose label over the arrow's tip.
  function placeNoseLabel() {
    if (!noseArrow.visible) return;
    const tipAt = new THREE.Vector3(0, 0, 0);
    noseArrow.cone.getWorldPosition(tipAt);
    const p = tipAt.project(camera);
    const w = container.clientWidth || 600;
    const h = container.clientHeight || 400;
    const shown = p.z < 1 && Math.abs(p.x) < 1 && Math.abs(p.y) < 1;
    noseLabel.style.display = shown ? 'block' : 'none';
    noseLabel.style.left = `${((p.x + 1) / 2) * w + 6}px`;
    noseLabel.style.top = `${((1 - p.y) / 2) * h - 8}px`;
  }

  function render() {
    if (highlightBox) highlightBox.update();
    faceGlows();
    renderer.render(scene, camera);
    placeNoseLabel();
  }

  // The lowest world height of a mesh's vertices (m). A mesh that is not tilted (its world
  // matrix turns no local x or z into height) has it at its box's floor; a tilted one (a rolling
  // tyre, a pitched body) is measured vertex by vertex, since its box's corners dip below it.
  function lowestPointOf(mesh) {
    const m = mesh.matrixWorld.elements;
    if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
    if (Math.abs(m[1]) < 1e-9 && Math.abs(m[9]) < 1e-9) {
      const b = mesh.geometry.boundingBox;
      return m[13] + Math.min(m[5] * b.min.y, m[5] * b.max.y);
    }
    const p = mesh.geometry.attributes.position;
    let low = Infinity;
    for (let i = 0; i < p.count; i++) low = Math.min(low, m[1] * p.getX(i) + m[5] * p.getY(i) + m[9] * p.getZ(i) + m[13]);
    return low;
  }

  // Lowest point of the aircraft's shown meshes above the ground (y = 0), m; null without one.
  function measureHeight() {
    if (!followed) return null;
    let low = Infinity;
    for (const [, m] of meshes) {
      if (m.layer.owner !== run.aircraft.id) continue;
      for (const mesh of m.list) {
        if (!mesh.visible) continue;
        low = Math.min(low, lowestPointOf(mesh));
      }
    }
    return Number.isFinite(low) ? low : null;
  }

  // Places every node, mesh, lamp halo and host light as frame f records.
  function poseFrame(f) {
    for (const l of run.layers) {
      const node = nodes.get(l.id);
      const s = run.stateAt(l.id, f);
      const p = l.pivot || [0, 0, 0];
      node.position.set(p[0] + s.translation[0], p[1] + s.translation[1], p[2] + s.translation[2]);
      node.rotation.set(s.rotation[0] * DEG, s.rotation[1] * DEG, s.rotation[2] * DEG, 'YXZ');
      const m = meshes.get(l.id);
      if (!m) continue;
      const opacity = 1 - Math.min(255, Math.max(0, s.transparency)) / 255;
      const top = Math.max(m.authored, peak.get(l.id) || 0);
      for (const mesh of m.list) {
        mesh.visible = s.visible !== 0;
        for (const mat of Array.isArray(mesh.material) ? mesh.material : [mesh.material]) {
          mat.transparent = opacity < 1;
          mat.opacity = opacity;
          mat.depthWrite = opacity >= 1;
          if (m.lamp) mat.emissiveIntensity = top > 0 ? Math.max(0, s.level) / top * 2 : 0;
        }
      }
      if (m.glow) {
        // How lit the lamp is, 0 to 1: its level against the highest it reaches, or shown at all.
        const lit = top > 0 ? Math.min(1, Math.max(0, s.level) / top) : (switchedByShowing.has(l.id) ? 1 : 0);
        const strength = s.visible !== 0 ? lit * opacity : 0;
        m.glow.visible = strength > 0.02;
        m.glow.material.opacity = Math.min(1, 0.6 + 0.4 * strength);
        m.glow.scale.setScalar(GLOW_SCREEN_HEIGHT * (0.6 + 0.4 * strength) * 2 * Math.tan((camera.fov * DEG) / 2));
      }
    }
    for (const h of hostLights) {
      const ls = run.lightAt(h.index, f);
      h.group.visible = !!(ls && ls.present);
      if (!h.group.visible) continue;
      h.group.position.set(real(ls.position[0]), real(ls.position[1]), real(ls.position[2]));
      const range = Math.max(0.01, real(ls.range));
      h.range.scale.setScalar(range);
      h.point.distance = range * 2;
    }
    poseGhost(f);
    scene.updateMatrixWorld(true);
  }

  // What the ground readout says: how far the lowest point of the aircraft's drawn meshes is
  // above the ground plane (y = 0), or how far below it when the run leaves it there.
  function heightText(h) {
    if (h === null) return '';
    const v = Math.abs(h) < 0.005 ? 0 : h;
    if (v >= 0) return `lowest point of the aircraft: ${v.toFixed(2)} m above the ground (the plane y = 0)`;
    return `lowest point of the aircraft: ${(-v).toFixed(2)} m below the ground (the plane y = 0): the run does not lift the aircraft as its parts move`;
  }

  // Places every node and mesh as frame f records, and the camera with the aircraft it follows.
  function setFrame(f) {
    frame = f;
    poseFrame(f);
    height = measureHeight();
    overlay.textContent = heightText(height);
    if (follow && followed) {
      const p = new THREE.Vector3().setFromMatrixPosition(followed.matrixWorld);
      const d = p.clone().sub(lastFollow);
      camera.position.add(d);
      controls.target.add(d);
      lastFollow.copy(p);
      controls.update();
    }
    render();
  }

  // World bounds of the meshes of the given layers and of everything they carry.
  function boundsOf(ids) {
    const box = new THREE.Box3();
    for (const id of ids) {
      const node = nodes.get(id);
      if (node && meshes.size) box.expandByObject(node);
    }
    return box;
  }

  // The layers the camera is meant to show: those the run moves that are drawn, the parts on
  // the aircraft before the aircraft itself and what carries it (a path run's steering and
  // tyres, not the whole aircraft it drives); the whole aircraft when the run moves none.
  function viewedLayers() {
    const ids = [...moved].filter((id) => meshes.has(id) || nodes.get(id)?.children.length);
    const parts = ids.filter((id) => run.byId.get(id)?.group !== 'movement');
    if (parts.length) return parts;
    return ids.length || !run.aircraft ? ids : [run.aircraft.id];
  }

  // The meshes shown of a layer and of everything it carries.
  function shownMeshesUnder(id) {
    const out = [];
    nodes.get(id)?.traverse((o) => { if (o.isMesh && o.userData.layer && o.visible && o.parent?.visible !== false) out.push(o); });
    return out;
  }

  // Points to try for whether a layer is in view: the middle of each of its shown meshes'
  // boxes and those boxes' corners drawn a quarter of the way in. [{ id, point }]
  function samplePoints(id, corners = true) {
    const out = [];
    for (const mesh of shownMeshesUnder(id)) {
      const box = new THREE.Box3().expandByObject(mesh);
      if (box.isEmpty()) continue;
      const centre = box.getCenter(new THREE.Vector3());
      out.push({ id, point: centre });
      if (corners) for (const c of cornersOf(box)) out.push({ id, point: c.lerp(centre, 0.25) });
    }
    return out;
  }

  // Whether a point can be seen from eye: the first mesh along the way is one of the moving
  // parts (they do not hide one another) or lies beyond the point.
  const sightRay = new THREE.Raycaster();
  function seen(eye, point, pickable, movers) {
    const dir = point.clone().sub(eye);
    const dist = dir.length();
    if (dist < 1e-6) return true;
    sightRay.set(eye, dir.divideScalar(dist));
    sightRay.far = dist;
    const hit = sightRay.intersectObjects(pickable, false)[0];
    return !hit || hit.distance >= dist - 0.05 || movers.has(hit.object.userData.layer);
  }

  function pickableMeshes() {
    const out = [];
    for (const [, m] of meshes) for (const mesh of m.list) if (mesh.visible) out.push(mesh);
    return out;
  }

  // The layers among ids and every layer they carry.
  function withCarried(ids) {
    const out = new Set();
    for (const id of ids) nodes.get(id)?.traverse((o) => { if (o.userData.layer) out.add(o.userData.layer); else if (nodes.get(o.name) === o) out.add(o.name); });
    return out;
  }

  // The layers that do not hide the viewed ones: those among them the run turns or slides, with
  // what they carry (they do not hide one another). Parts it only shows, hides or fades (a belly
  // panel, a door frame) hide what is behind them when drawn; a run that poses none of the
  // viewed layers (lamps) lets them all through.
  const posed = new Set(run.columns.filter((c) => /^[tr][xyz]$/.test(c.key)).map((c) => c.layer));
  function moverLayers(ids) {
    const turned = ids.filter((id) => posed.has(id));
    return withCarried(turned.length ? turned : ids);
  }

  // Where the camera's frame is anchored now: the followed aircraft's origin (the camera moves
  // with it), else the world's.
  function anchorNow() {
    return follow && followed ? new THREE.Vector3().setFromMatrixPosition(followed.matrixWorld) : new THREE.Vector3();
  }

  // The direction the camera prefers for the viewed layers, in world axes now: their groups'
  // sides, each group counted once (a run's fifteen lamps do not outweigh its spoilers), turned
  // to the viewed parts' own side of the aircraft when their middle (centre, in world axes) lies
  // well off its centre line.
  function preferredDirection(ids, centre) {
    const sum = new THREE.Vector3();
    const groups = new Set(ids.map((id) => run.byId.get(id)?.group));
    for (const g of groups) sum.add(new THREE.Vector3(...(VIEW_FROM[g] || DEFAULT_VIEW_FROM)).normalize());
    if (sum.lengthSq() < 1e-6) sum.set(...DEFAULT_VIEW_FROM);
    if (followed) {
      const side = followed.worldToLocal(centre.clone()).x;
      if (Math.abs(side) > OWN_SIDE_M && Math.sign(side) !== Math.sign(sum.x)) sum.x = -sum.x;
      sum.applyQuaternion(followed.getWorldQuaternion(new THREE.Quaternion()));
    }
    return sum.normalize();
  }

  // Starts the camera where the layers the run moves are in view and not hidden by the body:
  // of directions all round (above and below the parts, never from under the ground), the one
  // from which most of their points are seen at the start, middle and end of the run (each
  // tried against the run's pose at that moment), the group's preferred side breaking near
  // ties; at a distance that takes in all of them. When the camera follows the aircraft, the
  // parts are framed where they stand on it, not along the way it travels. Lamps are framed
  // with most of the aircraft round them (their halos keep their size on the screen).
  function frameMoved() {
    const ids = viewedLayers();
    if (!ids.length) return;
    const n = run.count || 1;
    const frames = [...new Set([0, Math.floor((n - 1) / 2), n - 1])];
    // The parts' bounds over the moments, each taken relative to where the camera's frame is
    // anchored then.
    const box = new THREE.Box3();
    const anchors = frames.map((f) => {
      poseFrame(f);
      const at = anchorNow();
      for (const id of ids) box.union(new THREE.Box3().setFromObject(nodes.get(id)).translate(at.clone().negate()));
      return at;
    });
    poseFrame(frame);
    if (box.isEmpty()) return;
    const now = anchorNow();
    // The boxes of the meshes drawn now: the camera never starts inside one.
    const solids = pickableMeshes().map((mesh) => new THREE.Box3().expandByObject(mesh));
    const centre = box.getCenter(new THREE.Vector3()).add(now);
    const lampsOnly = ids.every((id) => run.byId.get(id)?.group === 'lights');
    const whole = followed ? new THREE.Box3().setFromObject(followed).getSize(new THREE.Vector3()).length() / 2 : 0;
    const radius = Math.max(2, (lampsOnly ? 0.45 : 0.3) * whole, box.getSize(new THREE.Vector3()).length() / 2);
    const distance = radius / Math.sin((camera.fov * DEG) / 2) * 0.8;
    const preferred = preferredDirection(ids, centre);
    // The directions tried, each backed off along itself until the eye is outside every mesh's
    // box; those under the ground at some moment or still in the body are left out.
    const tries = [];
    const heading = followed ? new THREE.Euler().setFromQuaternion(followed.getWorldQuaternion(new THREE.Quaternion()), 'YXZ').y : 0;
    for (const elevation of VIEW_ELEVATIONS_DEG) {
      for (let azimuth = VIEW_AZIMUTH_OFFSET_DEG; azimuth < 360; azimuth += 30) {
        const e = elevation * DEG;
        const a = azimuth * DEG + heading;
        const dir = new THREE.Vector3(Math.cos(e) * Math.sin(a), Math.sin(e), Math.cos(e) * Math.cos(a));
        let away = distance;
        const eye = centre.clone().addScaledVector(dir, away);
        for (let k = 0; k < 12 && solids.some((b) => b.containsPoint(eye)); k++) {
          away *= 1.25;
          eye.copy(centre).addScaledVector(dir, away);
        }
        if (solids.some((b) => b.containsPoint(eye))) continue;
        const offset = eye.clone().sub(now);
        if (anchors.some((at) => at.y + offset.y < 0.5)) continue;
        tries.push({ dir, away, offset, seen: new Map(), tried: new Map() });
      }
    }
    // Each group's points are counted apart, and each group weighs the same (a run's fifteen
    // lamps do not choose the view of its spoilers).
    const movers = moverLayers(ids);
    const groupOf = (id) => run.byId.get(id)?.group;
    const add = (map, key) => map.set(key, (map.get(key) || 0) + 1);
    for (const [k, f] of frames.entries()) {
      poseFrame(f);
      let points = ids.flatMap((id) => samplePoints(id));
      if (points.length > VIEW_SAMPLES) points = points.filter((_, i) => i % Math.ceil(points.length / VIEW_SAMPLES) === 0);
      const pickable = pickableMeshes();
      for (const t of tries) {
        const eye = anchors[k].clone().add(t.offset);
        for (const { id, point } of points) {
          add(t.tried, groupOf(id));
          if (seen(eye, point, pickable, movers)) add(t.seen, groupOf(id));
        }
      }
    }
    poseFrame(frame);
    let best = { score: -Infinity, dir: preferred, away: distance };
    for (const t of tries) {
      const parts = [...t.tried].map(([g, n]) => (t.seen.get(g) || 0) / n);
      const seenPart = parts.length ? parts.reduce((a, v) => a + v, 0) / parts.length : 0;
      const score = seenPart + PREFERENCE_WEIGHT * t.dir.dot(preferred) - 0.02 * (t.away / distance - 1);
      if (score > best.score) best = { score, dir: t.dir, away: t.away };
    }
    controls.target.copy(centre);
    camera.position.copy(centre).addScaledVector(best.dir, best.away);
    camera.near = Math.max(0.05, best.away / 500);
    camera.updateProjectionMatrix();
    controls.update();
    camera.updateMatrixWorld(true);
    if (followed) lastFollow.setFromMatrixPosition(followed.matrixWorld);
  }

  // Where a layer stands on the screen now: the box of its shown meshes' corners in client
  // pixels, the canvas's box, and the part of its points seen from the camera (not hidden by
  // parts the run does not move); null when nothing of it is shown.
  function inView(id) {
    scene.updateMatrixWorld(true);
    camera.updateMatrixWorld(true);
    const list = shownMeshesUnder(id);
    if (!list.length) return null;
    const rect = renderer.domElement.getBoundingClientRect();
    const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (const mesh of list) {
      for (const c of cornersOf(new THREE.Box3().expandByObject(mesh))) {
        const p = c.project(camera);
        const x = rect.left + ((p.x + 1) / 2) * rect.width;
        const y = rect.top + ((1 - p.y) / 2) * rect.height;
        box.left = Math.min(box.left, x); box.right = Math.max(box.right, x);
        box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y);
      }
    }
    const points = samplePoints(id);
    const pickable = pickableMeshes();
    const movers = moverLayers(viewedLayers());
    const eye = camera.getWorldPosition(new THREE.Vector3());
    const seenPart = points.length ? points.filter(({ point }) => seen(eye, point, pickable, movers)).length / points.length : 0;
    return { box, canvas: { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom }, seen: seenPart };
  }

  // A lamp's halo now: whether it is lit, its size on screen (px) and its middle in client
  // pixels; null for a layer without one.
  function glowOf(id) {
    const m = meshes.get(id);
    if (!m || !m.glow) return null;
    scene.updateMatrixWorld(true);
    const rect = renderer.domElement.getBoundingClientRect();
    const p = m.glow.getWorldPosition(new THREE.Vector3()).project(camera);
    const shown = m.glow.visible && shownMeshesUnder(id).length > 0;
    const sizePx = (m.glow.scale.y / (2 * Math.tan((camera.fov * DEG) / 2))) * rect.height;
    return { shown, sizePx, at: [rect.left + ((p.x + 1) / 2) * rect.width, rect.top + ((1 - p.y) / 2) * rect.height] };
  }

  // Puts the nose arrow just ahead of the aircraft's foremost point, at mid height.
  function placeNose() {
    if (!followed) return;
    // Bounds in the aircraft's own frame.
    const inverse = new THREE.Matrix4().copy(followed.matrixWorld).invert();
    const box = new THREE.Box3();
    const one = new THREE.Box3();
    for (const [, m] of meshes) {
      if (m.layer.owner !== run.aircraft.id) continue;
      for (const mesh of m.list) {
        if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
        one.copy(mesh.geometry.boundingBox).applyMatrix4(new THREE.Matrix4().multiplyMatrices(inverse, mesh.matrixWorld));
        box.union(one);
      }
    }
    if (box.isEmpty()) return;
    const length = Math.max(2, (box.max.z - box.min.z) * 0.12);
    noseArrow.position.set((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, box.min.z - 0.5);
    noseArrow.setLength(length, length * 0.3, length * 0.16);
    noseArrow.visible = true;
  }

  // Names the layer under the pointer.
  const raycaster = new THREE.Raycaster();
  function layerAt(clientX, clientY) {
    const rect = renderer.domElement.getBoundingClientRect();
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(ndc, camera);
    const pickable = [];
    for (const [, m] of meshes) for (const mesh of m.list) if (mesh.visible) pickable.push(mesh);
    const hit = raycaster.intersectObjects(pickable, false).find((h) => h.object.userData.layer);
    return hit ? hit.object.userData.layer : null;
  }
  let pending = null;
  renderer.domElement.addEventListener('pointermove', (e) => {
    pending = e;
    requestAnimationFrame(() => {
      if (!pending) return;
      const ev = pending;
      pending = null;
      const id = layerAt(ev.clientX, ev.clientY);
      if (!id) { tip.style.display = 'none'; return; }
      const rect = container.getBoundingClientRect();
      const l = run.byId.get(id);
      tip.textContent = l && l.name !== id ? `${l.name} (${id})` : id;
      tip.style.left = `${ev.clientX - rect.left + 12}px`;
      tip.style.top = `${ev.clientY - rect.top + 12}px`;
      tip.style.display = 'block';
    });
  });
  renderer.domElement.addEventListener('pointerleave', () => { pending = null; tip.style.display = 'none'; });

  // Client pixel position of the centre of a layer's shown meshes, or null.
  function screenPoint(id) {
    const m = meshes.get(id);
    if (!m) return null;
    const box = new THREE.Box3();
    for (const mesh of m.list) if (mesh.visible) box.expandByObject(mesh);
    if (box.isEmpty()) return null;
    const p = box.getCenter(new THREE.Vector3()).project(camera);
    const rect = renderer.domElement.getBoundingClientRect();
    return [rect.left + ((p.x + 1) / 2) * rect.width, rect.top + ((1 - p.y) / 2) * rect.height];
  }

  // Outlines one layer (and what it carries); null clears the outline.
  function highlight(id) {
    if (highlightBox) {
      scene.remove(highlightBox);
      highlightBox.geometry.dispose();
      highlightBox = null;
    }
    highlighted = id && nodes.has(id) ? id : null;
    if (highlighted) {
      highlightBox = new THREE.BoxHelper(nodes.get(highlighted), '#e11d48');
      highlightBox.name = 'highlight';
      scene.add(highlightBox);
    }
    render();
  }

  controls.addEventListener('change', render);
  const observer = new ResizeObserver(resize);
  observer.observe(container);
  const notes = [];
  drawLayers(new Map());
  resize();
  setFrame(0);

  // The models come in asynchronously; their layers' boxes wait for them.
  const loaded = (run.objects.some((o) => o.model) ? loadModels(run, notes) : Promise.resolve(new Map())).then((models) => {
    if (models.size) {
      for (const [, m] of meshes) for (const mesh of m.list) (mesh.parent && mesh.parent.matrixAutoUpdate === false ? mesh.parent : mesh).removeFromParent();
      meshes.clear();
      drawLayers(models);
    }
    setFrame(frame);
    placeGlows();
    placeNose();
    frameMoved();
    setFrame(frame);
    return notes;
  });

  return {
    setFrame,
    setFollow(v) { follow = v; if (v && followed) lastFollow.setFromMatrixPosition(followed.matrixWorld); },
    node: (id) => nodes.get(id),
    // The compared run's node of a layer, as the ghost draws it; null without a ghost.
    ghostNode: (id) => (ghost ? ghost.nodes.get(id) || null : null),
    ghostMeshes: (id) => (ghost ? ghost.meshes.get(id) || [] : []),
    mesh: (id) => (meshes.get(id) || { list: [] }).list[0],
    meshes: (id) => (meshes.get(id) || { list: [] }).list,
    lights: hostLights,
    render,
    loaded,
    notes,
    highlight,
    layerAt,
    screenPoint,
    inView,
    glowOf,
    get highlighted() { return highlighted; },
    heightAboveGround: () => height,
    camera,
    controls,
    get frame() { return frame; },
    // Draws with this many pixels per CSS pixel from now on (fewer: a cheaper picture).
    setPixelRatio(ratio) {
      renderer.setPixelRatio(ratio);
      resize();
    },
    // Takes the view out of its container and gives its graphics memory back.
    dispose() {
      observer.disconnect();
      controls.dispose();
      renderer.dispose();
      renderer.forceContextLoss();
      renderer.domElement.remove();
      overlay.remove();
      tip.remove();
      noseLabel.remove();
    },
  };
}

// Outlines in the playback the layer of the legend entry under the pointer in each chart.
export function bindLegendHighlight(charts, playback) {
  for (const c of charts) {
    const rows = c.u.root.querySelectorAll('.u-legend tr.u-series');
    rows.forEach((row, k) => {
      if (k === 0) return;  // the time axis
      const col = c.columns[k - 1];
      if (!col) return;
      row.addEventListener('mouseenter', () => playback.highlight(col.layer));
      row.addEventListener('mouseleave', () => playback.highlight(null));
    });
  }
}

// The scene's coverage of the names the plug-in looks up (summary.coverage) as lines of text;
// none when the summary carries no coverage.
export function coverageLines(summary) {
  const c = summary.coverage;
  if (!c) return [];
  const lines = [];
  if (c.missing.length) lines.push(`missing from the scene (the plug-in looks them up): ${c.missing.join(', ')}`);
  for (const m of c.near_misses) lines.push(`near miss: the scene's "${m.in_model}" for "${m.looked_up}"`);
  if (c.duplicates.length) lines.push(`held twice or more: ${c.duplicates.join(', ')}`);
  if (c.untouched.length) lines.push(`layers the plug-in does not look up: ${c.untouched.join(', ')}`);
  if (!c.missing.length && !c.near_misses.length) lines.unshift('the scene holds every layer the plug-in looks up');
  return lines;
}
