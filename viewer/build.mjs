// Bundles the report page's code (src/) with three.js and uPlot into dist/report.js and
// dist/report.css, and the live stand's page (src/live/) into dist/live.js and dist/live.css:
// static files that need no network. Run: node viewer/build.mjs [--force]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const DIST = path.join(here, 'dist');
export const BUNDLE_FILES = ['report.js', 'report.css'];
// The live stand's page code (src/live/), bundled beside the report's.
export const LIVE_FILES = ['live.js', 'live.css'];

// Newest modification time (ms) among the files under dir, and the given extra files.
function newest(dir, extra) {
  let t = 0;
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else t = Math.max(t, fs.statSync(p).mtimeMs);
    }
  };
  walk(dir);
  for (const f of extra) if (fs.existsSync(f)) t = Math.max(t, fs.statSync(f).mtimeMs);
  return t;
}

// Whether dist/ is missing a file or older than the sources or the lockfile.
export function bundleIsStale() {
  const built = [...BUNDLE_FILES, ...LIVE_FILES].map((f) => path.join(DIST, f));
  if (!built.every((f) => fs.existsSync(f))) return true;
  const oldest = Math.min(...built.map((f) => fs.statSync(f).mtimeMs));
  return newest(path.join(here, 'src'), [path.join(here, 'package-lock.json'), path.join(here, 'build.mjs')]) > oldest;
}

// Builds the bundle when it is stale (or always with force). Returns true when it built.
export async function ensureBundle({ force = false, quiet = false } = {}) {
  if (!force && !bundleIsStale()) return false;
  if (!fs.existsSync(path.join(here, 'node_modules', 'esbuild'))) {
    throw new Error(`the viewer's packages are not installed: run "npm ci" in ${here} (scripts/setup.sh does)`);
  }
  const esbuild = await import('esbuild');
  // Built beside dist/ and moved in file by file, so that a report made at the same time never
  // copies a half-written bundle.
  fs.mkdirSync(DIST, { recursive: true });
  const staging = fs.mkdtempSync(path.join(DIST, '.build-'));
  try {
    await esbuild.build({
      entryPoints: { report: path.join(here, 'src', 'main.js'), live: path.join(here, 'src', 'live', 'main.js') },
      outdir: staging,
      bundle: true,
      minify: true,
      format: 'iife',
      target: ['es2020'],
      legalComments: 'eof',
      logLevel: quiet ? 'error' : 'warning',
    });
    for (const f of [...BUNDLE_FILES, ...LIVE_FILES]) fs.renameSync(path.join(staging, f), path.join(DIST, f));
  } finally {
    fs.rmSync(staging, { recursive: true, force: true });
  }
  if (!quiet) console.log(`viewer: bundled into ${DIST}`);
  return true;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  ensureBundle({ force: process.argv.includes('--force') }).catch((err) => {
    console.error(`viewer: ${err.message}`);
    process.exit(1);
  });
}
