// The report's HTML pages: one per run and the index of a simulator call's runs.

const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));

// The page of one run. assets: relative folder of report.js/report.css; index: relative link to
// index.html (null: none); data: relative name of the run's report-data.js; models: the model
// scripts the page draws, relative to assets.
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

// The run's packed record as a script that sets a global (file:// pages cannot fetch files).
export function dataScript(packed) {
  return `window.__KRTA_RUN__ = ${JSON.stringify(packed)};\n`;
}

// The index page: every run of one simulator call, with links to their reports.
// contracts: links to the deliverables' layer pages, [{ href, title }].
export function indexPage({ assets, index, runs, contracts = [] }) {
  const rows = runs.map((r) => {
    const report = r.report ? `<a href="${esc(r.report)}">${esc(r.deliverable)} / ${esc(r.scenario)}</a>` : `${esc(r.deliverable)} / ${esc(r.scenario)} <span class="failed">(no report: ${esc(r.error || 'not written')})</span>`;
    return `<tr><td>${report}</td><td class="${r.result === 'ok' ? 'ok' : 'failed'}">${esc(r.result)}</td>` +
      `<td>${esc(r.frames)}</td><td>${esc((Number(r.simulated_ms) / 1000).toFixed(3))}</td>` +
      `<td>${esc(r.checks_failed)}</td><td>${esc(r.warnings)}</td><td>${esc(r.host_errors)}</td></tr>`;
  }).join('\n');
  const failed = runs.filter((r) => r.result !== 'ok').length;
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
<h1>Simulator runs <span class="muted">(${runs.length} runs at ${esc(index.frame_rate)} frames/s, ${failed} not ok)</span></h1>
<table>
<thead><tr><th>run</th><th>result</th><th>frames</th><th>simulated (s)</th><th>checks failed</th><th>warnings</th><th>host errors</th></tr></thead>
<tbody>
${rows}
</tbody>
</table>
${contracts.length ? `<p>The layer contract: ${contracts.map((c) => `<a href="${esc(c.href)}">${esc(c.title)}</a>`).join(', ')}.</p>` : ''}
</div>
</body>
</html>
`;
}
