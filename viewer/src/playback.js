// The 3-D playback: the scene's model (the meshes of each layer's glTF node, bound by node
// index) or, for a layer without one, a box (the size the scene gives, or a small marker),
// placed, shown, hidden and faded by the recorded states, with the host light drawn where it
// stands. The camera starts on the layers the run moves; hovering names a layer.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { GROUP_BY_ID } from './groups.js';
import { real } from './data.js';

const DEG = Math.PI / 180;
// Schematic box of layers of other objects that the scene gives no size (m).
const FALLBACK_SIZES = { atl_all: [2.4, 1.6, 4.5], tbr_L: [0.15, 0.15, 3.5] };
// Layers whose box does not centre on their origin: the tow bar's origin is its far end, on the
// aircraft's nose gear, and the bar reaches back along its own +z to the tug's hook.
const BOX_ALONG_Z = new Set(['tbr_L']);
// Edge of the marker box of a model layer whose node has no mesh (m).
const MARKER_SIZE = 0.3;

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

  scene.add(new THREE.HemisphereLight('#ffffff', '#667788', 1.6));
  const sun = new THREE.DirectionalLight('#ffffff', 1.4);
  sun.position.set(60, 120, 40);
  scene.add(sun);
  scene.add(groundPlane(renderer));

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
      meshes.set(l.id, { list, layer: l, lamp: isLamp, authored: real(l.level) || 0 });
    }
  }

  // The highest level each lamp reaches, for its glow.
  const peak = new Map();
  for (const c of run.columns) if (c.key === 'lv') peak.set(c.layer, c.data.reduce((a, v) => Math.max(a, v), 0));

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
    renderer.render(scene, camera);
    placeNoseLabel();
  }

  // Lowest point of the aircraft's shown meshes above the ground (y = 0), m; null without one.
  function measureHeight() {
    if (!followed) return null;
    const box = new THREE.Box3();
    const one = new THREE.Box3();
    for (const [, m] of meshes) {
      if (m.layer.owner !== run.aircraft.id) continue;
      for (const mesh of m.list) {
        if (!mesh.visible) continue;
        if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
        one.copy(mesh.geometry.boundingBox).applyMatrix4(mesh.matrixWorld);
        box.union(one);
      }
    }
    return box.isEmpty() ? null : box.min.y;
  }

  // Places every node and mesh as frame f records.
  function setFrame(f) {
    frame = f;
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
    scene.updateMatrixWorld(true);
    height = measureHeight();
    overlay.textContent = height === null ? '' : `lowest point of the aircraft: ${(Math.abs(height) < 0.005 ? 0 : height).toFixed(2)} m above the ground`;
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

  // Points the camera at the layers the run moves (the whole aircraft when it moves none).
  function frameMoved() {
    scene.updateMatrixWorld(true);
    let box = boundsOf([...moved].filter((id) => meshes.has(id) || nodes.get(id)?.children.length));
    if (box.isEmpty() && run.aircraft) box = boundsOf([run.aircraft.id]);
    if (box.isEmpty()) return;
    const centre = box.getCenter(new THREE.Vector3());
    const radius = Math.max(2, box.getSize(new THREE.Vector3()).length() / 2);
    const distance = radius / Math.sin((camera.fov * DEG) / 2) * 0.8;
    const dir = new THREE.Vector3(0.66, 0.22, 0.72).normalize();
    controls.target.copy(centre);
    camera.position.copy(centre).addScaledVector(dir, distance);
    camera.near = Math.max(0.05, distance / 500);
    camera.updateProjectionMatrix();
    controls.update();
    if (followed) lastFollow.setFromMatrixPosition(followed.matrixWorld);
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
    placeNose();
    frameMoved();
    setFrame(frame);
    return notes;
  });

  return {
    setFrame,
    setFollow(v) { follow = v; if (v && followed) lastFollow.setFromMatrixPosition(followed.matrixWorld); },
    node: (id) => nodes.get(id),
    mesh: (id) => (meshes.get(id) || { list: [] }).list[0],
    meshes: (id) => (meshes.get(id) || { list: [] }).list,
    lights: hostLights,
    render,
    loaded,
    notes,
    highlight,
    layerAt,
    screenPoint,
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
