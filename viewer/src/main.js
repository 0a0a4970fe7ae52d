// The report page of one simulator run: summary and checks, playback (3-D, top and side views),
// plots. The run's packed record is set by the run's report-data.js as window.__KRTA_RUN_GZ__ (gzip, base64).
import 'uplot/dist/uPlot.min.css';
import './style.css';
import { runFromPacked } from './runmodel.js';
import { assignGroups } from './groups.js';
import { buildPlots } from './plots.js';
import { bindLegendHighlight, buildPlayback, coverageLines, webglAvailable } from './playback.js';
import { buildSideView, buildTopView, hasGroundPath, hasLanding } from './views2d.js';
import { commandName, useCommandNames } from './commands.js';
import { buildCallsPanel } from './calls.js';
import { countOf } from './words.js';
import { CHECK_STATES, aircraftModel, missingLayerLines, runBadge } from './states.js';
import { firstParting, partedLayers } from './parting.js';
import { COMPONENT_BY_KEY } from './runmodel.js';

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
const fmt = (v) => (v === null || v === undefined ? '–' : typeof v === 'object' ? esc(JSON.stringify(v)) : esc(v));

function el(tag, attrs, html) {
  const e = document.createElement(tag);
  Object.assign(e, attrs || {});
  if (html !== undefined) e.innerHTML = html;
  return e;
}

// A table of rows of objects, columns [[title, fn(row) -> html]].
function table(rows, columns, cls) {
  if (!rows.length) return '<p class="muted">none</p>';
  return `<table class="${cls || ''}"><thead><tr>${columns.map((c) => `<th>${c[0]}</th>`).join('')}</tr></thead><tbody>` +
    rows.map((r) => `<tr>${columns.map((c) => `<td>${c[1](r)}</td>`).join('')}</tr>`).join('') + '</tbody></table>';
}

// What a command's result says, as a rule: the length of the run it started, a run without end,
// or an action done at once (CMD_INIT and CMD_TERMINATE answer 1).
export function resultMeaning(c) {
  const r = Number(c.result);
  if (c.code === -1 || c.code === -2) return r === 1 ? 'done' : 'unexpected';
  if (r === -1) return 'run without end';
  if (r === 0) return 'done at once, or no length';
  if (r > 0) return `run of ${r} ms`;
  return 'unexpected';
}

// The scenario line a command came from: "gear.scn:3" and its text, or the host's own step.
function scenarioLine(s, c) {
  if (!c.line) return `<span class="muted">${c.code === -1 ? 'start of the run' : 'end of the run'}</span>`;
  const file = s.source === 'builtin' ? `${s.scenario}.scn` : s.source;
  return `<code>${esc(c.text || '')}</code> <span class="muted">${esc(file)}:${esc(c.line)}</span>`;
}

// Runs of equal neighbours as [value, count] pairs, in order.
function collapseRepeats(list) {
  const out = [];
  for (const v of list) {
    if (out.length && out[out.length - 1][0] === v) out[out.length - 1][1] += 1;
    else out.push([v, 1]);
  }
  return out;
}

const frameLink = (f) => (f === null || f === undefined ? '–' : `<a href="#" class="seek" data-frame="${f}">${f}</a>`);

// The layers the run's model lacks, each with the run's lines that would have moved it; '' for
// a complete model.
function missingLayersHtml(s) {
  const missing = s.missing_layers || [];
  if (!missing.length) return '';
  return `<div id="missing-layers" class="missing-layers"><p><b>Incomplete model</b>:
    ${esc(aircraftModel(s.scene) || 'the model')} lacks ${missing.length} layer${missing.length === 1 ? '' : 's'} the plug-in looks up
    (<code>krta-sim check-scene</code> says what to change).</p>
    <ul>${missing.map((m) => `<li><code>${esc(m.name)}</code>: ${missingLayerLines(m, esc)}</li>`).join('')}</ul></div>`;
}

