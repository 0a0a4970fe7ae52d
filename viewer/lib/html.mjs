// The report's HTML pages: one per run and the index of a simulator call's runs.
import zlib from 'node:zlib';
import { packedJson } from './pack.mjs';
import { countOf } from '../src/words.js';
import { missingLayerLines, runBadge } from '../src/states.js';

const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

// The page of one run. assets: relative folder of report.js/report.css; index: relative link to
// index.html (null: none); data: relative name of the run's report-data.js.
// models: the model scripts the page draws, relative to assets.
export function runPage({ title, assets, index, data, models = [] }) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(title)}</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${esc(assets)}/report.css">
</head>
<body>
<div id="app"><p>Loading the report…</p></div>
<script>window.__KRTA_INDEX__ = ${JSON.stringify(index)};</script>
<script src="${esc(data)}"></script>
${models.map((m) => `<script src="${esc(assets)}/${esc(m)}"></script>\n`).join('')}<script src="${esc(assets)}/report.js"></script>
</body>
</html>
`;
}

// The page of a run whose plug-in crashed or hung (index.json's entry: no summary was written):
// what happened and where, in red, and the trace files that hold every call before it.
export function crashPage({ run, assets, index, files }) {
  const c = run.crash;
  const rows = [['cause', c.cause], ['where', c.where], ['frame', c.frame]];
  if (c.command) rows.push(['command', `${c.code} (${c.command})`]);
  if (c.at) rows.push(['scenario line', c.at]);
  rows.push(['last host calls', (c.last_calls || []).join(', ') || 'none']);
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${esc(run.deliverable)} / ${esc(run.scenario)}: ${esc(run.result)}</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${esc(assets)}/report.css">
</head>
<body>
<div class="index crash-page">
${index ? `<p><a href="${esc(index)}">all runs</a></p>` : ''}
<h1>${esc(run.deliverable)} / ${esc(run.scenario)} <span class="badge failed">${esc(run.result)}</span></h1>
<p class="error-text">${esc(c.message)}</p>
<table>
${rows.map(([k, v]) => `<tr><th>${esc(k)}</th><td>${esc(v)}</td></tr>`).join('\n')}
</table>
<p>${files.length ? `The trace up to the command in flight: ${files.map((f) => `<a href="${esc(f)}">${esc(f)}</a>`).join(', ')}.` : 'No trace was written.'}</p>
</div>
</body>
</html>
`;
}

// The run's packed record as a script that sets a global (file:// pages cannot fetch files):
// its JSON gzip-compressed in base64, which the page unpacks with DecompressionStream.
export function dataScript(packed) {
  const gz = zlib.gzipSync(Buffer.from(packedJson(packed), 'utf8'), { level: 9 });
  return `window.__KRTA_RUN_GZ__ = "${gz.toString('base64')}";\n`;
}

// The scenario a run played, as the index groups runs: its folder without the deliverable
// ("flaps", or "taxi-2" for the second of two files of one name).
function scenarioKey(r) {
  return r.folder ? r.folder.split('/').slice(1).join('/') : r.scenario;
}

// The run's host calls (packCalls) as a script that sets a global, loaded when the page asks.
export function callsScript(calls) {
  return `window.__KRTA_CALLS__ = ${JSON.stringify(calls)};\n`;
}

// The layers a run's model lacks, as its index cell lists them: each with the run's lines that
// would have moved it (from its summary, as the run page says it), or by name alone when the
// run left no summary; '' for a complete model.
function missingLayersCell(r) {
  const detailed = Array.isArray(r.missing_detail) && r.missing_detail.length ? r.missing_detail : null;
  const missing = detailed || (Array.isArray(r.missing_layers) ? r.missing_layers.map((name) => ({ name })) : []);
  if (!missing.length) return '';
  const item = (m) => `<li><code>${esc(m.name)}</code>${detailed ? `: ${missingLayerLines(m, esc)}` : ''}</li>`;
  return `<div class="missing-layers">the model lacks ${countOf(missing.length, 'layer')} the plug-in looks up:<ul>${missing.map(item).join('')}</ul></div>`;
}

// One run's cell of the index: its result, a link to its report and its counts.
function runCell(r) {
  if (!r) return '<td class="muted">not run</td>';
  const result = runBadge(r.result, esc);
  if (r.result === 'interrupted') {
    return `<td class="run" data-deliverable="${esc(r.deliverable)}" data-result="interrupted">${result}` +
      ' <span class="muted">the call was interrupted before this run finished; nothing of it was kept</span></td>';
  }
  const link = r.report ? `<a href="${esc(r.report)}">report</a>` : `<span class="error-text">no report: ${esc(r.error || 'not written')}</span>`;
  const counts = r.crash ? `<span class="error-text">${esc(r.crash.message)}</span>`
    : `${esc(countOf(r.frames, 'frame'))}, ${esc((Number(r.simulated_ms) / 1000).toFixed(3))} s` +
    `<br>${esc(countOf(r.checks_failed, 'check'))} failed, ${esc(countOf(r.warnings, 'warning'))}, ${esc(countOf(r.host_errors, 'host error'))}` +
    missingLayersCell(r);
  return `<td class="run" data-deliverable="${esc(r.deliverable)}" data-result="${esc(r.result)}">${result} ${link}<div class="counts">${counts}</div></td>`;
}

