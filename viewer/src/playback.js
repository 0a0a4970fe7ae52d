// The 3-D playback: a schematic model of the scene (a box per layer that the scene gives a size,
// centred on the layer's origin) placed, shown, hidden and faded by the recorded states, with the
// host light drawn where it stands.
import * as THREE from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { GROUP_BY_ID } from './groups.js';
import { real } from './data.js';

const DEG = Math.PI / 180;
// Schematic box of layers of other objects that the scene gives no size (m).
const FALLBACK_SIZES = { atl_all: [2.4, 1.6, 4.5], tbr_L: [0.15, 0.15, 3.5] };
// Layers whose box does not centre on their origin: the tow bar's origin is its far end, on the
// aircraft's nose gear, and the bar reaches back along its own +z to the tug's hook.
const BOX_ALONG_Z = new Set(['tbr_L']);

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

// Builds the playback into container. Returns { setFrame(f), node(id), mesh(id), light, render,
// dispose() }.
export function buildPlayback(container, run, options = {}) {
  const renderer = new THREE.WebGLRenderer({ antialias: options.antialias ?? true, preserveDrawingBuffer: options.preserveDrawingBuffer ?? true });
  renderer.setPixelRatio(options.pixelRatio ?? (window.devicePixelRatio || 1));
  container.appendChild(renderer.domElement);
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
  // One node per layer, in creation order (parents first), each with its box when it has one.
  const nodes = new Map();
  const meshes = new Map();
  const root = new THREE.Group();
  scene.add(root);
  for (const l of run.layers) {
    const node = new THREE.Group();
    node.name = l.id;
    node.rotation.order = 'YXZ';
    const parent = l.parent ? nodes.get(run.byHandle.get(l.parent)?.id) : null;
    (parent || root).add(node);
    nodes.set(l.id, node);
    const size = l.size || FALLBACK_SIZES[l.id];
    if (!size) continue;
    // Other objects' layers (the tug and its bar) only in runs that move them: elsewhere they
    // stand idle at the scene's origin, inside the aircraft.
    if (run.aircraft && l.owner !== run.aircraft.id && !moved.has(l.id)) continue;
    const g = GROUP_BY_ID.get(l.group);
    const isLamp = l.group === 'lights';
    const material = new THREE.MeshLambertMaterial({
      color: isLamp ? '#fff3b0' : g ? g.colour : '#aaaaaa',
      emissive: isLamp ? '#ffcc00' : '#000000',
      emissiveIntensity: 0,
    });
    const mesh = new THREE.Mesh(new THREE.BoxGeometry(size[0], size[1], size[2]), material);
    mesh.name = `${l.id} box`;
    if (BOX_ALONG_Z.has(l.id)) mesh.position.set(0, 0, size[2] / 2);
    node.add(mesh);
    meshes.set(l.id, { mesh, layer: l, lamp: isLamp, authored: real(l.level) || 0 });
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

  function render() {
    renderer.render(scene, camera);
  }

  // Places every node and box as frame f records.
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
      m.mesh.visible = s.visible !== 0;
      const opacity = 1 - Math.min(255, Math.max(0, s.transparency)) / 255;
      m.mesh.material.transparent = opacity < 1;
      m.mesh.material.opacity = opacity;
      m.mesh.material.depthWrite = opacity >= 1;
      if (m.lamp) {
        const top = Math.max(m.authored, peak.get(l.id) || 0);
        m.mesh.material.emissiveIntensity = top > 0 ? Math.max(0, s.level) / top * 2 : 0;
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

  controls.addEventListener('change', render);
  const observer = new ResizeObserver(resize);
  observer.observe(container);
  resize();
  setFrame(0);

  return {
    setFrame,
    setFollow(v) { follow = v; if (v && followed) lastFollow.setFromMatrixPosition(followed.matrixWorld); },
    node: (id) => nodes.get(id),
    mesh: (id) => (meshes.get(id) || {}).mesh,
    lights: hostLights,
    render,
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
    },
  };
}
