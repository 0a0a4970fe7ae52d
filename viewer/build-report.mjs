#!/usr/bin/env node
// Turns the simulator's output folder into the report: report.html (with its report-data.js)
// in every run folder, index.html beside index.json, and the bundled page code in _report/.
//
//   node viewer/build-report.mjs OUT_DIR [--serve] [--port N]
//
// OUT_DIR is a folder that krta-sim wrote (with index.json), or one run folder (with
// summary.json). --serve then serves OUT_DIR on http://127.0.0.1:N/ (default 8000; 0 picks a
// free port) until interrupted. Exit status: 0 when every run's report was written, 1 otherwise,
// 2 for a usage error.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureBundle, DIST, BUNDLE_FILES } from './build.mjs';
import { packRun } from './lib/pack.mjs';
import { dataScript, indexPage, runPage } from './lib/html.mjs';
import { serveFolder } from './lib/serve.mjs';

export const ASSETS_FOLDER = '_report';

// Relative link from folder `from` to `to`, with forward slashes.
function rel(from, to) {
  return path.relative(from, to).split(path.sep).join('/') || '.';
}

// Writes one run's report.html and report-data.js into its folder. Returns the page's path.
export async function writeRunReport(runDir, outDir, indexFile) {
  const packed = await packRun(runDir);
  fs.writeFileSync(path.join(runDir, 'report-data.js'), dataScript(packed));
  const s = packed.summary;
  const page = runPage({
    title: `${s.deliverable} / ${s.scenario}: simulator report`,
    assets: rel(runDir, path.join(outDir, ASSETS_FOLDER)),
    index: indexFile ? rel(runDir, indexFile) : null,
    data: 'report-data.js',
  });
  const file = path.join(runDir, 'report.html');
  fs.writeFileSync(file, page);
  return file;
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
  for (const r of runs) {
    try {
      const page = await writeRunReport(r.dir, outDir, indexFile);
      pages.push(page);
      r.report = rel(outDir, page);
    } catch (err) {
      failed.push({ run: r.folder || r.dir, error: err.message });
      r.error = err.message;
    }
  }
  if (index) fs.writeFileSync(indexFile, indexPage({ assets: ASSETS_FOLDER, index, runs }));
  return { index: indexFile, pages, failed };
}

async function main(argv) {
  const args = argv.slice(2);
  let outDir = null;
  let serve = false;
  let port = 8000;
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    if (a === '--serve') serve = true;
    else if (a === '--port') port = Number(args[++i]);
    else if (a.startsWith('--port=')) port = Number(a.slice(7));
    else if (a === '-h' || a === '--help') {
      console.log('usage: node viewer/build-report.mjs OUT_DIR [--serve] [--port N]');
      return 0;
    } else if (!a.startsWith('-') && !outDir) outDir = a;
    else {
      console.error(`build-report: unexpected argument "${a}"`);
      return 2;
    }
  }
  if (!outDir || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: node viewer/build-report.mjs OUT_DIR [--serve] [--port N]');
    return 2;
  }
  outDir = path.resolve(outDir);
  const result = await buildReport(outDir);
  for (const f of result.failed) console.error(`build-report: ${f.run}: ${f.error}`);
  const entry = result.index || result.pages[0];
  if (entry) console.log(`report: ${entry}`);
  if (serve) {
    const server = await serveFolder(outDir, port);
    const page = rel(outDir, entry || path.join(outDir, 'index.html'));
    console.log(`report: serving ${outDir} at ${server.url}${page} (Ctrl-C stops)`);
    await new Promise((resolve) => process.once('SIGINT', resolve).once('SIGTERM', resolve));
    server.close();
  }
  return result.failed.length ? 1 : 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv).then((code) => process.exit(code), (err) => {
    console.error(`build-report: ${err.message}`);
    process.exit(1);
  });
}
