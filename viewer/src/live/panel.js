// The stand's control panel: a control for every command word of the scenario language, each of
// which makes one scenario line. The words, their arguments and the sequences' titles are the
// simulator's own (the "commands" and "sequences" of its ready event, docs/live.md); nothing of
// the language is written here, only how each kind of argument is shown.

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// How a unit is shown after its field.
const UNIT_TEXT = { deg: '°' };
// Argument kinds that take one of a few words, and those that are a number typed in.
const WORDED = new Set(['switch', 'words']);
const TYPED_NUMBER = new Set(['int', 'count', 'real']);

// The control an argument's element has: its id in the page.
const argId = (verb, arg) => `${verb.verb}-${arg.name}`;
// The command field an argument's value shows in ('code' for a sequence slot).
const fieldOf = (arg) => arg.fields[0];

// The codes a command word sends: its own, or every slot its sequence argument allows.
function codesOf(verb) {
  if (verb.code !== null) return [verb.code];
  const slot = verb.args.find((a) => a.kind === 'sequence');
  return Array.from({ length: slot.max - slot.min + 1 }, (_, i) => slot.min + i);
}

// Whether command c is one the word sends: its code, and the numbers the word fixes.
function sentBy(verb, c) {
  return codesOf(verb).includes(c.code) &&
    Object.entries(verb.fixed).every(([field, value]) => typeof value !== 'number' || c[field] === value);
}

// How a word's row is laid out: 'two-way' (one worded argument: a button per word), 'slider' (a
// setting from 0 to 100, with its flags), 'switches' (worded arguments only: a checkbox each and
// a button), 'form' (typed numbers, a sequence, words: fields and buttons), 'button' (no
// arguments).
function layoutOf(verb) {
  const args = verb.args;
  if (!args.length) return 'button';
  if (args.length === 1 && WORDED.has(args[0].kind)) return 'two-way';
  if (args[0].kind === 'percent' && args.slice(1).every((a) => a.kind === 'flag')) return 'slider';
  if (args.every((a) => a.kind === 'switch' || a.kind === 'flag')) return 'switches';
  return 'form';
}

// The group of controls of a word: the controls of every word that sends the same code share it
// (a line of one of them answers them all).
const groupOf = (verb) => (verb.code === null ? verb.verb : `code ${verb.code}`);

// A checkbox for a switch or flag argument.
function checkboxHtml(verb, arg) {
  return `<label title="${esc(arg.what)}"><input type="checkbox" id="${argId(verb, arg)}"> ${esc(arg.name)}</label>`;
}

// A field for an argument of a form: a number, a select of the sequences, or nothing for a
// worded argument (its buttons send the line).
function fieldHtml(verb, arg, sequences) {
  const id = argId(verb, arg);
  if (arg.kind === 'sequence') {
    const options = sequences.map((s) => `<option value="${s.slot}">${s.slot}: ${esc(s.title)}</option>`).join('');
    return `<select id="${id}" title="${esc(arg.what)}">${options}</select>`;
  }
  if (arg.kind === 'switch' || arg.kind === 'flag') return checkboxHtml(verb, arg);
  if (!TYPED_NUMBER.has(arg.kind)) return '';
  const step = arg.kind === 'real' ? 'any' : '1';
  const start = arg.example !== undefined ? ` value="${arg.example}"` : ` placeholder="${esc(arg.name)}"`;
  const unit = arg.unit ? ` ${esc(UNIT_TEXT[arg.unit] || arg.unit)}` : '';
  return `<input id="${id}" type="number" step="${step}"${start} title="${esc(arg.what)}">${unit}`;
}

// The buttons of a form: one per word of its worded argument, or one that sends it.
function formButtonsHtml(verb) {
  const worded = verb.args.find((a) => a.kind === 'words');
  const group = esc(groupOf(verb));
  if (worded) {
    return worded.words.map((w) => `<button type="button" id="${esc(`${verb.verb}-${w.word}`)}" data-verb="${esc(verb.verb)}" ` +
      `data-word="${esc(w.word)}" data-group="${group}" aria-pressed="false">${esc(w.word)}</button>`).join('');
  }
  return `<button type="button" id="${esc(`${verb.verb}-send`)}" data-verb="${esc(verb.verb)}" data-group="${group}" ` +
    `aria-pressed="false">${esc(verb.action)}</button>`;
}

// The button of a word without arguments.
function plainButtonHtml(verb) {
  return `<button type="button" data-line="${esc(verb.verb)}" data-group="${esc(groupOf(verb))}" aria-pressed="false">${esc(verb.action)}</button>`;
}

