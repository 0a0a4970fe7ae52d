// Plots over time of every quantity the run moved, one section per part and one chart per kind
// of quantity, with the scenario's commands and the commands the plug-in sent itself marked on
// the time axis, and the playback's current time as a line.
import uPlot from 'uplot';
import { GROUPS } from './groups.js';
import { commandLabel, commandName, markedCommands } from './commands.js';
import { real } from './runmodel.js';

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

// An axis whose ticks come from axisTicks, about one every `spacing` pixels; the labels it
// draws are kept in ticks[which] for the page's test hook.
function tickedAxis(ticks, which, label, spacing, size) {
  const axis = {
    label,
    splits: (u, i, min, max) => {
      const px = which === 'x' ? u.bbox.width / uPlot.pxRatio : u.bbox.height / uPlot.pxRatio;
      const t = axisTicks(min, max, Math.floor(px / spacing));
      axis.decimals = t.decimals;
      return t.ticks;
    },
    values: (u, splits) => {
      const labels = splits.map((v) => v.toLocaleString('en-US', { minimumFractionDigits: axis.decimals, maximumFractionDigits: axis.decimals }));
      ticks[which] = labels;
      return labels;
    },
  };
  if (size) axis.size = size;
  return axis;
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
  if (marks.parting !== undefined) {
    // Where a compared run first parts from this one: a red line across the plot.
    const x = Math.round(px(marks.parting)) + 0.5;
    ctx.setLineDash([]);
    ctx.strokeStyle = '#7c3aed';
    ctx.lineWidth = 2 * dpr;
    ctx.beginPath();
    ctx.moveTo(x, top);
    ctx.lineTo(x, top + height);
    ctx.stroke();
    ctx.fillStyle = '#7c3aed';
    ctx.textAlign = 'right';
    ctx.fillText('A and B part', x - 3 * dpr, top + height - 4 * dpr);
    ctx.textAlign = 'left';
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

// A marker's label: the scenario line as written ("gear up"), cut to a length that fits.
function markerLabel(c) {
  const text = c.text || commandLabel(c);
  return text.length > 28 ? `${text.slice(0, 27)}…` : text;
}

// The markers of the run, in seconds.
function runMarks(run) {
  const commands = markedCommands(run.summary).map((c) => ({
    t: (c.time_ms !== undefined ? c.time_ms : run.time_ms[c.frame] || 0) / 1000,
    label: markerLabel(c), title: commandName(c.code),
  }));
  const sent = run.sent.map((s) => ({
    t0: run.time_ms[Math.max(0, s.first - 1)] / 1000,
    t1: run.time_ms[s.last] / 1000,
    label: `${commandLabel(s)}${s.count > 1 ? ` ×${s.count}` : ''}`,
  }));
  return { commands, sent };
}

// A round step for about `want` intervals over span: 1, 2, 2.5 or 5 times a power of ten.
function niceStep(span, want) {
  const raw = span / want;
  const p = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}

// Decimals that show every multiple of step exactly (2.5 needs one, 0.25 two).
function decimalsOf(step) {
  for (let d = 0; d <= 12; d++) if (Math.abs(Math.round(step * 10 ** d) - step * 10 ** d) < 1e-6) return d;
  return 12;
}

// Tick positions of an axis from min to max, at least three labelled ticks whatever the range
// (a range of ±3.7 degrees gets -2, 0, 2; a constant gets ticks around its value). want is the
// number of intervals the axis has room for.
export function axisTicks(min, max, want) {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return { ticks: [], decimals: 0 };
  if (max - min < 1e-12 * Math.max(1, Math.abs(min))) {
    const pad = Math.abs(min) > 0 ? Math.abs(min) * 0.1 : 1;
    min -= pad;
    max += pad;
  }
  let step = 0;
  let first = 0;
  let last = -1;
  // Finer steps until three ticks fall inside the range.
  for (let n = Math.max(2, want); last - first < 2 && n <= 64 * Math.max(2, want); n *= 2) {
    step = niceStep(max - min, n);
    first = Math.ceil(min / step - 1e-9);
    last = Math.floor(max / step + 1e-9);
  }
  const ticks = [];
  for (let i = first; i <= last; i++) ticks.push(i * step === 0 ? 0 : i * step);
  return { ticks, decimals: decimalsOf(step) };
}

// Angles as a person reads them on a dial: wrapped into (-180, 180].
export function wrapDegrees(v) {
  if (!Number.isFinite(v)) return v;
  const w = v - 360 * Math.ceil((v - 180) / 360);
  return w === 0 ? 0 : w;
}

// Groups of columns whose values are equal at every frame: a Map from column index to the
// size of its group (1 for a column that lies on no other).
function identicalCounts(columns) {
  const counts = new Array(columns.length).fill(1);
  const groups = [];
  columns.forEach((c, i) => {
    const g = groups.find((x) => sameData(columns[x[0]].data, c.data));
    if (g) g.push(i);
    else groups.push([i]);
  });
  for (const g of groups) for (const i of g) counts[i] = g.length;
  return counts;
}

function sameData(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !(a[i] !== a[i] && b[i] !== b[i])) return false;
  return true;
}

// A quantity of the run that the compared run moves and it does not: constant at its value.
function heldColumn(run, c, count) {
  const v = run.value(c.layer, c.key, 0);
  return { ...c, data: new Float64Array(count).fill(v) };
}

// The same quantity in the compared run, frame by frame beside the run's (NaN past its end).
function comparedColumn(other, c, count) {
  const source = c.kind.startsWith('light') ? lightColumns(other).find((o) => o.layer === c.layer && o.key === c.key) : null;
  const data = new Float64Array(count);
  for (let f = 0; f < count; f++) {
    if (f >= other.count) data[f] = NaN;
    else if (source) data[f] = source.data[f];
    else if (c.kind.startsWith('light')) data[f] = NaN;
    else data[f] = other.value(c.layer, c.key, f);
  }
  return { ...c, data };
}

// Builds every plot into container. onSeek(frame) is called when a plot is clicked. compare,
// when given, is { run: B, parting: frame or null }: each chart also draws B's values of the same
// quantities, dashed, and a purple line where the states first part.
// Returns { setFrame(f), charts, valueOf(layer, key, f) }.
export function buildPlots(container, run, onSeek, compare = null) {
  let x = Float64Array.from(run.time_ms, (t) => t / 1000);
  let marks = runMarks(run);
  let all = run.columns.map((c) => ({ ...c, group: run.byId.get(c.layer)?.group || 'other' }))
    .concat(lightColumns(run).map((c) => ({ ...c, group: 'host_light' })));
  if (compare) {
    const other = compare.run;
    const have = new Set(all.map((c) => `${c.layer}\t${c.key}`));
    const extra = other.columns.filter((c) => !have.has(`${c.layer}\t${c.key}`))
      .map((c) => ({ ...heldColumn(run, c, run.count), group: run.byId.get(c.layer)?.group || other.byId.get(c.layer)?.group || 'other' }));
    all = all.concat(extra);
    if (compare.parting !== null && compare.parting !== undefined) marks.parting = x[Math.min(compare.parting, run.count - 1)];
  }
  const charts = [];
  const heads = [];
  if (all.length === 0) {
    container.innerHTML = '<p class="muted">No layer or host light changed after frame 0: the run moved nothing.</p>';
  }

  const hasRotation = all.some((c) => c.kind === 'rotation');
  if (hasRotation) {
    const option = document.createElement('label');
    option.className = 'plot-option';
    option.innerHTML = '<input type="checkbox" id="wrap-angles"> show rotations wrapped to ±180° ' +
      '(they are plotted as the plug-in sent them: a wheel or a steered nose wheel may pass ±360°)';
    container.appendChild(option);
    option.querySelector('input').addEventListener('change', (e) => {
      wrapped = e.target.checked;
      for (const c of charts) {
        if (c.kind !== 'rotation') continue;
        c.u.setData([x, ...c.columns.map((col) => shownData(col)), ...c.ghosts.map((col) => shownData(col))]);
        c.u.setLegend({ idx: current }, false);
      }
    });
  }

  const legend = document.createElement('p');
  legend.className = 'plot-legend';
  legend.innerHTML = 'Dashed lines: the scenario\'s commands. Shaded bands: commands the plug-in sent to its own object ' +
    '(the landing run\'s phase commands). Click a plot to move the playback there; drag to zoom, double-click to zoom out.';
  container.appendChild(legend);

  let current = 0;
  let wrapped = false;
  // What a chart plots for a column: the values as sent, or rotations wrapped to ±180°.
  function shownData(c) {
    return wrapped && c.kind === 'rotation' ? c.data.map(wrapDegrees) : c.data;
  }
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
      const ticks = { x: [], y: [] };
      const series = [{ label: 'time (s)', value: (u, v) => (v == null ? '-' : v.toFixed(3)) }];
      const same = identicalCounts(kc);
      const ghosts = compare ? kc.map((c) => comparedColumn(compare.run, c, run.count)) : [];
      kc.forEach((c, i) => series.push({
        label: `${c.layer} ${c.label}${same[i] > 1 ? ` (${same[i]} identical)` : ''}`,
        stroke: PALETTE[i % PALETTE.length],
        width: 1.25,
        points: { show: false },
        paths: k.stepped ? uPlot.paths.stepped({ align: 1 }) : undefined,
        value: (u, v) => (v == null ? '-' : String(+v.toPrecision(7))),
      }));
      // B's series after all of A's, so that series i + 1 is still A's column i.
      ghosts.forEach((c, i) => series.push({
        label: `B: ${c.layer} ${c.label}`,
        stroke: PALETTE[i % PALETTE.length],
        width: 1.5,
        dash: [6, 4],
        points: { show: false },
        paths: k.stepped ? uPlot.paths.stepped({ align: 1 }) : undefined,
        value: (u, v) => (v == null || Number.isNaN(v) ? '-' : String(+v.toPrecision(7))),
      }));
      const opts = {
        title: `${g.title}: ${k.title}`,
        width: Math.max(300, container.clientWidth - 24),
        height: 200,
        scales: { x: { time: false } },
        axes: [tickedAxis(ticks, 'x', 'time (s)', 90, null), tickedAxis(ticks, 'y', k.unit, 28, 60)],
        series,
        cursor: { sync: { key: 'krta-time' }, drag: { x: true, y: false } },
        legend: { live: true },
        hooks: { draw: [(u) => drawMarkers(u, marks)], setScale: [() => place(current)], setSize: [() => place(current)] },
      };
      const u = new uPlot(opts, [x, ...kc.map((c) => shownData(c)), ...ghosts.map((c) => shownData(c))], box);
      const head = document.createElement('div');
      head.className = 'playhead';
      u.over.appendChild(head);
      heads.push({ u, head });
      u.over.addEventListener('click', (e) => {
        const t = u.posToVal(e.offsetX, 'x');
        onSeek(run.frameAtTime(t * 1000));
      });
      u.over.addEventListener('mouseleave', () => requestAnimationFrame(() => u.setLegend({ idx: current }, false)));
      charts.push({ group: g.id, kind: k.kind, u, columns: kc, ghosts, ticks, title: opts.title });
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
      // The legends show every series' value at the frame shown (hovering shows the cursor's).
      for (const c of charts) if (c.u.cursor.left < 0 || c.u.cursor.left === undefined) c.u.setLegend({ idx: f }, false);
    },
    // The labelled ticks each chart draws: [{ title, x: [labels], y: [labels] }].
    ticks() {
      return charts.map((c) => ({ title: c.title, x: c.ticks.x.slice(), y: c.ticks.y.slice() }));
    },
    // The legend of each chart as shown: [{ title, entries: [{ label, value }] }].
    legends() {
      return charts.map((c) => ({
        title: c.title,
        entries: Array.from(c.u.root.querySelectorAll('.u-legend .u-series')).slice(1).map((tr) => ({
          label: tr.querySelector('.u-label').textContent.trim(), value: tr.querySelector('.u-value').textContent.trim() })),
      }));
    },
    // Whether rotations are shown wrapped to ±180°.
    get wrapped() { return wrapped; },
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
    // What the charts hold of the compared run for one quantity at frame f (undefined: none).
    comparedValueOf(layer, key, f) {
      for (const c of charts) {
        const i = (c.ghosts || []).findIndex((col) => col.layer === layer && col.key === key);
        if (i >= 0) return c.u.data[c.columns.length + i + 1][f];
      }
      return undefined;
    },
    // Where the red line of the first parting is drawn, seconds; undefined without one.
    get partingTime() { return marks.parting; },
  };
}
