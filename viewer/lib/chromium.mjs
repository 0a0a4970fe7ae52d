// Starts Debian's chromium headless through playwright-core, for the report's tests and its
// load benchmark. The browser is found in KRTA_CHROMIUM, or as chromium / chromium-browser on
// PATH; playwright-core never downloads one.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const VIEWER_DIR = path.resolve(here, '..');
const require = createRequire(path.join(VIEWER_DIR, 'package.json'));

// Path of the chromium executable, or null when none is found.
export function findChromium() {
  if (process.env.KRTA_CHROMIUM) return process.env.KRTA_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {
        /* not here */
      }
    }
  }
  return null;
}

// Launches chromium with a fresh profile folder. Returns { browser, close() }.
export async function launchBrowser() {
  const executablePath = findChromium();
  if (!executablePath) throw new Error('chromium not found (install the chromium package or set KRTA_CHROMIUM)');
  const { chromium } = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-report-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    // Software WebGL for the 3-D playback without a GPU.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  ];
  // Chromium will not start as root with its sandbox: only then is it turned off.
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  if (root) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, chromiumSandbox: !root,
    viewport: { width: 1400, height: 1000 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}
