#!/usr/bin/env node
// How long each report page of an output folder takes to load in headless chromium, from
// navigation to the page's ready state (median of a few loads), with the size of its data.
//
//   node viewer/bench-load.mjs OUT_DIR [--repeat N] [--filter TEXT]
//
// OUT_DIR must hold a report (node viewer/build-report.mjs OUT_DIR). Software WebGL makes the
// 3-D part slower here than in a browser with a graphics card.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from './lib/chromium.mjs';

const args = process.argv.slice(2);
const outDir = args.find((a) => !a.startsWith('--'));
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : dflt;
};
const repeat = Number(opt('--repeat', 3));
const filter = opt('--filter', '');
if (!outDir || !fs.existsSync(path.join(outDir, 'index.json'))) {
  console.error('usage: node viewer/bench-load.mjs OUT_DIR [--repeat N] [--filter TEXT]');
  process.exit(2);
}
const index = JSON.parse(fs.readFileSync(path.join(outDir, 'index.json'), 'utf8'));
const browser = await launchBrowser();
const page = await browser.context.newPage();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log('run                            frames  data (KiB)  ready (ms)  loaded (ms)');
for (const r of index.runs) {
  if (filter && !r.folder.includes(filter)) continue;
  const file = path.join(outDir, r.folder, 'report.html');
  if (!fs.existsSync(file)) continue;
  const ready = [];
  const loaded = [];
  for (let i = 0; i < repeat; i++) {
    await page.goto(pathToFileURL(file).href);
    await page.waitForFunction(() => window.__report && window.__report.ready, null, { timeout: 60000 });
    const t = await page.evaluate(() => [window.__report.loadMs, performance.getEntriesByType('navigation')[0].loadEventEnd]);
    ready.push(t[0]);
    loaded.push(t[1]);
  }
  const kib = fs.statSync(path.join(outDir, r.folder, 'report-data.js')).size / 1024;
  console.log(`${r.folder.padEnd(30)} ${String(r.frames).padStart(6)}  ${kib.toFixed(0).padStart(10)}  ${median(ready).toFixed(0).padStart(10)}  ${median(loaded).toFixed(0).padStart(11)}`);
}
await browser.close();
