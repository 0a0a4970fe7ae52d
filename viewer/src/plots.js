// Plots over time of every quantity the run moved, one section per part and one chart per kind
// of quantity, with the scenario's commands and the commands the plug-in sent itself marked on
// the time axis, and the playback's current time as a line.
import uPlot from 'uplot';
import { GROUPS } from './groups.js';
import { commandLabel, commandName, markedCommands } from './commands.js';
import { real } from './data.js';

const KINDS = [
  { kind: 'offset', title: 'translation', unit: 'm' },
  { kind: 'rotation', title: 'rotation', unit: 'degrees' },
  { kind: 'level', title: 'light level (property 41)', unit: 'level' },
  { kind: 'transparency', title: 'transparency (property 23: 0 opaque, 255 invisible)', unit: '0..255', stepped: true },
  { kind: 'visible', title: 'visible (1 shown, 0 hidden)', unit: '0 / 1', stepped: true },
  { kind: 'light_present', title: 'light set (1) or removed (0)', unit: '0 / 1', stepped: true },
  { kind: 'light_position', title: 'light position', unit: 'm' },
  { kind: 'light_range', title: 'light range', unit: 'm', stepped: true },
];

const PALETTE = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
                 '#17becf', '#bcbd22', '#7f7f7f', '#393b79', '#637939', '#8c6d31', '#843c39',
                 '#7b4173', '#3182bd', '#e6550d', '#31a354', '#756bb1', '#636363'];

// Dense columns of the host lights: set or not, position and range per frame.
function lightColumns(run) {
  const out = [];
  for (const l of run.lights) {
    const present = new Float64Array(run.count);
    const pos = [0, 1, 2].map(() => new Float64Array(run.count).fill(NaN));
    const range = new Float64Array(run.count).fill(NaN);
    for (let f = 0; f < run.count; f++) {
      const s = l.at[f] >= 0 ? l.states[l.at[f]] : null;
      if (!s || !s.present) continue;
      present[f] = 1;
      for (let k = 0; k < 3; k++) pos[k][f] = real(s.position[k]);
      range[f] = real(s.range);
    }
    const name = `light ${l.index}`;
    out.push({ layer: name, key: 'present', kind: 'light_present', label: 'set', data: present });
    ['x', 'y', 'z'].forEach((a, k) => out.push({ layer: name, key: `p${a}`, kind: 'light_position', label: a, data: pos[k] }));
    out.push({ layer: name, key: 'range', kind: 'light_range', label: 'range', data: range });
  }
  return out;
}

// Draws the command markers into the plot area: a dashed line and label per scenario command,
// a band per run of commands the plug-in sent itself.
function drawMarkers(u, marks) {
  const ctx = u.ctx;
  const { left, top, width, height } = u.bbox;
  const px = (t) => u.valToPos(t, 'x', true);
  ctx.save();
  ctx.beginPath();
  ctx.rect(left, top, width, height);
  ctx.clip();
  const dpr = uPlot.pxRatio;
  ctx.font = `${10 * dpr}px sans-serif`;
  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  let sentX = -1e9;
  let sentRow = 0;
  for (const s of marks.sent) {
    const x0 = px(s.t0);
    const x1 = Math.max(px(s.t1), x0 + 2 * dpr);
    ctx.fillStyle = 'rgba(255, 165, 0, 0.16)';
    ctx.fillRect(x0, top, x1 - x0, height);
    sentRow = x0 - sentX < 50 * dpr ? sentRow + 1 : 0;
    sentX = x0;
    ctx.fillStyle = '#b36b00';
    ctx.fillText(s.label, x0 + 2 * dpr, top + height - (4 + 11 * sentRow) * dpr);
  }
  ctx.setLineDash([4 * dpr, 3 * dpr]);
  ctx.strokeStyle = '#555';
  ctx.lineWidth = dpr;
  let lastX = -1e9;
  let row = 0;
  for (const c of marks.commands) {
    const x = Math.round(px(c.t)) + 0.5;
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    row = x - lastX < 60 * dpr ? (row + 1) % 4 : 0;
    lastX = x;
    ctx.fillStyle = '#333';
    ctx.fillText(c.label, x + 2 * dpr, top + (11 + 11 * row) * dpr);
  }
  ctx.restore();
}

// The markers of the run, in seconds.
function runMarks(run) {
  const commands = markedCommands(run.summary).map((c) => ({
    t: (c.time_ms !== undefined ? c.time_ms : run.time_ms[c.frame] || 0) / 1000,
    label: commandLabel(c), title: commandName(c.code),
  }));
  const sent = run.sent.map((s) => ({
    t0: run.time_ms[Math.max(0, s.first - 1)] / 1000,
    t1: run.time_ms[s.last] / 1000,
    label: `${commandLabel(s)}${s.count > 1 ? ` ×${s.count}` : ''}`,
  }));
  return { commands, sent };
}

