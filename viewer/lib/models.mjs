// The models a run's scene draws, made into scripts that a page opened from the disk can load
// (file:// pages cannot fetch files): _report/models/NAME-HASH.js sets
// window.__KRTA_MODELS__[file] to the model's glTF binary in base64, where file is the model as
// the run's summary names it. A .gltf (with its buffer files) is first packed into one binary.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readModel } from './model-files.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Where the simulator's built-in models ("builtin:NAME") live in the source tree.
export const BUILTIN_MODEL_DIR = path.resolve(here, '..', '..', 'sim', 'models');
// Largest model a page is given, bytes (base64 makes it a third larger again).
export const MAX_MODEL_BYTES = 64 * 1024 * 1024;

// The file a model name of the summary stands for.
export function modelFile(name) {
  if (name.startsWith('builtin:')) return path.join(BUILTIN_MODEL_DIR, path.basename(name.slice(8)));
  return name;
}

// The glTF binary of a model file: a .glb that names no file as it is; a .gltf, or a .glb that
// names files, packed with the files it names. Only what the simulator's rule allows is read
// (model-files.mjs): nothing outside the model's folder, nothing beyond the limits.
async function glbBytes(file) {
  const model = readModel(file, MAX_MODEL_BYTES);
  if (model.binary && Object.keys(model.files).length === 0) return model.bytes;
  const { NodeIO } = await import('@gltf-transform/core');
  const io = new NodeIO();
  const resources = { ...model.files };
  if (model.bin) resources['@glb.bin'] = model.bin;
  const doc = await io.readJSON({ json: model.json, resources });
  const bytes = Buffer.from(await io.writeBinary(doc));
  if (bytes.length > MAX_MODEL_BYTES) throw new Error(`larger than ${MAX_MODEL_BYTES} bytes once packed with its files`);
  return bytes;
}

// Writes (once) the script of every model the summary's objects name into assetsDir/models.
// fileOf(name) is the file a model name stands for (modelFile unless given). Returns
// { scripts: [paths relative to assetsDir], notes: [what could not be given] }.
export async function writeModelScripts(summary, assetsDir, fileOf = modelFile) {
  const names = [...new Set(((summary.scene || {}).objects || []).map((o) => o.model).filter(Boolean))];
  const scripts = [];
  const notes = [];
  for (const name of names) {
    const file = fileOf(name);
    let bytes;
    try {
      bytes = await glbBytes(file);
    } catch (err) {
      notes.push(`the model ${name} could not be read for the report: ${err.message}`);
      continue;
    }
    const hash = crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
    const base = path.basename(file).replace(/[^A-Za-z0-9_.-]/g, '_');
    const rel = `models/${base}-${hash}.js`;
    const out = path.join(assetsDir, rel);
    if (!fs.existsSync(out)) {
      fs.mkdirSync(path.dirname(out), { recursive: true });
      // Written beside and renamed, so that a page made at the same time never reads half a file.
      const tmp = `${out}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
      fs.writeFileSync(tmp, `(window.__KRTA_MODELS__ = window.__KRTA_MODELS__ || {})[${JSON.stringify(name)}] = "${bytes.toString('base64')}";\n`);
      fs.renameSync(tmp, out);
    }
    scripts.push(rel);
  }
  return { scripts, notes };
}
