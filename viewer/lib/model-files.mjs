// The one rule for what a model brings, as the simulator applies it (sim/scene/model_files.cpp and
// sim/scene/gltf_bounds.cpp): its JSON within a depth and a count of values; every buffer and image
// URI a data URI or a relative name that, with every symlink followed, is a regular file inside
// the model's folder; all the bytes they bring (a .glb's binary chunk, the files, the data
// URIs) within one limit, checked before anything is read.
import fs from 'node:fs';
import path from 'node:path';

// The simulator's limits on a model (sim/scene/gltf_scene.h, sim/scene/gltf_bounds.h).
export const MODEL_LIMITS = Object.freeze({
  file_bytes: 256 * 1024 * 1024,   // the model file itself
  model_bytes: 256 * 1024 * 1024,  // all its buffers and images in all
  depth: 64,                       // objects and arrays inside one another
  values: 1 << 20,                 // JSON values in all
  nodes: 20000,                    // entries of "nodes"
  elements: 100000,                // entries of each other top-level array
});

// Percent-decodes a URI's text as the glTF reader does ("%20" a space, "+" a space too; a
// digit that is not hexadecimal counts 0).
export function decodeUriText(uri) {
  const hex = (c) => (/[0-9a-fA-F]/.test(c) ? parseInt(c, 16) : 0);
  const bytes = [];
  const raw = Buffer.from(uri, 'utf8');
  for (let i = 0; i < raw.length; i++) {
    const c = raw[i];
    if (c === 0x2b) bytes.push(0x20);
    else if (c === 0x25 && raw.length > i + 2) {
      bytes.push((hex(String.fromCharCode(raw[i + 1])) << 4) | hex(String.fromCharCode(raw[i + 2])));
      i += 2;
    } else bytes.push(c);
  }
  return Buffer.from(bytes).toString('utf8');
}

// The size of a regular file (symlinks followed) of at most limit bytes; throws with why.
export function checkRegularFile(file, limit) {
  let st;
  try {
    st = fs.statSync(file);
  } catch {
    throw new Error('does not exist');
  }
  if (st.isDirectory()) throw new Error('is a folder, not a file');
  if (!st.isFile()) throw new Error('is not a regular file (a pipe, a device or a socket)');
  if (st.size > limit) throw new Error(`is larger than the limit of ${limit} bytes`);
  return st.size;
}

// Reads a regular file of at most limit bytes, measured before it is opened; throws with why.
export function readRegularFile(file, limit) {
  const size = checkRegularFile(file, limit);
  const fd = fs.openSync(file, 'r');
  try {
    const out = Buffer.alloc(size);
    let got = 0;
    while (got < size) {
      const n = fs.readSync(fd, out, got, size - got, got);
      if (n === 0) break;
      got += n;
    }
    if (got !== size || fs.readSync(fd, Buffer.alloc(1), 0, 1, size) !== 0) throw new Error('changed while it was read');
    return out;
  } finally {
    fs.closeSync(fd);
  }
}

// Whether a name is relative: not rooted, no drive and no scheme.
function isRelativeName(name) {
  if (name === '' || name[0] === '/' || name[0] === '\\') return false;
  const colon = name.indexOf(':');
  if (colon < 0) return true;
  const sep = name.search(/[/\\]/);
  return sep >= 0 && sep < colon;
}

// What a URI the model writes names: { isData, file, size } with file resolved (symlinks
// followed) inside baseDir, size within budget bytes; throws with why (a phrase after the URI).
export function resolveNamedFile(baseDir, uri, budget) {
  if (uri.startsWith('data:') && uri.includes(',')) {
    const text = uri.length - uri.indexOf(',') - 1;
    const size = Math.ceil(text / 4) * 3;
    if (size > budget) throw new Error(`holds more bytes than the model may bring (${budget} left of its limit)`);
    return { isData: true, file: null, size };
  }
  const name = decodeUriText(uri);
  if (!isRelativeName(name)) {
    throw new Error('is not a name relative to the model\'s folder (an absolute path, a drive or a scheme)');
  }
  if (!baseDir) throw new Error('names a file, and this model has no folder to read it from');
  let folder;
  try {
    folder = fs.realpathSync(baseDir);
  } catch {
    throw new Error('cannot be looked for: the model\'s folder cannot be resolved');
  }
  let target;
  try {
    target = fs.realpathSync(path.resolve(folder, name));
  } catch {
    throw new Error('does not exist');
  }
  const inside = path.relative(folder, target);
  if (inside === '' || inside.split(path.sep)[0] === '..' || path.isAbsolute(inside)) {
    throw new Error('lies outside the model\'s folder');
  }
  let size;
  try {
    size = checkRegularFile(target, budget);
  } catch (err) {
    if (err.message.startsWith('is larger')) throw new Error(`is larger than what is left of the model's limit (${budget} bytes)`);
    throw err;
  }
  return { isData: false, file: target, size };
}

