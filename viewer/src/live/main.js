// The live stand's page: a plug-in driven by hand through the stand's server (docs/live.md).
// Each control sends one scenario line; the simulator plays it and sends each frame's changes,
// which the report's 3-D view and plots show as they come. The clock is the page's: it asks
// for frames at the chosen speed.
import 'uplot/dist/uPlot.min.css';
import '../style.css';
import './live.css';
import { assignGroups } from '../groups.js';
import { buildPlots } from '../plots.js';
import { buildPlayback, webglAvailable } from '../playback.js';
import { splitCall } from '../calls.js';
import { commandName, useCommandNames } from '../commands.js';
import { createLiveRun } from './liverun.js';
import { CHECK_STATES, runState } from '../states.js';
import { buildPanel } from './panel.js';

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
const SPEEDS = [0.25, 0.5, 1, 2, 4, 8, 16];
// Most frames the page lets wait for the simulator at once, per unit of speed.
const FRAMES_AHEAD = 6;
// Plots and host calls are brought up to date at most this often while frames come (ms).
const PLOT_EVERY_MS = 250;
const CALLS_EVERY_MS = 200;
const MIN_PIXEL_RATIO = 0.4;
// A page whose ticks come slower than this on average (ms) draws the 3-D view with fewer pixels.
const SLOW_TICK_MS = 24;

function pageHtml() {
  return `
    <header class="live-head">
      <h1>Live stand</h1>
      <label>deliverable <select id="deliverable"><option>pellan</option><option>durro</option></select></label>
      <span id="status" class="status-line">connecting…</span>
    </header>
    <div id="model" class="model-line muted"></div>
    <div class="live-grid">
      <section class="panel view-panel">
        <div class="controls time-controls">
          <button id="play" type="button">▶ play</button>
          <label>speed <select id="speed">${SPEEDS.map((v) => `<option value="${v}"${v === 1 ? ' selected' : ''}>${v}×</option>`).join('')}</select></label>
          <button id="step" type="button">one frame</button>
          <button id="finish" type="button">finish at once</button>
          <span id="readout" class="readout"></span>
        </div>
        <div class="controls">
          <input id="scrub" type="range" min="0" max="0" value="0" step="1" aria-label="frame shown">
          <label><input id="follow-newest" type="checkbox" checked> newest frame</label>
          <label><input id="follow" type="checkbox" checked> follow the aircraft</label>
        </div>
        <div id="three" class="three live-three"></div>
        <p id="model-notes" class="muted"></p>
      </section>
      <section class="panel control-panel" id="panel"></section>
    </div>
    <div class="live-grid">
      <section class="panel">
        <h2>Scenario <span class="muted" id="run-folder"></span></h2>
        <pre id="scenario" class="scenario"></pre>
        <p id="scenario-clock" class="muted"></p>
        <div class="controls"><button id="save" type="button">save as .scn</button>
          <span id="saved" class="muted"></span></div>
      </section>
      <section class="panel">
        <h2>Checks</h2><div id="checks"></div>
        <h2>Commands</h2><div id="commands" class="scroll-box"></div>
      </section>
    </div>
    <section class="panel"><h2>Host calls of the frame shown <span class="muted" id="calls-frame"></span></h2>
      <div id="calls" class="scroll-box calls"></div></section>
    <section class="panel"><h2>Quantities over time</h2><div id="plot-list"></div></section>`;
}

// The checks as a table.
function checksHtml(checks) {
  if (!checks.length) return '<p class="muted">none yet</p>';
  return `<table class="checks"><tbody>${checks.map((c) => `<tr data-check="${esc(c.name)}"><td>${esc(c.name)}</td>` +
    `<td><span class="status ${esc(c.status)}" title="${esc((CHECK_STATES[c.status] || { meaning: '' }).meaning)}">${esc((CHECK_STATES[c.status] || { text: c.status }).text)}</span></td><td>${c.first_frame === null ? '' : `frame ${c.first_frame}`}</td>` +
    `<td>${esc(c.message || '')}</td></tr>`).join('')}</tbody></table>`;
}

