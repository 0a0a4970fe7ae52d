// The states a run and a check come to, as every page shows them: one row per state, with the
// words a reader sees and the badge's class (style.css colours them). The simulator writes the
// keys (summary.json "result" and a check's "status", docs/trace-format.md).
export const RUN_STATES = {
  ok: { text: 'ok', badge: 'ok', meaning: 'every check that applied passed, no host error' },
  failed: { text: 'failed', badge: 'failed', meaning: 'a check failed, the host reported an error or the trace reached its limit' },
  incomplete_model: {
    text: 'incomplete model', badge: 'incomplete',
    meaning: 'the model lacks layers the plug-in looks up: what would have moved them went unseen (krta-sim check-scene says what to change)',
  },
  interrupted: { text: 'interrupted', badge: 'interrupted', meaning: 'the call was interrupted before this run finished: nothing of it was kept' },
};

export const CHECK_STATES = {
  passed: { text: 'passed', meaning: 'the run exercised it and it held' },
  failed: { text: 'failed', meaning: 'a frame broke it' },
  not_applicable: { text: 'not applicable', meaning: 'the run never exercised what it is about' },
  not_checkable: { text: 'not checkable', meaning: 'it watches a layer the model lacks' },
};

// A run state's row; an unknown key is shown as itself, as a failure.
export function runState(result) {
  return RUN_STATES[result] || { text: String(result), badge: 'failed', meaning: 'a state this page does not know' };
}

// The badge of a run's result, as HTML; esc escapes text for HTML.
export function runBadge(result, esc) {
  const s = runState(result);
  return `<span class="badge ${s.badge}" title="${esc(s.meaning)}">${esc(s.text)}</span>`;
}

// The aircraft's model file in a summary or ready event's scene ("builtin:pellan.glb" for the
// built-in one), or ''.
export function aircraftModel(scene) {
  const aircraft = ((scene || {}).objects || []).find((o) => o && o.role === 'aircraft');
  return aircraft && typeof aircraft.model === 'string' ? aircraft.model : '';
}

// What a missing layer (summary.json "missing_layers": { name, moved_by: [{ line, text }],
// on_clock }) would have shown, as HTML: the run's lines that would have moved it, or that none
// does by itself, and whether the clock's ticks move it (a path run's steering moves on them,
// after the line that started it); esc escapes text for HTML. The run page and the index say
// it in these words.
export function missingLayerLines(m, esc) {
  const lines = Array.isArray(m.moved_by) ? m.moved_by : [];
  if (lines.length) return `would have moved at ${lines.map((c) => `line ${esc(c.line)} <code>${esc(c.text)}</code>`).join(', ')}`;
  return m.on_clock
    ? '<span class="muted">none of this run\'s lines moves it by itself; the clock\'s ticks of a timed motion do in some runs</span>'
    : '<span class="muted">none of this run\'s lines moves it</span>';
}