// The summary section: the run's facts, checks, warnings, host errors, commands and memory.
function summarySection(run) {
  const s = run.summary;
  // Byte counts are in the trace only when the simulator ran with --with-sizes.
  const bytes = (m) => (m.bytes_in_use === undefined ? '' : `, ${m.bytes_in_use} bytes (peak ${m.peak_bytes_in_use})`);
  const mem = (m) => (m ? `${countOf(m.blocks_in_use, 'block')}${bytes(m)}; ` +
    `${countOf(m.allocations, 'allocation')}, ${countOf(m.resizes, 'resize')}, ${countOf(m.frees, 'free')}` : '–');
  const facts = [
    ['deliverable', s.deliverable], ['scenario', s.scenario], ['source', s.source],
    ['frame rate', `${s.frame_rate} frames/s`], ['simulated time', `${(s.simulated_ms / 1000).toFixed(3)} s (${s.simulated_ms} ms)`],
    ['frames', s.frames], ['host calls', s.host_calls], ['memory at the end', mem(s.memory)],
    ['memory after terminate', mem(s.memory_after_terminate)],
    ['model', aircraftModel(s.scene) || '–'],
  ];
  const checks = s.checks || [];
  const tally = (st) => checks.filter((c) => c.status === st).length;
  const commands = s.commands || [];
  return `
    <section id="summary" class="panel">
      <h2>Summary ${runBadge(s.result, esc)}</h2>
      ${s.title ? `<p class="title">${esc(s.title)}</p>` : ''}
      ${missingLayersHtml(s)}
      <div class="summary-grid"><div>
      <table class="facts">${facts.map(([k, v]) => `<tr><th>${k}</th><td>${fmt(v)}</td></tr>`).join('')}</table>
      </div><div>
      <h3>Checks <span class="muted">(${Object.keys(CHECK_STATES).filter((st) => st !== 'not_checkable' || tally(st))
        .map((st) => `${tally(st)} ${CHECK_STATES[st].text}${st === 'not_applicable' && tally(st) ? `: ${CHECK_STATES[st].meaning}` : ''}`).join(', ')})</span></h3>
      ${table(checks, [['check', (c) => esc(c.name)], ['status', (c) => `<span class="status ${esc(c.status)}" title="${esc((CHECK_STATES[c.status] || { meaning: '' }).meaning)}">${esc((CHECK_STATES[c.status] || { text: c.status }).text)}</span>`],
        ['first frame', (c) => frameLink(c.first_frame)], ['message', (c) => fmt(c.message)]], 'checks')}
      </div><div>
      <h3>Warnings</h3>
      ${table(s.warnings || [], [['warning', (w) => esc(w.name)], ['frame', (w) => frameLink(w.frame)], ['message', (w) => fmt(w.message)]])}
      <h3>Host errors</h3>
      ${(s.host_errors || []).length ? `<p class="muted">${s.host_errors.length} in all; repeats of one error in a row are shown once</p>` +
        `<ol class="errors">${collapseRepeats(s.host_errors).map(([e, n]) => `<li>${esc(e)}${n > 1 ? ` <b>×${n}</b>` : ''}</li>`).join('')}</ol>` : '<p class="muted">none</p>'}
      </div></div>
      <details${commands.length <= 40 ? ' open' : ''}><summary><h3>Commands the scenario sent (${commands.length})</h3></summary>
      ${table(commands, [['frame', (c) => frameLink(c.frame)], ['time (ms)', (c) => fmt(c.time_ms)], ['scenario line', (c) => scenarioLine(s, c)],
        ['command sent', (c) => esc(commandName(c.code))], ['p1', (c) => fmt(c.p1)], ['p2', (c) => fmt(c.p2)], ['p3', (c) => fmt(c.p3)],
        ['p4', (c) => fmt(c.p4)], ['result', (c) => `${fmt(c.result)} <span class="muted">(${esc(resultMeaning(c))})</span>`]], 'commands')}</details>
      ${(s.slip_notices || []).length ? `<h3>Touchdown notices to "Slip"</h3>${table(s.slip_notices, [['frame', (n) => frameLink(n.frame)],
        ['sender', (n) => fmt(n.sender)], ['position', (n) => fmt(n.position)], ['heading', (n) => fmt(n.heading)], ['speed (km/h)', (n) => fmt(n.speed)]])}` : ''}
    </section>`;
}

