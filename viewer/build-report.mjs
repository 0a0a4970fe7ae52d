#!/usr/bin/env node
// Turns the simulator's output folder into the report: report.html (with its report-data.js)
// in every run folder, index.html beside index.json, and the bundled page code in _report/.
//
//   node viewer/build-report.mjs OUT_DIR [--serve | --serve-only] [--port N]
//   node viewer/build-report.mjs --diff A B [--out DIR] [--serve] [--port N]
//
// OUT_DIR is a folder that krta-sim wrote (with index.json), or one run folder (with
// summary.json). --serve then serves OUT_DIR on http://127.0.0.1:N/ (default 8000; 0 picks a
// free port) until interrupted; --serve-only serves the report already there without writing.
// With --diff, A and B are two output folders (or two run folders) of the simulator: DIR
// (default: diff-report beside A) gets an index of the runs in both, identical or where their
// states first part, and for each run that differs a page with both traces overlaid in its
// plots and B drawn as a ghost in its 3-D view. Exit status: 0 when every page was written, 1
// otherwise, 2 for a usage error.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { ensureBundle, DIST, BUNDLE_FILES } from './build.mjs';
import { packCalls, packRun } from './lib/pack.mjs';
import { callsScript, crashPage, dataScript, diffDataScript, diffIndexPage, indexPage, runPage } from './lib/html.mjs';
import { runFromPacked } from './src/runmodel.js';
import { firstParting } from './src/parting.js';
import { serveFolder } from './lib/serve.mjs';
import { writeModelScripts } from './lib/models.mjs';
import { contractPage, lookupsOf, mergeUses, usesOf } from './lib/contract.mjs';

export const ASSETS_FOLDER = '_report';

// Relative link from folder `from` to `to`, with forward slashes.
function rel(from, to) {
  return path.relative(from, to).split(path.sep).join('/') || '.';
}

// Writes one run's report.html and report-data.js into its folder. Returns the page's path.
export async function writeRunReport(runDir, outDir, indexFile) {
  const packed = await packRun(runDir);
  const assets = path.join(outDir, ASSETS_FOLDER);
  const models = await writeModelScripts(packed.summary, assets);
  fs.writeFileSync(path.join(runDir, 'report-data.js'), dataScript(packed));
  const calls = await packCalls(runDir, packed.frames.count);
  const callsFile = path.join(runDir, 'report-calls.js');
  if (calls) fs.writeFileSync(callsFile, callsScript(calls));
  else fs.rmSync(callsFile, { force: true });
  const s = packed.summary;
  const page = runPage({
    title: `${s.deliverable} / ${s.scenario}: simulator report`,
    assets: rel(runDir, assets),
    index: indexFile ? rel(runDir, indexFile) : null,
    data: 'report-data.js',
    models: models.scripts,
  });
  const file = path.join(runDir, 'report.html');
  fs.writeFileSync(file, page);
  return { file, uses: usesOf(packed), missing: Array.isArray(s.missing_layers) ? s.missing_layers : [] };
}

// Writes the page of a run that crashed or hung into its folder (made if its process made none).
// Returns the page's path.
function writeCrashPage(r, outDir, indexFile) {
  fs.mkdirSync(r.dir, { recursive: true });
  const files = ['calls.jsonl', 'frames.jsonl'].filter((f) => fs.existsSync(path.join(r.dir, f)));
  const file = path.join(r.dir, 'report.html');
  fs.writeFileSync(file, crashPage({ run: r, assets: rel(r.dir, path.join(outDir, ASSETS_FOLDER)),
    index: indexFile ? rel(r.dir, indexFile) : null, files }));
  return file;
}

