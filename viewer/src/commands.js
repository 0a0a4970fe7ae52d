// Readable names of host command codes, as the scenario files spell them.
const NAMES = {
  '-1': 'init', '-2': 'terminate', '-3': 'advance', '-5': 'remaining', '-6': 'lighting',
  0: 'reset', 1: 'level-layer', 19: 'illumination', 20: 'pitch', 21: 'spoilers', 22: 'reversers',
  23: 'flaps', 24: 'slats', 25: 'steer', 26: 'wheels', 27: 'gear', 28: 'fans', 30: 'beacons',
  31: 'wing-lights', 32: 'dim-light', 33: 'landing-lights', 34: 'front-lights',
  35: 'switched-light', 36: 'strobes', 37: 'door', 38: 'geometry', 40: 'path-step',
  41: 'path-run', 42: 'landing-run',
};

// "flaps (23)", "sequence 10" and so on.
export function commandName(code) {
  if (code >= 2 && code <= 16) return `sequence ${code}`;
  const n = NAMES[code];
  return n ? `${n} (${code})` : `command ${code}`;
}

// A short label for a marker on the time axis.
export function commandLabel(cmd) {
  if (cmd.code >= 2 && cmd.code <= 16) return `seq ${cmd.code}`;
  return NAMES[cmd.code] || String(cmd.code);
}

// The scenario's commands worth marking on the time axis: everything but init and terminate.
export function markedCommands(summary) {
  return (summary.commands || []).filter((c) => c.code !== -1 && c.code !== -2);
}