// The playback controls: play/pause, scrub, speed, readout.
function controlsHtml(run) {
  return `
    <div class="controls">
      <button id="play" type="button">▶ play</button>
      <input id="scrub" type="range" min="0" max="${run.count - 1}" value="0" step="1" aria-label="frame">
      <label>speed <select id="speed">${[0.1, 0.25, 0.5, 1, 2, 4, 8, 16].map((v) => `<option value="${v}"${v === 1 ? ' selected' : ''}>${v}×</option>`).join('')}</select></label>
      <label><input id="follow" type="checkbox" checked> follow the aircraft</label>
      <span id="readout" class="readout"></span>
    </div>`;
}

// The run's packed record from report-data.js: gzip-compressed JSON in base64.
async function unpackRun(base64) {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  return JSON.parse(await new Response(stream).text());
}

// The section of a comparison page: which two runs, and where their states first part.
function partingSection(run, ghost, parting, folders) {
  const quantity = (p) => (p.quantity === 'frames' ? 'the number of frames'
    : p.quantity === 'time_ms' ? 'the clock (ms)'
      : p.quantity === 'light' ? 'its state' : (COMPONENT_BY_KEY.has(p.quantity) ? `${COMPONENT_BY_KEY.get(p.quantity).state} ${COMPONENT_BY_KEY.get(p.quantity).label}` : p.quantity));
  const where = parting
    ? `<p id="parting-text">The states first part at frame ${frameLink(parting.frame)}
      (${esc((parting.time_ms / 1000).toFixed(3))} s)${parting.layer ? `, layer <code>${esc(parting.layer)}</code>` : ''}, ${esc(quantity(parting))}:
      A <b>${fmt(parting.a)}</b>, B <b>${fmt(parting.b)}</b>.</p>`
    : '<p id="parting-text">The layer states are the same at every frame.</p>';
  return `<section id="comparison" class="panel"><h2>A against B</h2>
    <table class="facts"><tr><th>A</th><td>${fmt(folders.a)} (${countOf(run.count, 'frame')})</td></tr>
    <tr><th>B</th><td>${fmt(folders.b)} (${countOf(ghost.count, 'frame')})</td></tr></table>
    ${where}
    <p class="muted">The summary, checks and host calls below are A's. In the plots B's values are the dashed lines of the
    same colour and the purple line marks the first parting; in the 3-D view B's parts that stand elsewhere than A's at
    some frame are drawn in translucent blue.
    <code>krta-sim diff</code> on the two folders also says where the call logs part.</p></section>`;
}