// The calls of a frame as the report's calls panel shows them: the command each served, its
// depth, function, what it is about and its values.
function callsHtml(calls) {
  if (!calls.length) return '<p class="muted">no host calls in this frame</p>';
  const rows = calls.map((c, i) => {
    const { fn, subject, depth, fields } = splitCall(c);
    return `<tr><td class="muted">${i + 1}</td><td>${esc(commandName(c.during))}</td><td>${depth > 1 ? `<b>${esc(depth)}</b>` : esc(depth)}</td>` +
      `<td><code>${esc(fn)}</code></td><td>${esc(subject)}</td><td>${fields.join(' ')}</td></tr>`;
  }).join('');
  return `<table class="calls"><thead><tr><th>#</th><th>serving</th><th>depth</th><th>function</th><th>about</th><th>values</th></tr></thead><tbody>${rows}</tbody></table>`;
}

function start() {
  const app = document.getElementById('app');
  app.innerHTML = pageHtml();
  const $ = (id) => document.getElementById(id);
  const params = new URLSearchParams(location.search);
  const deliverable = params.get('aircraft') === 'durro' ? 'durro' : 'pellan';
  $('deliverable').value = deliverable;
  const webgl = webglAvailable() && !params.has('no3d');
  if (!webgl) $('three').innerHTML = '<p class="muted">WebGL is not available in this browser: no 3-D view.</p>';

  let ws = null;
  let run = null;
  let playback = null;
  let plots = null;
  let playing = false;
  let speed = 1;
  let owed = 0;            // frames of clock time not asked for yet
  let outstanding = 0;     // frames asked for and not received
  let lastTick = 0;
  let shown = 0;           // frame shown
  let lastDrawn = -1;      // frame the 3-D view shows
  let lastViewAt = 0;      // when it was drawn, and what drawing took (ms)
  let viewCost = 0;
  // Pixels per CSS pixel of the 3-D view: lowered while the page cannot keep up with the frames
  // (a software renderer's cost grows with the pixels), never below MIN_PIXEL_RATIO.
  let pixelRatio = window.devicePixelRatio || 1;
  let tickAverage = 16;
  let followNewest = true;
  let ended = false;
  let crashed = false;   // a "crash" event came: its words stay on the status line
  let frameRate = 60;
  let text = [];
  let lineTime = 0;        // clock time of the last accepted line (ms)
  let checks = [];
  const errors = [];
  const commands = [];
  let plotsDirty = false;
  let rebuildPlots = false;
  let rebuild3d = false;
  let lastPlot = 0;
  let callsAsked = -1;
  let callsShown = -1;
  let callsPending = false;
  let lastCalls = 0;
  let calls = [];
  let saved = null;        // the last scenario saved: { file, text }
  let modelsReady = false; // the model scripts the ready event named have loaded (or failed)
  let drawnFromModels = false; // the 3-D view shown has its models in (or boxes for them)
  const modelNotes = [];   // what the server or the page could not give of the models
  let viewNotes = [];      // those and the 3-D view's own
  // Responsiveness: each line sent waits (in order) for its answer; a command then waits for
  // the first frame shown that holds it. latencies: ms from sending to that frame on screen.
  const unanswered = [];   // lines without an answer yet, oldest first: { at: send time, line, group: the panel's controls that sent it }
  const groupOfLine = new Map(); // scenario line number -> the panel's controls that sent it (while its command is awaited)
  let awaitingCommand = null;
  const awaitingFrame = []; // { at, frame }
  const latencies = [];
  const drawTimes = [];    // when the page drew a frame it had not drawn before (ms)

  const setStatus = (html, cls) => {
    $('status').innerHTML = html;
    $('status').className = `status-line ${cls || ''}`;
  };

  const panel = buildPanel($('panel'), (line, group) => sendLine(line, group));
  let stopping = false;    // the stand's server said it is stopping (Ctrl-C)

  // The run is over (it ended, the simulator or the stand stopped, or the connection was
  // lost): nothing more can be sent, so the controls that would send are disabled and the
  // readout no longer says it plays. html, cls: the status to show (null: keep it).
  function endLive(html, cls) {
    ended = true;
    pause();
    if (html !== null) setStatus(html, cls);
    for (const id of ['play', 'speed', 'step', 'finish', 'save']) $(id).disabled = true;
    panel.disable();
    if (run && run.count > 0) showFrame(shown, followNewest);
  }

  function sendRaw(line) {
    if (!ws || ws.readyState !== WebSocket.OPEN || ended) return false;
    ws.send(line);
    return true;
  }
  // Sends a scenario line; group: the panel's controls that made it (null: none).
  function sendLine(line, group = null) {
    if (sendRaw(line)) unanswered.push({ at: performance.now(), line, group });
    else if (group) panel.refused(group);
  }

  // Loads the scripts that give the page its scene's models (window.__KRTA_MODELS__), each at
  // most once; resolves when all have loaded or failed (a model that failed gets boxes).
  function loadModelScripts(srcs) {
    return Promise.all((srcs || []).map((src) => new Promise((resolve) => {
      const el = document.createElement('script');
      el.src = src;
      el.onload = () => resolve();
      el.onerror = () => {
        modelNotes.push(`the model script ${src} could not be loaded: boxes stand in for its meshes`);
        resolve();
      };
      document.head.appendChild(el);
    })));
  }

  // Builds (or builds again) the 3-D view and the plots for what the run moved so far; the 3-D
  // view waits for the models, then draws them.
  function buildViews() {
    if (webgl && modelsReady) {
      if (playback) playback.dispose();
      drawnFromModels = false;
      playback = buildPlayback($('three'), run, { antialias: false, preserveDrawingBuffer: false, pixelRatio });
      playback.setFollow($('follow').checked);
      playback.setFrame(shown);
      lastDrawn = shown;
      const built = playback;
      built.loaded.then((notes) => {
        if (built !== playback) return;
        viewNotes = [...modelNotes, ...notes];
        $('model-notes').textContent = viewNotes.join('; ');
        drawnFromModels = true;
        lastDrawn = -1;
      });
    }
    rebuildPlots = true;
    rebuild3d = false;
  }
  function redrawPlots() {
    if (rebuildPlots) {
      $('plot-list').innerHTML = '';
      assignGroups(run);
      plots = buildPlots($('plot-list'), run, (f) => showFrame(f, false));
      rebuildPlots = false;
    } else if (plots) {
      plots.refresh(true);
    }
    if (plots) plots.setFrame(shown);
    plotsDirty = false;
    lastPlot = performance.now();
  }

  // Shows frame f everywhere. The 3-D view is drawn again at most as often as leaves the page
  // half its time (a software renderer takes tens of milliseconds a picture); a frame it skips
  // is drawn by a later tick.
  function showFrame(f, newest) {
    if (!run || run.count === 0) return;
    f = Math.max(0, Math.min(run.count - 1, f));
    followNewest = newest;
    $('follow-newest').checked = newest;
    shown = f;
    $('scrub').max = String(run.count - 1);
    $('scrub').value = String(f);
    $('readout').textContent = `frame ${f} / ${run.count - 1}, ${(run.time_ms[f] / 1000).toFixed(3)} s` +
      `${ended ? ' · the run has ended' : playing ? ` · playing ${speed}×` : ' · paused'}`;
    if (plots) plots.setFrame(f);
    const since = run.time_ms[run.count - 1] - lineTime;
    $('scenario-clock').textContent = since > 0 ? `… and ${(since / 1000).toFixed(3)} s of clock time since the last line (saved as its wait)` : '';
    drawView();
  }

  // Draws the shown frame in the 3-D view when it is not drawn yet and the view's budget allows.
  function drawView() {
    if (shown === lastDrawn) return;
    const start = performance.now();
    if (playback) {
      if (start - lastViewAt < viewCost) return;
      playback.setFrame(shown);
    }
    const now = performance.now();
    viewCost = now - start;
    lastViewAt = now;
    lastDrawn = shown;
    drawTimes.push(now);
    if (drawTimes.length > 2000) drawTimes.shift();
    while (awaitingFrame.length && awaitingFrame[0].frame <= shown) latencies.push(now - awaitingFrame.shift().at);
  }

  function showText() {
    $('scenario').textContent = text.join('\n') + (text.length ? '\n' : '');
    $('scenario').scrollTop = $('scenario').scrollHeight;
  }

  // The model the stand plays on and what it lacks of the deliverable's layers (the ready event).
  function showModel(e) {
    const missing = e.missing_layers || [];
    const near = new Map((e.near_misses || []).map((n) => [n.looked_up, n.in_model]));
    const file = `model <code>${esc(e.model || 'unknown')}</code>`;
    const el = $('model');
    el.classList.toggle('missing-layers', missing.length > 0);
    if (!missing.length) {
      el.innerHTML = `${file}: holds every layer ${esc(e.deliverable)} looks up`;
      return;
    }
    const item = (m) => `<li><code>${esc(m.name)}</code>${m.moved_by ? ` (moved by ${esc(m.moved_by)})` : ''}` +
      `${near.has(m.name) ? `: the model has <code>${esc(near.get(m.name))}</code>, rename it` : ''}</li>`;
    el.innerHTML = `${file}: <b>${esc(runState('incomplete_model').text)}</b>, it lacks ${missing.length} layer${missing.length === 1 ? '' : 's'} ` +
      `${esc(e.deliverable)} looks up (what they would show goes unseen; <code>krta-sim check-scene</code> says what to change)` +
      `<ul>${missing.map(item).join('')}</ul>`;
  }

  function showCommands() {
    const rows = commands.slice(-200).map((c) => `<tr><td>${c.frame}</td><td>${(c.time_ms / 1000).toFixed(3)}</td><td>${c.line}</td>` +
      `<td>${esc(commandName(c.code))}</td><td>${esc(c.p1)}</td><td>${esc(c.p2)}</td><td>${esc(c.p3)}</td><td>${esc(c.p4)}</td><td>${esc(c.result)}</td></tr>`);
    $('commands').innerHTML = `<table class="commands"><thead><tr><th>frame</th><th>s</th><th>line</th><th>command</th><th>p1</th><th>p2</th><th>p3</th><th>p4</th><th>result</th></tr></thead><tbody>${rows.join('')}</tbody></table>`;
    $('commands').scrollTop = $('commands').scrollHeight;
  }

  // What read(), a reading of an event into the run model, gives; null when the model cannot
  // read the event (another format, a frame out of order): the page then stops, rather than
  // show a run other than the simulator's.
  let unreadable = false;
  function readEvent(read) {
    try {
      return read();
    } catch (err) {
      unreadable = true;
      endLive(`the stand's events cannot be read: ${esc(err.message)}`, 'bad');
      if (ws) ws.close();
      return null;
    }
  }

  // One event line from the simulator (or the server).
  function onEvent(e) {
    switch (e.event) {
      case 'ready':
        useCommandNames(e.command_names);
        run = readEvent(() => createLiveRun(e));
        if (!run) break;
        panel.useCommands(e.commands, e.sequences);
        frameRate = e.frame_rate;
        modelNotes.push(...(e.model_notes || []));
        loadModelScripts(e.model_scripts).then(() => {
          modelsReady = true;
          if (run.count > 0) rebuild3d = true;
        });
        text = e.text.slice();
        showText();
        $('run-folder').textContent = `(run folder: ${e.run_dir})`;
        setStatus(`${esc(e.deliverable)} at ${e.frame_rate} frames/s · run <b>${esc(e.scenario)}</b>`, 'ok');
        showModel(e);
        break;
      case 'frame': {
        const grew = run && !unreadable ? readEvent(() => run.addFrame(e)) : null;
        if (!grew) break;
        if (e.frame > 0) outstanding = Math.max(0, outstanding - 1);
        if (e.frame === 0) buildViews();
        else if (grew.newLights || (grew.newColumns && run.columns.some((c) => run.byId.get(c.layer)?.owner !== run.aircraft?.id))) rebuild3d = true;
        if (grew.newColumns) rebuildPlots = true;
        plotsDirty = true;
        break;
      }
      case 'accepted':
        for (const l of e.lines) text[l.line - 1] = l.text;
        lineTime = e.time_ms;
        {
          const sent = unanswered.length ? unanswered.shift() : null;
          awaitingCommand = sent ? sent.at : null;
          if (sent && sent.group && e.lines.length) groupOfLine.set(e.lines[e.lines.length - 1].line, sent.group);
          if (sent) panel.accepted(sent.group, sent.line);
        }
        showText();
        panel.showError('');
        break;
      case 'command':
        if (awaitingCommand !== null && e.line > 0) {
          awaitingFrame.push({ at: awaitingCommand, frame: e.frame });
          awaitingCommand = null;
        }
        if (run) run.addCommand(e);
        panel.follow(e, groupOfLine.get(e.line) || null);
        groupOfLine.delete(e.line);
        commands.push(e);
        showCommands();
        break;
      case 'checks':
        checks = e.checks;
        $('checks').innerHTML = checksHtml(checks);
        break;
      case 'error':
        if (e.text !== 'refused by the server' && e.line > 0) {
          const sent = unanswered.shift();
          if (sent && sent.group) panel.refused(sent.group);
        } else if (e.text === 'refused by the server') {
          // The server quotes at most 80 characters of the line it did not pass on.
          const i = unanswered.findIndex((u) => u.line.slice(0, 80) === e.input);
          if (i >= 0 && unanswered[i].group) panel.refused(unanswered[i].group);
          if (i >= 0) unanswered.splice(i, 1);
        }
        errors.push(e);
        panel.showError(e.text);
        break;
      case 'calls':
        callsPending = false;
        calls = e.calls;
        callsShown = e.frame;
        $('calls-frame').textContent = `(frame ${e.frame}${e.kept ? '' : ': no longer kept; see calls.jsonl'})`;
        $('calls').innerHTML = callsHtml(calls);
        break;
      case 'saved': {
        saved = { file: e.file, text: e.text };
        const blob = new Blob([e.text], { type: 'text/plain' });
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = `${run.summary.scenario}.scn`;
        a.textContent = 'download';
        $('saved').innerHTML = `saved as ${esc(e.file)} · `;
        $('saved').appendChild(a);
        a.click();
        break;
      }
      case 'end':
        endLive(`${stopping ? 'the stand was stopped: ' : ''}the run ended (${esc(runState(e.result).text)}); its files are in ${esc(e.run_dir)}`,
          e.result === 'ok' ? 'ok' : 'bad');
        if (e.checks) $('checks').innerHTML = checksHtml(e.checks);
        break;
      case 'crash':
        crashed = true;
        endLive(`the plug-in ${esc(e.result)}: ${esc(e.message)}`, 'bad');
        break;
      case 'fatal':
        endLive(`the simulator could not go on: ${esc(e.message)}`, 'bad');
        break;
      case 'server-stopping':
        stopping = true;
        endLive(`${esc(e.message)}: the run is ending`, 'bad');
        break;
      case 'exit':
        // A crash event said what happened: its words stay on the status line.
        endLive(!crashed && (e.message !== 'the stand ended' || !run) ? `${esc(e.message)}${e.stderr ? `: ${esc(e.stderr)}` : ''}` : null, 'bad');
        break;
      default:
        break;
    }
  }

  function connect() {
    const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/live?aircraft=${deliverable}`;
    ws = new WebSocket(url);
    ws.onmessage = (m) => {
      let e;
      try {
        e = JSON.parse(m.data);
      } catch {
        return;
      }
      onEvent(e);
    };
    ws.onclose = (c) => {
      const said = $('status').classList.contains('bad') || (c.code === 1000 && run && $('status').textContent.includes('the run ended'));
      endLive(said ? null : c.code === 1000 ? 'the stand closed' : `the connection to the stand was lost (${c.code}${c.reason ? `: ${esc(c.reason)}` : ''})`, 'bad');
    };
  }

  // The page's clock: asks for the frames the elapsed time at the chosen speed makes, keeping
  // no more than a few frames waiting for the simulator.
  function tick(now) {
    if (playing && playback) {
      tickAverage += (Math.min(now - lastTick, 200) - tickAverage) * 0.1;
      if (tickAverage > SLOW_TICK_MS && pixelRatio > MIN_PIXEL_RATIO) {
        pixelRatio = Math.max(MIN_PIXEL_RATIO, pixelRatio * 0.75);
        playback.setPixelRatio(pixelRatio);
        tickAverage = 16;
      }
    }
    if (playing && !ended && run) {
      owed += ((now - lastTick) / 1000) * frameRate * speed;
      const most = Math.max(2, FRAMES_AHEAD * speed);
      owed = Math.min(owed, most);
      const n = Math.floor(owed);
      if (n >= 1 && outstanding < most) {
        sendRaw(`!frames ${n}`);
        outstanding += n;
        owed -= n;
      }
    }
    lastTick = now;
    if (run && run.count > 0) {
      if (rebuild3d) buildViews();
      const f = followNewest ? run.count - 1 : shown;
      if (f !== shown) showFrame(f, followNewest);
      else drawView();
      if ((plotsDirty || rebuildPlots) && now - lastPlot > PLOT_EVERY_MS) redrawPlots();
      if (!callsPending && callsShown !== shown && now - lastCalls > CALLS_EVERY_MS && !ended) {
        callsPending = sendRaw(`!calls ${shown}`);
        callsAsked = shown;
        lastCalls = now;
      }
    }
    requestAnimationFrame(tick);
  }
  function play() {
    if (ended) return;
    playing = true;
    owed = 0;
    if (playback) playback.setPixelRatio(pixelRatio);
    $('play').textContent = '❚❚ pause';
  }
  // A paused view is drawn at the page's full resolution again.
  function pause() {
    if (playing && playback && pixelRatio < (window.devicePixelRatio || 1)) playback.setPixelRatio(window.devicePixelRatio || 1);
    playing = false;
    $('play').textContent = '▶ play';
  }

  // Charts outside the window are brought up to date once they come into it.
  window.addEventListener('scroll', () => { plotsDirty = true; }, { passive: true });
  $('plot-list').addEventListener('toggle', () => { plotsDirty = true; }, true);
  $('play').addEventListener('click', () => (playing ? pause() : play()));
  $('speed').addEventListener('change', (e) => { speed = Number(e.target.value); });
  $('step').addEventListener('click', () => {
    pause();
    if (sendRaw('!frames 1')) outstanding += 1;
  });
  $('finish').addEventListener('click', () => sendLine('finish'));
  $('save').addEventListener('click', () => sendRaw('!save'));
  $('scrub').addEventListener('input', () => showFrame(Number($('scrub').value), false));
  $('follow-newest').addEventListener('change', (e) => showFrame(run ? run.count - 1 : 0, e.target.checked));
  $('follow').addEventListener('change', (e) => playback && playback.setFollow(e.target.checked));
  // Another deliverable: a fresh aircraft on a fresh simulator.
  $('deliverable').addEventListener('change', (e) => {
    const u = new URL(location.href);
    u.searchParams.set('aircraft', e.target.value);
    location.assign(u.toString());
  });

  // Read-only view of the stand for tests and measurements.
  window.__live = Object.freeze({
    get ready() { return !!run && run.count > 0; },
    get ended() { return ended; },
    get frame() { return shown; },
    get frameCount() { return run ? run.count : 0; },
    get playing() { return playing; },
    get speed() { return speed; },
    get pixelRatio() { return pixelRatio; },
    get text() { return text.join('\n') + (text.length ? '\n' : ''); },
    get checks() { return checks; },
    get saved() { return saved; },
    get errors() { return errors.slice(); },
    get commands() { return commands.slice(); },
    get calls() { return { frame: callsShown, calls }; },
    get runDir() { return run ? $('run-folder').textContent : ''; },
    get scenario() { return run ? run.summary.scenario : ''; },
    get status() { return $('status').textContent; },
    // Whether the 3-D view shown has drawn its models in (or found it could not), and what it
    // could not draw of them.
    get viewLoaded() { return drawnFromModels; },
    get viewNotes() { return viewNotes.slice(); },
    // What the 3-D view draws for a layer: { kind: 'model' | 'box', meshes, world: the first
    // mesh's world position } (null: nothing).
    drawnAs: (layer) => {
      const list = playback ? playback.meshes(layer) : [];
      if (!list.length) return null;
      const m = list[0].matrixWorld.elements;
      return { kind: list.every((x) => x.name.endsWith(' mesh')) ? 'model' : 'box', meshes: list.length, world: [m[12], m[13], m[14]] };
    },
    // Milliseconds from each command sent to the first frame drawn that holds it.
    latencies: () => latencies.slice(),
    // When the page drew each new frame (performance.now(), the newest 2000).
    drawTimes: () => drawTimes.slice(),
    timeOf: (f) => (run ? run.time_ms[f] : undefined),
    layerIds: () => (run ? run.layers.map((l) => l.id) : []),
    recorded: (layer, f) => (run ? run.stateAt(layer, f) : null),
    worldPosition: (layer) => {
      const m = playback && playback.node(layer) ? playback.node(layer).matrixWorld.elements : null;
      return m ? [m[12], m[13], m[14]] : null;
    },
    plotValue: (layer, key, f) => (plots ? plots.valueOf(layer, key, f) : undefined),
    // As the report's: where a layer stands on the screen, and a lamp's halo.
    inView: (layer) => (playback ? playback.inView(layer) : null),
    glowOf: (layer) => (playback ? playback.glowOf(layer) : null),
    setSpeed(v) { speed = v; $('speed').value = String(v); },
    play,
    pause,
    send: (line) => sendLine(line),
  });

  connect();
  requestAnimationFrame((now) => { lastTick = now; tick(now); });
}

start();
