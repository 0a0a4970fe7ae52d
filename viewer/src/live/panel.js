// The stand's control panel: a control for every command of the scenario language, each of
// which makes one scenario line. The lines are spelled as docs/scenarios.md spells them.

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// Two-way parts and switched lights: [label, word, command slot, [first word, its param1],
// [second word, its param1]].
const TWO_WAY = [
  ['Gear', 'gear', 27, ['up', 0], ['down', 1]],
  ['Spoilers', 'spoilers', 21, ['on', 1], ['off', 0]],
  ['Reversers', 'reversers', 22, ['on', 1], ['off', 0]],
  ['Door', 'door', 37, ['open', 1], ['close', 0]],
  ['Beacons', 'beacons', 30, ['on', 1], ['off', 0]],
  ['Wing lights', 'wing-lights', 31, ['on', 1], ['off', 0]],
  ['Switched light', 'switched-light', 35, ['on', 1], ['off', 0]],
  ['Strobes', 'strobes', 36, ['on', 1], ['off', 0]],
  ['Illumination', 'illumination', 19, ['on', 1], ['off', 0]],
];

// Settings from 0 to 100: [label, word, command slot].
const SLIDERS = [
  ['Flaps', 'flaps', 23],
  ['Slats', 'slats', 24],
  ['Landing lights', 'landing-lights', 33],
  ['Dim light', 'dim-light', 32],
];

// The flight-phase sequences' slots.
const SEQUENCE_SLOTS = Array.from({ length: 15 }, (_, i) => i + 2);

// What each control shows of the commands the run is sent, whatever sent them: one row per
// control. code: the command slot (or slots) the row follows; param: the command's field the
// control shows ('code' for the slot itself); kind: how it shows it ('range': slider and its
// readout, 'check': a checkbox ticked for 1, 'number' / 'select': the field's value, 'choice':
// the button of the value pressed); when: the commands of the slot the row follows (default all);
// group: the control (or set of controls) that sends the slot's line, whose echo the row waits
// for while it has lines not yet answered.
const FOLLOW = [
  ...SLIDERS.map(([, word, code]) => ({ code, param: 'p1', kind: 'range', id: `s-${word}`, group: word })),
  { code: 28, param: 'p1', kind: 'range', id: 's-fans', group: 'fans' },
  { code: 28, param: 'p2', kind: 'check', id: 'fans-together', group: 'fans' },
  ...TWO_WAY.map(([, word, code, [a, av], [b, bv]]) => ({
    code, param: 'p1', kind: 'choice', group: word,
    buttons: { [av]: `button[data-line="${word} ${a}"]`, [bv]: `button[data-line="${word} ${b}"]` },
  })),
  { code: 34, param: 'p1', kind: 'check', id: 'front-pair', group: 'front' },
  { code: 34, param: 'p2', kind: 'check', id: 'front-frlight', group: 'front' },
  { code: 20, param: 'p3', kind: 'number', id: 'pitch-angle', group: 'pitch' },
  { code: 20, param: 'p4', kind: 'number', id: 'pitch-height', group: 'pitch' },
  { code: 25, param: 'p3', kind: 'number', id: 'steer-angle', group: 'steer' },
  { code: 26, param: 'p1', kind: 'choice', group: 'wheels', buttons: { 1: 'button[data-line="wheels roll"]', 0: '#wheels-stop' } },
  { code: 26, param: 'p3', kind: 'number', id: 'wheels-distance', group: 'wheels', when: (c) => c.p1 === 0 },
  { code: SEQUENCE_SLOTS, param: 'code', kind: 'select', id: 'seq-slot', group: 'sequence' },
  { code: SEQUENCE_SLOTS, param: 'p1', kind: 'number', id: 'seq-option', group: 'sequence' },
  { code: SEQUENCE_SLOTS, param: 'p4', kind: 'number', id: 'seq-height', group: 'sequence' },
  { code: 41, param: 'p1', kind: 'choice', group: 'path', buttons: { 1: '#path-send', 0: 'button[data-line="path-stop"]' } },
  { code: 41, param: 'p2', kind: 'number', id: 'path-speed', group: 'path', when: (c) => c.p1 === 1 },
  { code: 41, param: 'p4', kind: 'check', id: 'path-towed', group: 'path', when: (c) => c.p1 === 1 },
  { code: 42, param: 'p3', kind: 'number', id: 'landing-distance', group: 'landing' },
  { code: 42, param: 'p1', kind: 'number', id: 'landing-option', group: 'landing' },
  { code: -5, param: 'p1', kind: 'number', id: 'remaining-slot', group: 'remaining' },
];