// Writes the reports of the run folders dirs on a few worker threads (reading the traces is
// most of the work); calls done(i, { page } or { error }) for each, in any order.
async function forEachInWorkers(dirs, outDir, indexFile, done) {
  const count = Math.max(1, Math.min(dirs.length, Math.floor(os.availableParallelism() / 2), 8));
  let next = 0;
  const self = fileURLToPath(import.meta.url);
  const one = () => new Promise((resolve, reject) => {
    if (next >= dirs.length) return resolve();
    const worker = new Worker(self, { workerData: { outDir, indexFile } });
    const give = () => {
      if (next >= dirs.length) {
        worker.postMessage(null);
        return;
      }
      const i = next++;
      worker.postMessage({ i, dir: dirs[i] });
    };
    worker.on('message', (m) => {
      done(m.i, m);
      give();
    });
    worker.once('error', reject);
    worker.once('exit', () => resolve());
    give();
  });
  await Promise.all(Array.from({ length: count }, one));
}

// A worker thread: writes the report of each run folder it is given until it gets null.
function serveAsWorker() {
  parentPort.on('message', async (job) => {
    if (!job) {
      parentPort.close();
      return;
    }
    try {
      const written = await writeRunReport(job.dir, workerData.outDir, workerData.indexFile);
      parentPort.postMessage({ i: job.i, page: written.file, uses: written.uses, missing: written.missing });
    } catch (err) {
      parentPort.postMessage({ i: job.i, error: err.message });
    }
  });
}

// The runs of an output folder: from index.json, or the folder itself as one run.
function runsOf(outDir) {
  const indexJson = path.join(outDir, 'index.json');
  if (fs.existsSync(indexJson)) {
    const index = JSON.parse(fs.readFileSync(indexJson, 'utf8'));
    return { index, runs: index.runs.map((r) => ({ ...r, dir: path.join(outDir, r.folder) })) };
  }
  if (fs.existsSync(path.join(outDir, 'summary.json'))) {
    const s = JSON.parse(fs.readFileSync(path.join(outDir, 'summary.json'), 'utf8'));
    return { index: null, runs: [{ deliverable: s.deliverable, scenario: s.scenario, dir: outDir }] };
  }
  throw new Error(`${outDir} holds neither index.json nor summary.json`);
}

// Writes layers-DELIVERABLE.html for every deliverable with a report. Returns [{ href, title }].
async function writeContractPages(outDir, runs, uses) {
  const out = [];
  for (const [deliverable, merged] of uses) {
    const mine = runs.filter((r) => r.deliverable === deliverable && r.report && !r.crash);
    const lookups = await lookupsOf(path.join(mine[0].dir, 'calls.jsonl'));
    const href = `layers-${deliverable.replace(/[^A-Za-z0-9_.-]/g, '_')}.html`;
    fs.writeFileSync(path.join(outDir, href), contractPage({ deliverable, lookups, uses: merged, runCount: mine.length,
      assets: ASSETS_FOLDER, index: 'index.html' }));
    out.push({ href, title: `${deliverable}: the ${lookups.length} layers it looks up` });
  }
  return out;
}

// Builds the whole report of outDir. Returns { index: path or null, pages: [...], failed: [...] }.
export async function buildReport(outDir, { quiet = false } = {}) {
  await ensureBundle({ quiet });
  const assets = path.join(outDir, ASSETS_FOLDER);
  fs.mkdirSync(assets, { recursive: true });
  for (const f of BUNDLE_FILES) fs.copyFileSync(path.join(DIST, f), path.join(assets, f));
  const { index, runs } = runsOf(outDir);
  const indexFile = index ? path.join(outDir, 'index.html') : null;
  const pages = [];
  const failed = [];
  const uses = new Map();    // deliverable -> merged uses of its runs
  // A run the call did not finish has no folder: the index shows it as interrupted. One whose
  // plug-in crashed or hung gets a page that says so.
  for (const r of runs.filter((run) => run.crash)) r.report = rel(outDir, writeCrashPage(r, outDir, indexFile));
  const played = runs.filter((r) => r.result !== 'interrupted' && !r.crash);
  await forEachInWorkers(played.map((r) => r.dir), outDir, indexFile, (i, result) => {
    const r = played[i];
    if (result.page) {
      pages.push(result.page);
      r.report = rel(outDir, result.page);
      r.missing_detail = result.missing;
      uses.set(r.deliverable, mergeUses(uses.get(r.deliverable) || {}, result.uses));
    } else {
      failed.push({ run: r.folder || r.dir, error: result.error });
      r.error = result.error;
    }
  });
  const contracts = index ? await writeContractPages(outDir, runs, uses) : [];
  if (index) fs.writeFileSync(indexFile, indexPage({ assets: ASSETS_FOLDER, index, runs, contracts }));
  return { index: indexFile, pages, failed };
}

