#!/usr/bin/env node
// Measures the live stand's responsiveness in headless chromium (nothing is asserted): the time
// from a click to the first frame drawn that shows its command, and how many new frames a
// second the page draws while it plays at 1x and at 16x.
//
//   node viewer/bench-live.mjs [--sim build/native/bin/krta-sim] [--clicks N] [--seconds S] [--no3d]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ensureBundle } from './build.mjs';
import { launchBrowser } from './lib/chromium.mjs';
import { startLiveServer } from './lib/live-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const sim = opt('--sim', path.join(here, '..', 'build', 'native', 'bin', 'krta-sim'));
const clicks = Number(opt('--clicks', '20'));
const seconds = Number(opt('--seconds', '5'));
const no3d = args.includes('--no3d');

// Median and 90th percentile of a list of numbers.
function spread(values) {
  const v = [...values].sort((a, b) => a - b);
  const at = (q) => v[Math.min(v.length - 1, Math.floor(q * v.length))];
  return v.length ? { median: at(0.5), p90: at(0.9), max: v[v.length - 1], n: v.length } : { n: 0 };
}

// New frames drawn per second over the last `seconds` of playing at the speed.
async function drawRate(page, speed) {
  await page.evaluate((s) => { window.__live.setSpeed(s); window.__live.play(); }, speed);
  await page.waitForTimeout(1000);
  const from = await page.evaluate(() => performance.now());
  const count0 = await page.evaluate(() => window.__live.frameCount);
  await page.waitForTimeout(seconds * 1000);
  const { to, times, count } = await page.evaluate(() => ({ to: performance.now(), times: window.__live.drawTimes(), count: window.__live.frameCount }));
  await page.evaluate(() => window.__live.pause());
  const drawn = times.filter((t) => t >= from && t <= to).length;
  return { drawn_per_s: drawn / ((to - from) / 1000), simulated_frames_per_s: (count - count0) / ((to - from) / 1000) };
}

async function main() {
  await ensureBundle({ quiet: true });
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-live-bench-'));
  const stand = await startLiveServer({ sim, outDir: out, frameRate: 60, port: 0 });
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${stand.url}${no3d ? '?no3d' : ''}`);
    await page.waitForFunction(() => window.__live && window.__live.ready, null, { timeout: 60000 });
    // Clicks while playing at 1x, as a person clicks: alternate flap settings, a second apart.
    await page.evaluate(() => { window.__live.setSpeed(1); window.__live.play(); });
    for (let i = 0; i < clicks; i++) {
      await page.click(i % 2 ? 'button[data-line="gear down"]' : 'button[data-line="gear up"]');
      await page.waitForTimeout(400);
    }
    await page.waitForFunction((n) => window.__live.latencies().length >= n, clicks, { timeout: 60000 });
    const latency = spread(await page.evaluate(() => window.__live.latencies()));
    const atOne = await drawRate(page, 1);
    const atSixteen = await drawRate(page, 16);
    console.log(JSON.stringify({ machine: `${os.cpus().length} cpus, ${os.cpus()[0].model}`, webgl: !no3d,
      click_to_frame_ms: latency, at_1x: atOne, at_16x: atSixteen, pixel_ratio_3d: await page.evaluate(() => window.__live.pixelRatio) }, null, 2));
  } finally {
    await browser.close();
    await stand.close();
    fs.rmSync(out, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error(`bench-live: ${err.message}`);
  process.exit(1);
});