// The flight-phase sequences' titles by slot.
const SEQUENCES = [
  [2, 'exterior lights on'], [3, 'beacons on'], [4, 'front lights and flaps'], [5, 'landing lights on'],
  [6, 'take-off rotation'], [7, 'lift-off'], [8, 'clean configuration'], [9, 'half flaps'],
  [10, 'landing configuration'], [11, 'flare'], [12, 'nose lowering'], [13, 'spoilers and reversers'],
  [14, 'flaps and landing lights off'], [15, 'front lights and beacons off'], [16, 'exterior lights off'],
];

// A number field's value as the scenario writes it (empty: the default given).
function num(root, id, fallback) {
  const v = root.querySelector(`#${id}`).value.trim();
  return v === '' ? fallback : v;
}

// The panel's HTML.
function panelHtml() {
  const twoWay = TWO_WAY.map(([label, word, , [a], [b]]) => `
    <div class="row"><span class="name">${label}</span>
      <button type="button" data-line="${word} ${a}" aria-pressed="false">${a}</button>
      <button type="button" data-line="${word} ${b}" aria-pressed="false">${b}</button></div>`).join('');
  const sliders = SLIDERS.map(([label, word]) => `
    <div class="row"><label class="name" for="s-${word}">${label}</label>
      <input type="range" id="s-${word}" min="0" max="100" step="1" value="0" data-word="${word}">
      <output for="s-${word}">0</output></div>`).join('');
  const sequences = SEQUENCES.map(([slot, title]) => `<option value="${slot}">${slot}: ${esc(title)}</option>`).join('');
  return `
    <h3>Parts and lights</h3>
    <div class="grid two-way">${twoWay}
      <div class="row wide"><span class="name">Front lights</span>
        <label><input type="checkbox" id="front-pair"> pair</label>
        <label><input type="checkbox" id="front-frlight"> frlight</label>
        <button type="button" id="front-send">set</button></div>
    </div>
    <div class="grid sliders">${sliders}
      <div class="row"><label class="name" for="s-fans">Fans</label>
        <input type="range" id="s-fans" min="0" max="100" step="1" value="0">
        <output for="s-fans">0</output>
        <label><input type="checkbox" id="fans-together"> together</label></div>
    </div>
    <h3>Body and wheels</h3>
    <div class="grid">
      <div class="row"><span class="name">Pitch</span>
        <input id="pitch-angle" type="number" step="any" value="5" title="degrees"> °
        <input id="pitch-height" type="number" step="any" placeholder="height" title="main-gear height (m)">
        <button type="button" id="pitch-send">pitch</button></div>
      <div class="row"><span class="name">Steering</span>
        <input id="steer-angle" type="number" step="any" value="20" title="degrees"> °
        <button type="button" id="steer-send">steer</button></div>
      <div class="row"><span class="name">Wheels</span>
        <button type="button" data-line="wheels roll" aria-pressed="false">roll</button>
        <input id="wheels-distance" type="number" step="any" placeholder="distance" title="distance rolled (m)">
        <button type="button" id="wheels-stop" aria-pressed="false">stop</button></div>
    </div>
    <h3>Sequences and runs</h3>
    <div class="grid">
      <div class="row"><span class="name">Sequence</span>
        <select id="seq-slot">${sequences}</select>
        <input id="seq-option" type="number" step="1" placeholder="option" title="option (param1)">
        <input id="seq-height" type="number" step="any" placeholder="height" title="height (param4)">
        <button type="button" id="seq-send">run</button></div>
      <div class="row"><span class="name">Ground path</span>
        <input id="path-speed" type="number" step="1" value="20" title="speed (km/h)"> km/h
        <label><input type="checkbox" id="path-towed"> towed</label>
        <button type="button" id="path-send" aria-pressed="false">start</button>
        <button type="button" data-line="path-stop" data-group="path" aria-pressed="false">stop</button></div>
      <div class="row"><span class="name">Landing run</span>
        <input id="landing-distance" type="number" step="any" value="1000" title="starting distance (m)"> m
        <input id="landing-option" type="number" step="1" placeholder="option" title="option (param1)">
        <button type="button" id="landing-send">start</button></div>
      <div class="row"><span class="name">Other</span>
        <button type="button" data-line="reset">reset</button>
        <button type="button" data-line="level-layer">level layer</button>
        <button type="button" data-line="geometry">geometry</button>
        <button type="button" data-line="lighting">lighting</button>
        <input id="remaining-slot" type="number" step="1" value="27" title="slot">
        <button type="button" id="remaining-send">remaining</button></div>
    </div>
    <h3>Any line</h3>
    <form id="raw-form" class="row raw">
      <input id="raw-line" type="text" autocomplete="off" spellcheck="false" placeholder="send 23 100 · wait 2s · wait-idle 27 · check gear-doors">
      <button type="submit">send</button>
    </form>
    <p id="line-error" class="line-error" role="alert"></p>`;
}