// The runs of a folder by the key they are matched with: their folder, or (by_scenario) their
// scenario's part of it, for two plug-ins of different names played on the same scenarios.
function runsByKey(runs, byScenario) {
  const key = (r) => {
    const folder = r.folder || `${r.deliverable}/${r.scenario}`;
    return byScenario ? folder.split('/').slice(1).join('/') : folder;
  };
  return new Map(runs.map((r) => [key(r), r]));
}

// Why a run cannot be compared (no trace of its states), or null.
function uncomparable(r) {
  if (r.crash || r.result === 'interrupted') return `its run ${r.result}`;
  if (!fs.existsSync(path.join(r.dir, 'frames.jsonl'))) return 'it has no frames.jsonl (written with --no-trace?)';
  return null;
}

// Builds the comparison of the output folders a and b into outDir. Returns { index, rows,
// onlyA, onlyB, failed }.
export async function buildDiffReport(a, b, outDir, { quiet = false } = {}) {
  await ensureBundle({ quiet });
  const assets = path.join(outDir, ASSETS_FOLDER);
  fs.mkdirSync(assets, { recursive: true });
  for (const f of BUNDLE_FILES) fs.copyFileSync(path.join(DIST, f), path.join(assets, f));
  const runsA = runsOf(a).runs;
  const runsB = runsOf(b).runs;
  let mapA = runsByKey(runsA, false);
  let mapB = runsByKey(runsB, false);
  if (![...mapA.keys()].some((k) => mapB.has(k))) {
    mapA = runsByKey(runsA, true);
    mapB = runsByKey(runsB, true);
  }
  const indexFile = path.join(outDir, 'index.html');
  const rows = [];
  const failed = [];
  for (const [key, ra] of mapA) {
    const rb = mapB.get(key);
    if (!rb) continue;
    const row = { key, parting: null, page: null, problem: uncomparable(ra) || uncomparable(rb) };
    rows.push(row);
    if (row.problem) continue;
    try {
      const [pa, pb] = [await packRun(ra.dir), await packRun(rb.dir)];
      row.parting = firstParting(runFromPacked(pa), runFromPacked(pb));
      if (!row.parting) continue;
      const dir = path.join(outDir, ...key.split('/').map((part) => part.replace(/[^A-Za-z0-9_.-]/g, '_')));
      fs.mkdirSync(dir, { recursive: true });
      const models = await writeModelScripts(pa.summary, assets);
      fs.writeFileSync(path.join(dir, 'diff-data.js'), diffDataScript(pa, pb, { a: ra.dir, b: rb.dir }));
      const file = path.join(dir, 'diff.html');
      fs.writeFileSync(file, runPage({ title: `${pa.summary.deliverable} / ${pa.summary.scenario}: A against B`,
        assets: rel(dir, assets), index: rel(dir, indexFile), data: 'diff-data.js', models: models.scripts }));
      row.page = rel(outDir, file);
    } catch (err) {
      row.problem = err.message;
      failed.push({ run: key, error: err.message });
    }
  }
  const onlyA = [...mapA.keys()].filter((k) => !mapB.has(k));
  const onlyB = [...mapB.keys()].filter((k) => !mapA.has(k));
  fs.writeFileSync(indexFile, diffIndexPage({ assets: ASSETS_FOLDER, folders: { a, b }, rows, onlyA, onlyB }));
  return { index: indexFile, rows, onlyA, onlyB, failed };
}