// Checks the nesting depth and the number of values of JSON text before it is parsed: a scan
// that keeps only the kinds of the open containers. Each value is counted at its first
// character (an object member's key is not a value). Throws with the limit passed.
export function checkJsonBounds(text) {
  const inArray = [];      // per open container: whether it is an array
  let keyNext = false;     // in an object, before a member's key
  let values = 0;
  const count = () => {
    if (++values > MODEL_LIMITS.values) throw new Error(`the model holds more than ${MODEL_LIMITS.values} JSON values, the limit`);
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === ' ' || c === '\n' || c === '\r' || c === '\t' || c === ':') continue;
    if (c === '"') {
      if (!keyNext) count();
      keyNext = false;
      for (i += 1; i < text.length && text[i] !== '"'; i++) if (text[i] === '\\') i += 1;
    } else if (c === '{' || c === '[') {
      count();
      if (inArray.length >= MODEL_LIMITS.depth) throw new Error(`the model nests objects and arrays more than ${MODEL_LIMITS.depth} deep, the limit`);
      inArray.push(c === '[');
      keyNext = c === '{';
    } else if (c === '}' || c === ']') {
      inArray.pop();
      keyNext = false;
    } else if (c === ',') {
      keyNext = inArray.length > 0 && !inArray[inArray.length - 1];
    } else {
      count();
      while (i + 1 < text.length && !/[\s,\]}:]/.test(text[i + 1])) i += 1;
    }
  }
}

// The JSON chunk and binary chunk of a .glb; throws with what is wrong with the container.
export function splitGlb(bytes) {
  if (bytes.length < 20) throw new Error('a binary model shorter than its headers');
  const version = bytes.readUInt32LE(4);
  if (version !== 2) throw new Error(`a binary model of version ${version}, not 2`);
  const length = bytes.readUInt32LE(8);
  if (length > bytes.length || length < 20) throw new Error(`a binary model whose header gives ${length} bytes; the file has ${bytes.length}`);
  const chunk = bytes.readUInt32LE(12);
  if (bytes.readUInt32LE(16) !== 0x4e4f534a) throw new Error('a binary model whose first chunk is not JSON');
  if (chunk === 0 || 20 + chunk > length) throw new Error(`a binary model whose JSON chunk (${chunk} bytes) reaches past its end`);
  const json = bytes.subarray(20, 20 + chunk);
  const next = 20 + Math.ceil(chunk / 4) * 4;
  let bin = null;
  if (next + 8 <= length) {
    const size = bytes.readUInt32LE(next);
    if (next + 8 + size > length) throw new Error(`a binary model whose binary chunk (${size} bytes) reaches past its end`);
    if (bytes.readUInt32LE(next + 4) === 0x004e4942) bin = bytes.subarray(next + 8, next + 8 + size);
  }
  return { json, bin };
}

// A model file looked over: { json, bin, files } where files maps each URI that names a file
// to the file's bytes; limit bounds the file and, with the simulator's own limit, all the bytes
// it brings. Nothing outside the model's folder is read. Throws with the element
// (buffer or image index) and URI and what is wrong, or what is wrong with the file (the
// caller names the file).
export function readModel(file, limit = MODEL_LIMITS.file_bytes) {
  let bytes;
  try {
    bytes = readRegularFile(file, limit);
  } catch (err) {
    throw new Error(`${err.message}`);
  }
  const binary = bytes.subarray(0, 4).toString('latin1') === 'glTF';
  let parts;
  try {
    parts = binary ? splitGlb(bytes) : { json: bytes, bin: null };
  } catch (err) {
    throw new Error(`not a glTF 2.0 model that can be read: ${err.message}`);
  }
  const text = parts.json.toString('utf8');
  let json;
  try {
    checkJsonBounds(text);
    json = JSON.parse(text);
  } catch (err) {
    throw new Error(`${err instanceof SyntaxError ? `not a glTF 2.0 model that can be read: ${err.message}` : err.message}`);
  }
  if (json === null || typeof json !== 'object' || Array.isArray(json)) throw new Error(`not a glTF 2.0 model that can be read: not an object`);
  for (const key of ['nodes', 'buffers', 'images', 'accessors', 'bufferViews', 'scenes', 'meshes']) {
    const list = json[key];
    if (list === undefined) continue;
    if (!Array.isArray(list)) throw new Error(`the model has the field "${key}" that is not an array of objects`);
    const max = key === 'nodes' ? MODEL_LIMITS.nodes : MODEL_LIMITS.elements;
    if (list.length > max) throw new Error(`the model has more than ${max} entries in "${key}", the limit`);
  }
  // Every URI is checked, and every size, before any file is read.
  let left = Math.min(MODEL_LIMITS.model_bytes, limit) - Math.min(parts.bin ? parts.bin.length : 0, MODEL_LIMITS.model_bytes, limit);
  const named = [];
  for (const [key, kind] of [['buffers', 'buffer'], ['images', 'image']]) {
    (json[key] || []).forEach((entry, index) => {
      if (!entry || typeof entry !== 'object' || entry.uri === undefined) return;
      if (typeof entry.uri !== 'string') throw new Error(`${kind} ${index} has the field "uri" that is not a string`);
      let one;
      try {
        one = resolveNamedFile(path.dirname(path.resolve(file)), entry.uri, left);
      } catch (err) {
        throw new Error(`${kind} ${index} (URI "${entry.uri.slice(0, 200)}") ${err.message}`);
      }
      left -= one.size;
      if (!one.isData) named.push([entry.uri, one]);
    });
  }
  const files = {};
  for (const [uri, one] of named) files[uri] = readRegularFile(one.file, one.size);
  return { bytes, binary, json, bin: parts.bin, files };
}