// Builds every plot into container. onSeek(frame) is called when a plot is clicked.
// Returns { setFrame(f), charts, valueOf(layer, key, f) }.
export function buildPlots(container, run, onSeek) {
  let x = Float64Array.from(run.time_ms, (t) => t / 1000);
  let marks = runMarks(run);
  const all = run.columns.map((c) => ({ ...c, group: run.byId.get(c.layer)?.group || 'other' }))
    .concat(lightColumns(run).map((c) => ({ ...c, group: 'host_light' })));
  const charts = [];
  const heads = [];
  if (all.length === 0) {
    container.innerHTML = '<p class="muted">No layer or host light changed after frame 0: the run moved nothing.</p>';
  }

  const legend = document.createElement('p');
  legend.className = 'plot-legend';
  legend.innerHTML = 'Dashed lines: the scenario\'s commands. Shaded bands: commands the plug-in sent to its own object ' +
    '(the landing run\'s phase commands). Click a plot to move the playback there; drag to zoom, double-click to zoom out.';
  container.appendChild(legend);

  let current = 0;
  function place(f) {
    const t = x[f];
    for (const { u, head } of heads) {
      const px = u.valToPos(t, 'x');
      head.style.transform = `translateX(${px}px)`;
      head.style.display = px >= 0 && px <= u.over.clientWidth ? 'block' : 'none';
    }
  }

  for (const g of GROUPS) {
    const cols = all.filter((c) => c.group === g.id);
    if (cols.length === 0) continue;
    const section = document.createElement('details');
    section.open = true;
    section.className = 'plot-group';
    section.dataset.group = g.id;
    const layers = new Set(cols.map((c) => c.layer));
    section.innerHTML = `<summary><span class="swatch" style="background:${g.colour}"></span>${g.title} ` +
      `<span class="muted">(${layers.size} layer${layers.size === 1 ? '' : 's'}, ${cols.length} quantities)</span></summary>`;
    container.appendChild(section);
    for (const k of KINDS) {
      const kc = cols.filter((c) => c.kind === k.kind);
      if (kc.length === 0) continue;
      const box = document.createElement('div');
      box.className = 'chart';
      section.appendChild(box);
      const series = [{ label: 'time (s)', value: (u, v) => (v == null ? '-' : v.toFixed(3)) }];
      kc.forEach((c, i) => series.push({
        label: `${c.layer} ${c.label}`,
        stroke: PALETTE[i % PALETTE.length],
        width: 1.25,
        points: { show: false },
        paths: k.stepped ? uPlot.paths.stepped({ align: 1 }) : undefined,
        value: (u, v) => (v == null ? '-' : String(+v.toPrecision(7))),
      }));
      const opts = {
        title: `${g.title}: ${k.title}`,
        width: Math.max(300, container.clientWidth - 24),
        height: 200,
        scales: { x: { time: false } },
        axes: [{ label: 'time (s)' }, { label: k.unit, size: 60 }],
        series,
        cursor: { sync: { key: 'krta-time' }, drag: { x: true, y: false } },
        legend: { live: true },
        hooks: { draw: [(u) => drawMarkers(u, marks)], setScale: [() => place(current)], setSize: [() => place(current)] },
      };
      const u = new uPlot(opts, [x, ...kc.map((c) => c.data)], box);
      const head = document.createElement('div');
      head.className = 'playhead';
      u.over.appendChild(head);
      heads.push({ u, head });
      u.over.addEventListener('click', (e) => {
        const t = u.posToVal(e.offsetX, 'x');
        onSeek(run.frameAtTime(t * 1000));
      });
      charts.push({ group: g.id, kind: k.kind, u, columns: kc });
    }
  }

  const ro = new ResizeObserver(() => {
    const w = Math.max(300, container.clientWidth - 24);
    for (const c of charts) if (Math.abs(c.u.width - w) > 1) c.u.setSize({ width: w, height: 200 });
    place(current);
  });
  ro.observe(container);

  return {
    charts,
    setFrame(f) {
      current = f;
      place(f);
    },
    // The value a chart holds for one quantity at frame f, or undefined when no chart plots it.
    valueOf(layer, key, f) {
      for (const c of charts) {
        const i = c.columns.findIndex((col) => col.layer === layer && col.key === key);
        if (i >= 0) return c.u.data[i + 1][f];
      }
      return undefined;
    },
    // Takes the run's frames and commands again, for a run that grows while it is shown (the
    // live stand): the same quantities over more frames.
    // With onScreenOnly, charts outside the window are left for a later call.
    refresh(onScreenOnly = false) {
      x = Float64Array.from(run.time_ms, (t) => t / 1000);
      marks = runMarks(run);
      const lights = new Map(lightColumns(run).map((c) => [`${c.layer}\t${c.key}`, c]));
      for (const c of charts) {
        if (onScreenOnly) {
          const r = c.u.root.getBoundingClientRect();
          if (r.bottom < 0 || r.top > window.innerHeight || c.u.root.offsetParent === null) continue;
        }
        c.columns = c.columns.map((col) => lights.get(`${col.layer}\t${col.key}`) || col);
        c.u.setData([x, ...c.columns.map((col) => col.data)]);
      }
      place(current);
    },
    // The series every chart plots: [{ group, kind, layer, key }].
    series() {
      return charts.flatMap((c) => c.columns.map((col) => ({ group: c.group, kind: c.kind, layer: col.layer, key: col.key })));
    },
  };
}