const USAGE = 'usage: node viewer/build-report.mjs OUT_DIR [--serve | --serve-only] [--port N]\n' +
  '       node viewer/build-report.mjs --diff A B [--out DIR] [--serve] [--port N]';

async function main(argv) {
  const args = argv.slice(2);
  let outDir = null;
  let serve = false;
  let write = true;
  let port = 8000;
  let diff = null;
  let diffOut = null;
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--diff') {
      diff = args.slice(i + 1, i + 3);
      i += 2;
    } else if (a === '--out' || a === '-o') diffOut = args[++i];
    else if (a === '--serve') serve = true;
    else if (a === '--serve-only') serve = !(write = false);
    else if (a === '--port') port = Number(args[++i]);
    else if (a.startsWith('--port=')) port = Number(a.slice(7));
    else if (a === '-h' || a === '--help') {
      console.log(USAGE);
      return 0;
    } else if (!a.startsWith('-') && !outDir) outDir = a;
    else {
      console.error(`build-report: unexpected argument "${a}"`);
      return 2;
    }
  }
  const badDiff = diff && (diff.length !== 2 || diff.some((d) => !d || d.startsWith('-')) || outDir || !write);
  if ((!outDir && !diff) || badDiff || (diffOut !== null && !diff) || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(USAGE);
    return 2;
  }
  if (diff) {
    const [a, b] = diff.map((d) => path.resolve(d));
    for (const d of [a, b]) {
      if (!fs.existsSync(path.join(d, 'index.json')) && !fs.existsSync(path.join(d, 'summary.json'))) {
        console.error(`build-report: ${d} holds neither index.json nor summary.json (not an output folder of krta-sim)`);
        return 2;
      }
    }
    const target = path.resolve(diffOut || path.join(path.dirname(a), 'diff-report'));
    const result = await buildDiffReport(a, b, target);
    for (const f of result.failed) console.error(`build-report: ${f.run}: ${f.error}`);
    const differ = result.rows.filter((r) => r.parting).length;
    console.log(`report: ${result.index} (${result.rows.length} runs in both, ${differ} differ; ` +
      `${result.onlyA.length} only in A, ${result.onlyB.length} only in B)`);
    if (serve) {
      const server = await serveFolder(target, port);
      console.log(`report: serving ${target} at ${server.url}index.html (Ctrl-C stops)`);
      await new Promise((resolve) => process.once('SIGINT', resolve).once('SIGTERM', resolve));
      server.close();
    }
    return result.failed.length ? 1 : 0;
  }
  outDir = path.resolve(outDir);
  let result = { index: null, pages: [], failed: [] };
  if (write) {
    result = await buildReport(outDir);
    for (const f of result.failed) console.error(`build-report: ${f.run}: ${f.error}`);
  } else {
    const page = ['index.html', 'report.html'].map((f) => path.join(outDir, f)).find((f) => fs.existsSync(f));
    if (!page) {
      console.error(`build-report: ${outDir} holds no report to serve`);
      return 1;
    }
    result.pages.push(page);
  }
  const entry = result.index || result.pages[0];
  if (entry && write) console.log(`report: ${entry}`);
  if (serve) {
    const server = await serveFolder(outDir, port);
    const page = rel(outDir, entry || path.join(outDir, 'index.html'));
    console.log(`report: serving ${outDir} at ${server.url}${page} (Ctrl-C stops)`);
    await new Promise((resolve) => process.once('SIGINT', resolve).once('SIGTERM', resolve));
    server.close();
  }
  return result.failed.length ? 1 : 0;
}

if (!isMainThread && workerData && workerData.outDir) {
  serveAsWorker();
} else if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv).then((code) => process.exit(code), (err) => {
    console.error(`build-report: ${err.message}`);
    process.exit(1);
  });
}