// One row of the panel for a word (a word without arguments joins the row of its label, when
// another word has one).
function rowHtml(verb, sequences, joined) {
  const group = esc(groupOf(verb));
  const name = `<span class="name">${esc(verb.label)}</span>`;
  const extra = joined.map(plainButtonHtml).join('');
  switch (layoutOf(verb)) {
    case 'two-way':
      return `<div class="row">${name}${verb.args[0].words.map((w) =>
        `<button type="button" data-line="${esc(`${verb.verb} ${w.word}`)}" data-group="${group}" aria-pressed="false">${esc(w.word)}</button>`).join('')}${extra}</div>`;
    case 'slider': {
      const [setting, ...flags] = verb.args;
      const id = argId(verb, setting);
      return `<div class="row"><label class="name" for="${id}">${esc(verb.label)}</label>
        <input type="range" id="${id}" min="${setting.min}" max="${setting.max}" step="1" value="${setting.min}" data-verb="${esc(verb.verb)}" title="${esc(setting.what)}">
        <output for="${id}">${setting.min}</output>${flags.map((f) => checkboxHtml(verb, f)).join('')}${extra}</div>`;
    }
    case 'switches':
      return `<div class="row wide">${name}${verb.args.map((a) => checkboxHtml(verb, a)).join('')}${formButtonsHtml(verb)}${extra}</div>`;
    default:
      return `<div class="row">${name}${verb.args.map((a) => fieldHtml(verb, a, sequences)).join('')}${formButtonsHtml(verb)}${extra}</div>`;
  }
}

// The panel's HTML: the parts and lights (words without typed values), the words with values,
// the words without arguments, and a line typed in.
function panelHtml(commands, sequences) {
  const byLabel = new Map();
  for (const v of commands) if (v.args.length && !byLabel.has(v.label)) byLabel.set(v.label, v);
  const joinedTo = (v) => commands.filter((o) => !o.args.length && o.label === v.label && byLabel.get(o.label) === v);
  const row = (v) => rowHtml(v, sequences, joinedTo(v));
  const withArgs = commands.filter((v) => v.args.length);
  // The two-way rows fill the grid's columns; a row of switches takes a whole line after them.
  const worded = [...withArgs.filter((v) => layoutOf(v) === 'two-way'), ...withArgs.filter((v) => layoutOf(v) === 'switches')];
  const sliders = withArgs.filter((v) => layoutOf(v) === 'slider');
  const forms = withArgs.filter((v) => layoutOf(v) === 'form');
  const others = commands.filter((v) => !v.args.length && !byLabel.has(v.label));
  return `
    <h3>Parts and lights</h3>
    <div class="grid two-way">${worded.map(row).join('')}</div>
    <div class="grid sliders">${sliders.map(row).join('')}</div>
    <h3>Body, wheels, sequences and runs</h3>
    <div class="grid">${forms.map(row).join('')}
      <div class="row"><span class="name">Other</span>${others.map(plainButtonHtml).join('')}</div>
    </div>
    <h3>Any line</h3>
    <form id="raw-form" class="row raw">
      <input id="raw-line" type="text" autocomplete="off" spellcheck="false" placeholder="send 23 100 · wait 2s · wait-idle 27 · check gear-doors">
      <button type="submit">send</button>
    </form>
    <p id="line-error" class="line-error" role="alert"></p>`;
}

// What each control shows of the commands the run is sent, whatever sent them: one row per
// control. verb: the word whose commands the row follows; field: the command's field the
// control shows; kind: how it shows it ('range': slider and its readout, 'check': a checkbox
// ticked for 1, 'number' / 'select': the field's value, 'choice': the button of the value
// pressed, 'pressed': the word's button pressed while its commands are the code's last); group:
// the controls that send the word's line, whose echo the row waits for while it has lines not
// yet answered.
function followRows(commands) {
  const rows = [];
  const sharedCode = (v) => commands.some((o) => o !== v && o.code !== null && o.code === v.code);
  for (const v of commands) {
    const group = groupOf(v);
    const layout = layoutOf(v);
    for (const a of v.args) {
      const field = fieldOf(a);
      if (layout === 'two-way') {
        rows.push({ verb: v, field, kind: 'choice', group,
          buttons: Object.fromEntries(a.words.map((w) => [w.value, `button[data-line="${v.verb} ${w.word}"]`])) });
      } else if (a.kind === 'words') {
        rows.push({ verb: v, field, kind: 'choice', group,
          buttons: Object.fromEntries(a.words.map((w) => [w.value, `#${v.verb}-${w.word}`])) });
      } else if (a.kind === 'percent' && layout === 'slider') {
        rows.push({ verb: v, field, kind: 'range', id: argId(v, a), group });
      } else if (a.kind === 'switch' || a.kind === 'flag') {
        rows.push({ verb: v, field, kind: 'check', id: argId(v, a), group });
      } else if (a.kind === 'sequence') {
        rows.push({ verb: v, field, kind: 'select', id: argId(v, a), group });
      } else {
        rows.push({ verb: v, field, kind: 'number', id: argId(v, a), group });
      }
    }
    // Words that share a code show which of them the run was last told.
    if (sharedCode(v)) {
      const button = v.args.length ? `#${v.verb}-send` : `button[data-line="${v.verb}"]`;
      rows.push({ verb: v, codes: codesOf(v), kind: 'pressed', group, button });
    }
  }
  return rows;
}