// Whether a row of FOLLOW follows command c.
function follows(row, c) {
  const codes = Array.isArray(row.code) ? row.code : [row.code];
  return codes.includes(c.code) && (!row.when || row.when(c));
}

// Shows value (a command's field as the events write it: a number, or a string such as
// "@address" or "NaN") in row's control.
function showValue(root, row, value) {
  const el = row.id ? root.querySelector(`#${row.id}`) : null;
  const numeric = typeof value === 'number' && Number.isFinite(value);
  switch (row.kind) {
    case 'range':
      if (numeric) el.value = String(value);
      el.nextElementSibling.value = String(value);
      break;
    case 'check':
      el.checked = value === 1;
      el.indeterminate = value !== 0 && value !== 1;
      break;
    case 'number':
      if (numeric) el.value = String(value);
      break;
    case 'select':
      if ([...el.options].some((o) => o.value === String(value))) el.value = String(value);
      break;
    case 'choice':
      for (const [v, selector] of Object.entries(row.buttons)) {
        root.querySelector(selector).setAttribute('aria-pressed', String(String(value) === v));
      }
      break;
    default:
      break;
  }
}

// The group of a line typed into the "any line" field.
const TYPED = 'typed';

// Builds the panel into container; send(line, group) is called with each line a control makes
// and the group of controls that made it (as FOLLOW names them).
export function buildPanel(container, send) {
  container.innerHTML = panelHtml();
  const q = (id) => container.querySelector(`#${id}`);
  const told = new Map();      // FOLLOW row -> the value the run was last told for it
  const pending = new Map();   // group -> lines it sent whose command has not come back
  let held = null;             // the slider the pointer holds, if any

  // Whether row's control must not be set now: its group waits for its own lines to come
  // back, the pointer holds its slider, or its field is being typed in.
  const busy = (row) => (pending.get(row.group) || 0) > 0 ||
    (row.id && (q(row.id) === held || (row.kind === 'number' && q(row.id) === document.activeElement)));
  // Sets every control of group that is free to what the run was last told for it.
  const settle = (group) => {
    for (const [row, value] of told) if (row.group === group && !busy(row)) showValue(container, row, value);
  };
  const sendFrom = (group, line) => {
    pending.set(group, (pending.get(group) || 0) + 1);
    send(line, group);
  };

  container.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-line]');
    if (b) sendFrom(b.dataset.group || b.dataset.line.split(' ')[0], b.dataset.line);
  });
  for (const input of container.querySelectorAll('input[type=range]')) {
    const out = input.nextElementSibling;
    input.addEventListener('input', () => { out.value = input.value; });
    input.addEventListener('pointerdown', () => { held = input; });
  }
  // A slider let go takes what came for it while it was held (after its own change is sent).
  container.ownerDocument.addEventListener('pointerup', () => {
    const was = held;
    held = null;
    if (was) setTimeout(() => { for (const row of FOLLOW) if (row.id === was.id) settle(row.group); }, 0);
  }, true);
  for (const input of container.querySelectorAll('input[type=range][data-word]')) {
    input.addEventListener('change', () => sendFrom(input.dataset.word, `${input.dataset.word} ${input.value}`));
  }
  const fans = () => sendFrom('fans', `fans ${q('s-fans').value}${q('fans-together').checked ? ' together' : ''}`);
  q('s-fans').addEventListener('change', fans);
  q('fans-together').addEventListener('change', fans);
  q('front-send').addEventListener('click', () =>
    sendFrom('front', `front-lights ${q('front-pair').checked ? 'on' : 'off'} ${q('front-frlight').checked ? 'on' : 'off'}`));
  q('pitch-send').addEventListener('click', () => {
    const h = num(container, 'pitch-height', '');
    sendFrom('pitch', `pitch ${num(container, 'pitch-angle', '0')}${h === '' ? '' : ` ${h}`}`);
  });
  q('steer-send').addEventListener('click', () => sendFrom('steer', `steer ${num(container, 'steer-angle', '0')}`));
  q('wheels-stop').addEventListener('click', () => {
    const d = num(container, 'wheels-distance', '');
    sendFrom('wheels', `wheels stop${d === '' ? '' : ` ${d}`}`);
  });
  q('seq-send').addEventListener('click', () => {
    const option = num(container, 'seq-option', '');
    const height = num(container, 'seq-height', '');
    const words = [`sequence ${q('seq-slot').value}`];
    if (option !== '' || height !== '') words.push(option === '' ? '0' : option);
    if (height !== '') words.push(height);
    sendFrom('sequence', words.join(' '));
  });
  q('path-send').addEventListener('click', () =>
    sendFrom('path', `path-run ${num(container, 'path-speed', '20')}${q('path-towed').checked ? ' towed' : ''}`));
  q('landing-send').addEventListener('click', () => {
    const option = num(container, 'landing-option', '');
    sendFrom('landing', `landing-run ${num(container, 'landing-distance', '1000')}${option === '' ? '' : ` ${option}`}`);
  });
  q('remaining-send').addEventListener('click', () => sendFrom('remaining', `remaining ${num(container, 'remaining-slot', '27')}`));
  q('raw-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const line = q('raw-line').value;
    if (line.trim() === '') return;
    send(line, TYPED);
    q('raw-line').select();
  });

  // A line of group is answered without a command (refused, or the stand lost it).
  const answered = (group) => {
    if (!group || !pending.get(group)) return;
    pending.set(group, pending.get(group) - 1);
    settle(group);
  };
  return {
    // Shows the message of the last refused line ('' clears it).
    showError(text) { q('line-error').textContent = text; },
    // Takes a "command" event: every control that follows its slot shows it, unless the control
    // is busy (then it shows it once free). group: the controls that sent its line (null: a
    // typed line, a scenario line or the run itself).
    follow(c, group) {
      for (const row of FOLLOW) if (follows(row, c)) told.set(row, c[row.param]);
      answered(group);
      for (const row of FOLLOW) if (follows(row, c) && !busy(row)) showValue(container, row, c[row.param]);
    },
    // A line of group was refused.
    refused(group) { answered(group); },
    // A line of group was accepted: a typed line is cleared from its field (unless something
    // else has been typed there since), so that the field is ready for the next.
    accepted(group, line) {
      if (group === TYPED && q('raw-line').value === line) q('raw-line').value = '';
    },
    // The run is over: every control is disabled.
    disable() {
      for (const c of container.querySelectorAll('input, button, select')) c.disabled = true;
    },
  };
}