// The index page: every scenario of one simulator call, a row each, with its title and the run
// of each deliverable side by side (result, report link, counts).
// contracts: links to the deliverables' layer pages, [{ href, title }].
export function indexPage({ assets, index, runs, contracts = [] }) {
  const deliverables = [...new Set(runs.map((r) => r.deliverable))];
  const rows = new Map();
  for (const r of runs) {
    const key = scenarioKey(r);
    if (!rows.has(key)) rows.set(key, { key, first: r, byDeliverable: new Map() });
    rows.get(key).byDeliverable.set(r.deliverable, r);
  }
  const body = [...rows.values()].map((row) => {
    const r = row.first;
    const source = r.source && r.source !== 'builtin' ? ` <span class="muted">(${esc(r.source)})</span>` : '';
    return `<tr data-scenario="${esc(row.key)}"><td class="scenario"><b>${esc(row.key)}</b>${source}` +
      `${r.title ? `<div class="scenario-title">${esc(r.title)}</div>` : ''}</td>` +
      deliverables.map((d) => runCell(row.byDeliverable.get(d))).join('') + '</tr>';
  }).join('\n');
  const count = (result) => runs.filter((r) => r.result === result).length;
  const incomplete = count('incomplete_model');
  const interrupted = count('interrupted');
  const failed = runs.length - count('ok') - incomplete - interrupted;
  const broken = ['crashed', 'hung'].filter((k) => count(k)).map((k) => `, ${count(k)} ${k}`).join('');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Simulator runs</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${esc(assets)}/report.css">
</head>
<body>
<div class="index">
<h1>Simulator runs <span class="muted">(${countOf(runs.length, 'run')} of ${countOf(rows.size, 'scenario')} at ${esc(index.frame_rate)} frames/s:
${runs.length - failed - incomplete - interrupted} clean, ${incomplete ? `${incomplete} on an incomplete model, ` : ''}${failed - count('crashed') - count('hung')} failed${broken}${interrupted ? `, ${interrupted} interrupted` : ''})</span></h1>
${contracts.length ? `<p class="contracts">The layers each deliverable looks up in a model, and what the runs did to them: ${contracts.map((c) => `<a href="${esc(c.href)}">${esc(c.title)}</a>`).join(', ')}.</p>` : ''}
<table>
<thead><tr><th>scenario</th>${deliverables.map((d) => `<th>${esc(d)}</th>`).join('')}</tr></thead>
<tbody>
${body}
</tbody>
</table>
</div>
</body>
</html>
`;
}

// The data of a comparison page: run A as the page's run, run B as its ghost, and the two
// folders they came from (as the user named them).
export function diffDataScript(packedA, packedB, folders) {
  const gz = (p) => zlib.gzipSync(Buffer.from(packedJson(p), 'utf8'), { level: 9 }).toString('base64');
  return `window.__KRTA_RUN_GZ__ = "${gz(packedA)}";\nwindow.__KRTA_GHOST_GZ__ = "${gz(packedB)}";\n` +
    `window.__KRTA_DIFF__ = ${JSON.stringify(folders)};\n`;
}

// What a parting is, in words: "frame 120 (2.000 s), layer Z_1nose01 rx: A 50.5, B 50.75".
export function partingWords(p) {
  if (!p) return 'identical layer states';
  const where = p.layer ? `, layer ${p.layer} ${p.quantity}` : `, ${p.quantity}`;
  return `the states part at frame ${p.frame} (${(p.time_ms / 1000).toFixed(3)} s)${where}: A ${p.a}, B ${p.b}`;
}

// The index of a comparison of two output folders: every run in both, identical or where it
// parts (with a link to its page), and the runs in one only.
// rows: [{ key, parting, page, problem }]; onlyA, onlyB: run keys.
export function diffIndexPage({ assets, folders, rows, onlyA, onlyB }) {
  const differ = rows.filter((r) => r.parting || r.problem).length;
  const cell = (r) => (r.problem ? `<td class="error-text">cannot compare: ${esc(r.problem)}</td>`
    : r.parting ? `<td data-result="differs"><span class="badge failed">differs</span> <a href="${esc(r.page)}">both overlaid</a>
      <div class="counts">${esc(partingWords(r.parting))}</div></td>`
      : '<td data-result="identical"><span class="badge ok">identical</span></td>');
  const only = (list, side) => (list.length ? `<p>Only in ${side}: ${list.map((k) => `<code>${esc(k)}</code>`).join(', ')}</p>` : '');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>A against B</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${esc(assets)}/report.css">
</head>
<body>
<div class="index diff-index">
<h1>A against B <span class="muted">(${countOf(rows.length, 'run')} in both: ${rows.length - differ} identical, ${differ} differ;
${onlyA.length} only in A, ${onlyB.length} only in B)</span></h1>
<p>A: <code>${esc(folders.a)}</code><br>B: <code>${esc(folders.b)}</code></p>
<table>
<thead><tr><th>run</th><th>layer states</th></tr></thead>
<tbody>
${rows.map((r) => `<tr data-run="${esc(r.key)}"><td><b>${esc(r.key)}</b></td>${cell(r)}</tr>`).join('\n')}
</tbody>
</table>
${only(onlyA, 'A')}${only(onlyB, 'B')}
</div>
</body>
</html>
`;
}
