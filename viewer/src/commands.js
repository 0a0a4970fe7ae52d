// Readable names of host command codes, as the simulator's index.json gives them (its
// command_names); a code without a name is shown by its number.
let NAMES = {};

// Takes the names of a run's output (an object code -> name; null leaves none).
export function useCommandNames(names) {
  NAMES = names || {};
}

// "flaps (23)", "sequence 10" and so on.
export function commandName(code) {
  const n = NAMES[code];
  if (!n) return `command ${code}`;
  return n.startsWith('sequence ') ? n : `${n} (${code})`;
}

// A short label for a marker on the time axis.
export function commandLabel(cmd) {
  const n = NAMES[cmd.code];
  if (!n) return String(cmd.code);
  return n.startsWith('sequence ') ? `seq ${n.slice(9)}` : n;
}

// The scenario's commands worth marking on the time axis: everything but init and terminate.
export function markedCommands(summary) {
  return (summary.commands || []).filter((c) => c.code !== -1 && c.code !== -2);
}