// Whether a row follows command c.
function follows(row, c) {
  return row.kind === 'pressed' ? row.codes.includes(c.code) : sentBy(row.verb, c);
}

// The value a row shows of command c.
function valueFor(row, c) {
  return row.kind === 'pressed' ? sentBy(row.verb, c) : c[row.field];
}

// Shows value (a command's field as the events write it: a number, or a string such as
// "@geometry" or "NaN") in row's control.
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
    case 'pressed':
      root.querySelector(row.button).setAttribute('aria-pressed', String(value));
      break;
    default:
      break;
  }
}

// The line a word's controls make: each argument's value as written (a checked flag its word,
// an unchecked one nothing; an empty optional field nothing, or 0 before a later value; an
// empty required one its example, or 0). word: the word of the button pressed, for a worded
// argument.
function lineOf(root, verb, word) {
  const values = verb.args.map((a) => {
    const el = root.querySelector(`#${argId(verb, a)}`);
    if (a.kind === 'words') return word;
    if (a.kind === 'switch') return el.checked ? a.words[0].word : a.words[1].word;
    if (a.kind === 'flag') return el.checked ? a.words[0].word : '';
    const v = el.value.trim();
    if (v !== '') return v;
    if (a.optional) return null;
    return a.example !== undefined ? String(a.example) : '0';
  });
  while (values.length && (values.at(-1) === null || values.at(-1) === '')) values.pop();
  return [verb.verb, ...values.filter((v) => v !== '').map((v) => (v === null ? '0' : v))].join(' ');
}

// The group of a line typed into the "any line" field.
const TYPED = 'typed';

// Builds the panel into container; send(line, group) is called with each line a control makes
// and the group of controls that made it. The controls come with the simulator's command
// words (useCommands); until then the panel says it waits for them.
export function buildPanel(container, send) {
  container.innerHTML = '<p class="muted">waiting for the simulator\'s commands…</p>';
  const q = (id) => container.querySelector(`#${id}`);
  let commands = [];
  let rows = [];
  let disabled = false;
  const told = new Map();      // follow row -> the value the run was last told for it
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
  const verbNamed = (name) => commands.find((v) => v.verb === name);

  container.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-line], button[data-verb]');
    if (!b || !container.contains(b)) return;
    if (b.dataset.line) sendFrom(b.dataset.group, b.dataset.line);
    else sendFrom(b.dataset.group, lineOf(container, verbNamed(b.dataset.verb), b.dataset.word));
  });
  container.addEventListener('input', (e) => {
    if (e.target.type === 'range') e.target.nextElementSibling.value = e.target.value;
  });
  container.addEventListener('pointerdown', (e) => {
    if (e.target.type === 'range') held = e.target;
  });
  // A slider let go takes what came for it while it was held (after its own change is sent).
  container.ownerDocument.addEventListener('pointerup', () => {
    const was = held;
    held = null;
    if (was) setTimeout(() => { for (const row of rows) if (row.id === was.id) settle(row.group); }, 0);
  }, true);
  // A slider's change, and a change of a flag beside it, send its line at once.
  container.addEventListener('change', (e) => {
    const row = e.target.closest('.row');
    const slider = row && row.querySelector('input[type=range][data-verb]');
    if (!slider || !(e.target === slider || e.target.type === 'checkbox')) return;
    const verb = verbNamed(slider.dataset.verb);
    sendFrom(groupOf(verb), lineOf(container, verb));
  });
  container.addEventListener('submit', (e) => {
    if (e.target.id !== 'raw-form') return;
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
  const disableAll = () => {
    for (const c of container.querySelectorAll('input, button, select')) c.disabled = true;
  };
  return {
    // Builds the controls of the simulator's command words and sequences (the ready event's
    // "commands" and "sequences").
    useCommands(registry, sequences) {
      commands = registry;
      rows = followRows(commands);
      told.clear();
      container.innerHTML = panelHtml(commands, sequences);
      if (disabled) disableAll();
    },
    // Shows the message of the last refused line ('' clears it).
    showError(text) {
      const el = q('line-error');
      if (el) el.textContent = text;
    },
    // Takes a "command" event: every control that follows it shows it, unless the control is
    // busy (then it shows it once free). group: the controls that sent its line (null: a typed
    // line, a scenario line or the run itself).
    follow(c, group) {
      for (const row of rows) if (follows(row, c)) told.set(row, valueFor(row, c));
      answered(group);
      for (const row of rows) if (follows(row, c) && !busy(row)) showValue(container, row, valueFor(row, c));
    },
    // A line of group was refused.
    refused(group) { answered(group); },
    // A line of group was accepted: a typed line is cleared from its field (unless something
    // else has been typed there since), so that the field is ready for the next.
    accepted(group, line) {
      if (group === TYPED && q('raw-line') && q('raw-line').value === line) q('raw-line').value = '';
    },
    // The run is over: every control is disabled.
    disable() {
      disabled = true;
      disableAll();
    },
  };
}
