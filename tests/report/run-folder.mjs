// Run folders as the simulator writes them (summary.json, frames.jsonl, calls.jsonl), made from
// a few frames for the report's tests. The folders go when the test program ends.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const made = [];
process.on('exit', () => {
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});

// The scene of the folders: an aircraft object "jet" with a flap and a lamp.
export const SCENE = {
  objects: [{ id: 'jet', handle: 2, role: 'aircraft', plugin: 'jet' }],
  layers: [
    { id: 'jet', name: 'jet', handle: 2, parent: 0, parent_id: null, object: true, pivot: [0, 0, 0], size: null, level: 0 },
    { id: 'flap', name: 'flap', handle: 3, parent: 2, parent_id: 'jet', object: false, pivot: [1, 0, 0], size: [1, 1, 1], level: 0 },
    { id: 'lamp', name: 'lamp', handle: 4, parent: 2, parent_id: 'jet', object: false, pivot: [0, 1, 0], size: [1, 1, 1], level: 2.5 },
  ],
};

// A run folder with the given frames (objects; the string "-0" in one stands for a negative
// zero, which the simulator writes as -0) and calls ([frame, during, line object or text]), and
// summary.json of SCENE, with the fields of summary over its own.
export function makeRun(frames, calls = [], summary = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'krta-pack-'));
  made.push(dir);
  fs.writeFileSync(path.join(dir, 'summary.json'), JSON.stringify({
    format: 2, deliverable: 'jet', scenario: 'case', frames: frames.length, commands: [], scene: SCENE, ...summary,
  }));
  const text = frames.map((f) => JSON.stringify(f).replaceAll('"-0"', '-0')).join('\n') + '\n';
  fs.writeFileSync(path.join(dir, 'frames.jsonl'), text);
  const lines = [];
  let at = null;
  for (const [frame, during, call] of calls) {
    // As the simulator writes them: the frame where it changes, the command where it changes.
    if (!at || at[0] !== frame) lines.push(JSON.stringify({ frame, during }));
    else if (at[1] !== during) lines.push(JSON.stringify({ during }));
    at = [frame, during];
    lines.push(typeof call === 'string' ? call : JSON.stringify(call));
  }
  fs.writeFileSync(path.join(dir, 'calls.jsonl'), lines.join('\n') + (lines.length ? '\n' : ''));
  return dir;
}