async function start() {
  const app = document.getElementById('app');
  if (!window.__KRTA_RUN_GZ__) {
    app.innerHTML = '<p class="error-text">This report has no run data (report-data.js is missing).</p>';
    return;
  }
  let packed;
  let run;
  try {
    packed = await unpackRun(window.__KRTA_RUN_GZ__);
    performance.mark('report:start');
    run = runFromPacked(packed);
  } catch (err) {
    app.innerHTML = `<p class="error-text">The run data in report-data.js cannot be read: ${esc(err.message)}</p>`;
    return;
  }
  useCommandNames(packed.command_names);
  // A comparison page carries a second run, B, drawn beside this one (A).
  let ghost = null;
  if (window.__KRTA_GHOST_GZ__) {
    try {
      ghost = runFromPacked(await unpackRun(window.__KRTA_GHOST_GZ__));
    } catch (err) {
      app.innerHTML = `<p class="error-text">The compared run's data cannot be read: ${esc(err.message)}</p>`;
      return;
    }
  }
  const parting = ghost ? firstParting(run, ghost) : null;
  performance.mark('report:decoded');
  assignGroups(run);
  if (ghost) assignGroups(ghost);
  const s = run.summary;
  document.title = ghost ? `${s.deliverable} / ${s.scenario}: A against B` : `${s.deliverable} / ${s.scenario}: simulator report`;
  app.innerHTML = `
    <header><a href="${esc(window.__KRTA_INDEX__ || '../../index.html')}">all runs</a>
      <h1>${esc(s.deliverable)} / ${esc(s.scenario)}${ghost ? ': A against B' : ''}</h1></header>
    ${ghost ? partingSection(run, ghost, parting, window.__KRTA_DIFF__ || {}) : ''}
    ${summarySection(run)}
    <section id="playback" class="panel"><h2>Playback</h2>${controlsHtml(run)}
      <div class="views"><div id="three" class="three"></div><div id="flat" class="flat"></div></div>
      <p class="muted">Each layer is drawn with its model node's meshes (or, without one, a box at its pivot), composed as the host does
      (parent · translate(pivot + translation) · rotY · rotX · rotZ); a hidden layer's meshes disappear (its children keep their own state),
      transparency fades them, lamps glow with their level and a lit lamp has a halo of a fixed size on the screen, so that it is seen from afar. The orange sphere is the host light, with its range as a wire sphere; the arrow marks the nose.
      The camera starts where the parts the run moves are in view and not hidden by the body (the gear from the side and below, lamps from ahead).
      The readout under the view is the height of the aircraft's lowest drawn point above the ground plane (y = 0).
      The tug and its bar are drawn in runs that move them. Hover a part to name its layer, or a legend entry to outline its layer.
      Drag to turn the view, scroll to zoom, right-drag to pan.</p>
      ${coverageLines(s).length ? `<ul id="coverage" class="muted">${coverageLines(s).map((l) => `<li>${esc(l)}</li>`).join('')}</ul>` : ''}
    </section>
    <details id="calls" class="panel"><summary><h2>Host calls at the frame shown <span class="calls-count muted"></span></h2></summary>
      <p class="muted">Every call the plug-in (and the tug and "Slip" stand-ins) made into the host during this frame, in order:
      the host command being served, the nesting depth (2 or more: inside a command the plug-in sent through the host),
      the function, its layer or object and its values as calls.jsonl records them.</p>
      <div class="calls-body"></div></details>
    <section id="plots" class="panel"><h2>Quantities over time</h2><div id="plot-list"></div></section>`;

  const views = [];
  let playback = null;
  let ready = false;
  // "?no3d" leaves the 3-D playback out (for a slow software renderer).
  const webgl = webglAvailable() && !location.search.includes('no3d');
  if (!webgl) {
    document.getElementById('three').innerHTML = '<p class="muted">WebGL is not available in this browser: no 3-D playback.</p>';
  }
  const flat = document.getElementById('flat');
  let top = null;
  let side = null;
  if (hasGroundPath(run)) {
    flat.appendChild(el('h3', {}, 'Top view of the ground path run (x–z plane)'));
    top = buildTopView(flat, run);
    views.push(top);
  }
  if (hasLanding(run)) {
    flat.appendChild(el('h3', {}, 'Side view of the landing run'));
    side = buildSideView(flat, run);
    views.push(side);
  }
  if (!top && !side) flat.remove();

  const callsPanel = buildCallsPanel(document.getElementById('calls'), run);
  views.push(callsPanel);
  performance.mark('report:views');
  const plots = buildPlots(document.getElementById('plot-list'), run, (f) => setFrame(f),
    ghost ? { run: ghost, parting: parting ? parting.frame : null } : null);
  views.push(plots);
  performance.mark('report:plots');

  // Playback state: the simulated clock in ms and the frame shown.
  const scrub = document.getElementById('scrub');
  const readout = document.getElementById('readout');
  const playBtn = document.getElementById('play');
  let frame = 0;
  let clock = 0;
  let speed = 1;
  let playing = false;
  let lastTick = 0;

  function show(f) {
    frame = f;
    scrub.value = String(f);
    readout.textContent = `frame ${f} / ${run.count - 1}, ${(run.time_ms[f] / 1000).toFixed(3)} s of ${(run.time_ms[run.count - 1] / 1000).toFixed(3)} s`;
    for (const v of views) v.setFrame(f);
  }
  function setFrame(f) {
    f = Math.max(0, Math.min(run.count - 1, Math.round(f)));
    clock = run.time_ms[f];
    show(f);
  }
  function tick(now) {
    if (!playing) return;
    clock += (now - lastTick) * speed;
    lastTick = now;
    const end = run.time_ms[run.count - 1];
    let f = run.frameAtTime(clock);
    if (f === frame && frame < run.count - 1 && run.time_ms[frame + 1] <= clock) f = frame + 1;
    if (f !== frame) show(f);
    if (clock >= end && frame >= run.count - 1) { pause(); return; }
    requestAnimationFrame(tick);
  }
  function play() {
    if (playing) return;
    if (frame >= run.count - 1) setFrame(0);
    playing = true;
    playBtn.textContent = '❚❚ pause';
    lastTick = performance.now();
    requestAnimationFrame(tick);
  }
  function pause() {
    playing = false;
    playBtn.textContent = '▶ play';
  }
  playBtn.addEventListener('click', () => (playing ? pause() : play()));
  scrub.addEventListener('input', () => setFrame(Number(scrub.value)));
  document.getElementById('speed').addEventListener('change', (e) => { speed = Number(e.target.value); });
  document.getElementById('follow').addEventListener('change', (e) => playback && playback.setFollow(e.target.checked));
  document.addEventListener('click', (e) => {
    const a = e.target.closest('a.seek');
    if (!a) return;
    e.preventDefault();
    setFrame(Number(a.dataset.frame));
    document.getElementById('playback').scrollIntoView({ behavior: 'smooth' });
  });
  setFrame(0);

  // Read-only view of the page's state for tests and for a curious reader's console.
  const vec = (m) => Array.from(m.elements);
  let loadMs = null;
  window.__report = Object.freeze({
    // True once every part of the page, the 3-D playback included, is there.
    get ready() { return ready; },
    // Milliseconds from navigation to ready.
    get loadMs() { return loadMs; },
    webgl,
    deliverable: s.deliverable,
    scenario: s.scenario,
    frameCount: run.count,
    get frame() { return frame; },
    get playing() { return playing; },
    get speed() { return speed; },
    timeOf: (f) => run.time_ms[f],
    // The recorded state of a layer at frame f, as the page decoded it.
    recorded: (layer, f) => run.stateAt(layer, f),
    // What the plots hold for one quantity (key tx ty tz rx ry rz vis tr lv) at frame f.
    plotValue: (layer, key, f) => plots.valueOf(layer, key, f),
    plotSeries: () => plots.series(),
    // A comparison page: the first parting ({ frame, layer, quantity, a, b } or null), what the
    // plots hold of B, where their red line is (s), and a layer's world position in B's ghost.
    compared: !!ghost,
    parting,
    comparedPlotValue: (layer, key, f) => plots.comparedValueOf(layer, key, f),
    get partingLine() { return plots.partingTime; },
    ghostPosition: (layer) => {
      const node = playback ? playback.ghostNode(layer) : null;
      return node ? [node.matrixWorld.elements[12], node.matrixWorld.elements[13], node.matrixWorld.elements[14]] : null;
    },
    // Whether B's ghost draws any mesh of a layer at the frame shown.
    ghostShown: (layer) => (playback ? playback.ghostMeshes(layer).some((m) => m.visible) : false),
    ghostMatrix: (layer) => (playback && playback.ghostNode(layer) ? vec(playback.ghostNode(layer).matrixWorld) : null),
    // The host calls of frame f (a promise), as the calls panel shows them.
    hostCalls: (f) => callsPanel.callsAt(f),
    // The labelled ticks of every chart, the legends as shown, and whether rotations are wrapped.
    plotTicks: () => plots.ticks(),
    plotLegends: () => plots.legends(),
    get anglesWrapped() { return plots.wrapped; },
    // The 3-D model at the frame shown: a layer's world matrix (column-major, 16 numbers),
    // its world position, and its box's visibility and opacity.
    worldMatrix: (layer) => (playback && playback.node(layer) ? vec(playback.node(layer).matrixWorld) : null),
    worldPosition: (layer) => {
      const m = playback && playback.node(layer) ? playback.node(layer).matrixWorld.elements : null;
      return m ? [m[12], m[13], m[14]] : null;
    },
    box: (layer) => {
      const m = playback && playback.mesh(layer);
      return m ? { visible: m.visible, opacity: m.material.opacity } : null;
    },
    // The model's meshes drawn for a layer: [{ name, world (column-major 16 numbers), visible }].
    meshes: (layer) => (playback ? playback.meshes(layer).map((m) => ({
      name: m.name, world: vec(m.matrixWorld), visible: m.visible, vertices: m.geometry.attributes.position.count,
    })) : []),
    // The layer under a point of the window (client pixels), as hovering names it.
    layerAt: (x, y) => (playback ? playback.layerAt(x, y) : null),
    // Client pixels of the centre of a layer's shown meshes.
    screenPoint: (layer) => (playback ? playback.screenPoint(layer) : null),
    // Where a layer (with what it carries) stands on the screen: { box, canvas, seen } (client
    // pixels; seen: the part of its points not hidden by parts the run does not move).
    inView: (layer) => (playback ? playback.inView(layer) : null),
    // A lamp's halo: { shown, sizePx, at }.
    glowOf: (layer) => (playback ? playback.glowOf(layer) : null),
    // The text the 3-D view shows over the model: the tooltip, the nose label, the height.
    overlays: () => Object.fromEntries(['three-tip', 'three-nose', 'three-overlay'].map((c) => {
      const e = document.querySelector(`#three .${c}`);
      return [c.slice(6), e ? { text: e.textContent, shown: e.style.display !== 'none' } : null];
    })),
    highlight: (layer) => playback && playback.highlight(layer),
    get highlighted() { return playback ? playback.highlighted : null; },
    heightAboveGround: () => (playback ? playback.heightAboveGround() : null),
    // Where the camera looks and stands: { target, position }.
    camera: () => (playback ? { target: playback.controls.target.toArray(), position: playback.camera.position.toArray() } : null),
    // The host lights the 3-D view draws: [{ index, shown, position }].
    hostLights: () => (playback ? playback.lights.map((h) => ({ index: h.index, shown: h.group.visible, position: h.group.position.toArray() })) : []),
    sideViewLayer: side ? side.layer : null,
    topViewTrails: top ? top.trails.map((t) => t.id) : [],
  });
  // The 3-D playback is built once the rest of the page has been shown.
  function finish() {
    const done = () => {
      ready = true;
      loadMs = performance.now();
      document.body.dataset.ready = '1';
      performance.mark('report:ready');
    };
    if (!webgl) return done();
    playback = buildPlayback(document.getElementById('three'), run, ghost ? { ghost, ghostLayers: partedLayers(run, ghost) } : {});
    views.push(playback);
    playback.setFrame(frame);
    bindLegendHighlight(plots.charts, playback);
    playback.loaded.then((notes) => {
      for (const n of notes) document.getElementById('three').insertAdjacentHTML('afterend', `<p class="muted">${esc(n)}</p>`);
      playback.setFrame(frame);
      done();
    });
  }
  performance.mark('report:shown');
  requestAnimationFrame(() => setTimeout(finish, 0));
}

start();
