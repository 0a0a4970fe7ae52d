// The layer contract page of a deliverable: every layer name its plug-in looked up when it
// started (from a run's calls.jsonl, never a kept list) and what its runs did to each layer
// (from the packed runs: axes moved and their ranges, shown / hidden, transparency, level).
import fs from 'node:fs';
import readline from 'node:readline';
import { checkFormat, COMPONENTS, PACKED_FORMAT, real } from '../src/runmodel.js';
import { countOf } from '../src/words.js';

const esc = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
// The keys of the placement's axes: translation (m) and rotation (degrees).
const AXES = COMPONENTS.filter((c) => c.kind === 'offset' || c.kind === 'rotation').map((c) => c.key);

// Per layer id and key, the least and greatest finite value a packed run holds:
// { id: { key: [lo, hi] } }. Throws on a record of another format.
export function usesOf(packed) {
  checkFormat('the packed record', packed.format, PACKED_FORMAT);
  const uses = {};
  const widen = (id, key, v) => {
    if (!Number.isFinite(v)) return;
    const u = uses[id] || (uses[id] = {});
    const r = u[key];
    u[key] = r ? [Math.min(r[0], v), Math.max(r[1], v)] : [v, v];
  };
  for (const [id, init] of Object.entries(packed.initial)) for (const [key, v] of Object.entries(init)) widen(id, key, real(v));
  for (const c of packed.columns) for (const v of c.v) widen(c.layer, c.key, real(v));
  return uses;
}

// Widens the ranges of into by those of from.
export function mergeUses(into, from) {
  for (const [id, u] of Object.entries(from)) {
    const t = into[id] || (into[id] = {});
    for (const [key, r] of Object.entries(u)) t[key] = t[key] ? [Math.min(t[key][0], r[0]), Math.max(t[key][1], r[1])] : [...r];
  }
  return into;
}

// The names the plug-in looked up at CMD_INIT in a run (first lookup first), read from the
// run's calls.jsonl: the SearchLayer lines between the command line {"frame":0,"during":-1}
// and the next command line.
export async function lookupsOf(callsFile) {
  const names = [];
  const seen = new Set();
  if (!fs.existsSync(callsFile)) return names;
  const lines = readline.createInterface({ input: fs.createReadStream(callsFile, { encoding: 'utf8' }), crlfDelay: Infinity });
  let init = false;
  for await (const line of lines) {
    if (line.startsWith('{"frame":') || line.startsWith('{"during":')) {
      if (init) break;
      init = line.startsWith('{"frame":0,"during":-1');
      continue;
    }
    if (!init || !line.startsWith('{"SearchLayer":')) continue;
    const call = JSON.parse(line);
    if (typeof call.name === 'string' && !seen.has(call.name)) {
      seen.add(call.name);
      names.push(call.name);
    }
  }
  lines.close();
  return names;
}

// What the runs did to one layer, in words.
function useText(u) {
  if (!u) return 'not in the runs\' scene';
  const parts = [];
  for (const key of AXES) {
    const r = u[key];
    if (r && (r[0] !== 0 || r[1] !== 0)) parts.push(`${key} ${+r[0].toPrecision(6)} .. ${+r[1].toPrecision(6)}`);
  }
  if (u.vis && u.vis[0] !== u.vis[1]) parts.push('shown and hidden');
  else if (u.vis && u.vis[1] === 0) parts.push('hidden');
  if (u.tr && u.tr[0] !== u.tr[1]) parts.push(`transparency ${u.tr[0]} .. ${u.tr[1]}`);
  if (u.lv && u.lv[0] !== u.lv[1]) parts.push(`level ${+u.lv[0].toPrecision(6)} .. ${+u.lv[1].toPrecision(6)}`);
  return parts.length ? parts.join('; ') : 'never changed';
}

// The page: one row per looked-up name.
export function contractPage({ deliverable, lookups, uses, runCount, assets, index }) {
  const rows = lookups.map((name, i) => `<tr><td>${i + 1}</td><td><code>${esc(name)}</code></td><td>${esc(useText(uses[name]))}</td></tr>`).join('\n');
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${esc(deliverable)}: the layers it looks up</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="${esc(assets)}/report.css">
</head>
<body>
<div class="index">
<p><a href="${esc(index)}">all runs</a></p>
<h1>${esc(deliverable)}: the ${countOf(lookups.length, 'layer')} it looks up</h1>
<p class="muted">Every name the plug-in looked up when it started (<code>CMD_INIT</code>), in that order, and what
it did to the layer over the ${countOf(runCount, 'run')} of this report: the translation (m) and rotation (degrees) axes it moved
with their ranges, whether it showed and hid the layer, its transparency and light level.
<code>krta-sim layers</code> gives the same over the built-in scenarios, with the commands; docs/models.md says where each part's pivot belongs.</p>
<table>
<thead><tr><th>#</th><th>layer</th><th>what the runs did to it</th></tr></thead>
<tbody>
${rows}
</tbody>
</table>
</div>
</body>
</html>
`;
}
