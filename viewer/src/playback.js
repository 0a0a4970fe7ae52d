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
// Where the fallback box sits relative to the layer's origin (the bar reaches from its far end
// back to the tug's hook, along its own +z).
const FALLBACK_OFFSETS = { atl_all: [0, 0.8, 0], tbr_L: [0, 0.3, 1.75] };

// Whether WebGL can be had in this browser.
export function webglAvailable() {
  try {
    const c = document.createElement('canvas');
    return !!(c.getContext('webgl2') || c.getContext('webgl'));
  } catch (e) {
    return false;
  }
}

// Builds the playback into container. Returns { setFrame(f), node(id), mesh(id), light, render }.
export function buildPlayback(container, run) {
  const renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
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
  const grid = new THREE.GridHelper(2000, 200, '#9aa5ae', '#cfd6dc');
  grid.position.y = 0;
  scene.add(grid);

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
    const g = GROUP_BY_ID.get(l.group);
    const isLamp = l.group === 'lights';
    const material = new THREE.MeshLambertMaterial({
      color: isLamp ? '#fff3b0' : g ? g.colour : '#aaaaaa',
      emissive: isLamp ? '#ffcc00' : '#000000',
      emissiveIntensity: 0,
    });
    const mesh = new THREE.Mesh(new THREE.BoxGeometry(size[0], size[1], size[2]), material);
    mesh.name = `${l.id} box`;
    const off = !l.size && FALLBACK_OFFSETS[l.id];
    if (off) mesh.position.set(off[0], off[1], off[2]);
    node.add(mesh);
    meshes.set(l.id, { mesh, layer: l, lamp: isLamp, authored: real(l.level) || 0 });
  }

  // The highest level each lamp reaches, for its glow.
  const peak = new Map();
  for (const c of run.columns) if (c.key === 'lv') peak.set(c.layer, c.data.reduce((a, v) => Math.max(a, v), 0));

  // The host light: a marker where it stands and a wire sphere of its range.
  const lightGroup = new THREE.Group();
  lightGroup.visible = false;
  const lightMarker = new THREE.Mesh(new THREE.SphereGeometry(0.35, 16, 12), new THREE.MeshBasicMaterial({ color: '#ff5500' }));
  const lightRange = new THREE.Mesh(new THREE.SphereGeometry(1, 24, 16),
    new THREE.MeshBasicMaterial({ color: '#ff8800', wireframe: true, transparent: true, opacity: 0.35 }));
  const pointLight = new THREE.PointLight('#ffaa33', 40, 10, 2);
  lightGroup.add(lightMarker, lightRange, pointLight);
  scene.add(lightGroup);
  const hostLight = run.lights.length ? run.lights[0].index : null;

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
    const ls = hostLight !== null ? run.lightAt(hostLight, f) : null;
    lightGroup.visible = !!(ls && ls.present);
    if (lightGroup.visible) {
      lightGroup.position.set(real(ls.position[0]), real(ls.position[1]), real(ls.position[2]));
      const range = Math.max(0.01, real(ls.range));
      lightRange.scale.setScalar(range);
      pointLight.distance = range * 2;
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
  new ResizeObserver(resize).observe(container);
  resize();
  setFrame(0);

  return {
    setFrame,
    setFollow(v) { follow = v; if (v && followed) lastFollow.setFromMatrixPosition(followed.matrixWorld); },
    node: (id) => nodes.get(id),
    mesh: (id) => (meshes.get(id) || {}).mesh,
    light: { group: lightGroup, index: hostLight },
    render,
    get frame() { return frame; },
  };
}
