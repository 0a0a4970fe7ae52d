// The stand's control panel: a control for every command of the scenario language, each of
// which makes one scenario line. The lines are spelled as docs/scenarios.md spells them.

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// Two-way parts and switched lights: [label, word, first value, second value].
const TWO_WAY = [
  ['Gear', 'gear', 'up', 'down'],
  ['Spoilers', 'spoilers', 'on', 'off'],
  ['Reversers', 'reversers', 'on', 'off'],
  ['Door', 'door', 'open', 'close'],
  ['Beacons', 'beacons', 'on', 'off'],
  ['Wing lights', 'wing-lights', 'on', 'off'],
  ['Switched light', 'switched-light', 'on', 'off'],
  ['Strobes', 'strobes', 'on', 'off'],
  ['Illumination', 'illumination', 'on', 'off'],
];

// Settings from 0 to 100: [label, word].
const SLIDERS = [
  ['Flaps', 'flaps'],
  ['Slats', 'slats'],
  ['Landing lights', 'landing-lights'],
  ['Dim light', 'dim-light'],
];

// The flight-phase sequences by slot.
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
  const twoWay = TWO_WAY.map(([label, word, a, b]) => `
    <div class="row"><span class="name">${label}</span>
      <button type="button" data-line="${word} ${a}">${a}</button>
      <button type="button" data-line="${word} ${b}">${b}</button></div>`).join('');
  const sliders = SLIDERS.map(([label, word]) => `
    <div class="row"><label class="name" for="s-${word}">${label}</label>
      <input type="range" id="s-${word}" min="0" max="100" step="1" value="0" data-word="${word}">
      <output for="s-${word}">0</output></div>`).join('');
  const sequences = SEQUENCES.map(([slot, title]) => `<option value="${slot}">${slot}: ${esc(title)}</option>`).join('');
  return `
    <h3>Parts and lights</h3>
    <div class="grid two-way">${twoWay}
      <div class="row"><span class="name">Front lights</span>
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
        <button type="button" data-line="wheels roll">roll</button>
        <input id="wheels-distance" type="number" step="any" placeholder="distance" title="distance rolled (m)">
        <button type="button" id="wheels-stop">stop</button></div>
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
        <button type="button" id="path-send">start</button>
        <button type="button" data-line="path-stop">stop</button></div>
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

// Builds the panel into container; send(line) is called with each line a control makes.
export function buildPanel(container, send) {
  container.innerHTML = panelHtml();
  const q = (id) => container.querySelector(`#${id}`);
  container.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-line]');
    if (b) send(b.dataset.line);
  });
  for (const input of container.querySelectorAll('input[type=range]')) {
    const out = input.nextElementSibling;
    input.addEventListener('input', () => { out.value = input.value; });
  }
  for (const input of container.querySelectorAll('input[type=range][data-word]')) {
    input.addEventListener('change', () => send(`${input.dataset.word} ${input.value}`));
  }
  const fans = () => send(`fans ${q('s-fans').value}${q('fans-together').checked ? ' together' : ''}`);
  q('s-fans').addEventListener('change', fans);
  q('fans-together').addEventListener('change', fans);
  q('front-send').addEventListener('click', () =>
    send(`front-lights ${q('front-pair').checked ? 'on' : 'off'} ${q('front-frlight').checked ? 'on' : 'off'}`));
  q('pitch-send').addEventListener('click', () => {
    const h = num(container, 'pitch-height', '');
    send(`pitch ${num(container, 'pitch-angle', '0')}${h === '' ? '' : ` ${h}`}`);
  });
  q('steer-send').addEventListener('click', () => send(`steer ${num(container, 'steer-angle', '0')}`));
  q('wheels-stop').addEventListener('click', () => {
    const d = num(container, 'wheels-distance', '');
    send(`wheels stop${d === '' ? '' : ` ${d}`}`);
  });
  q('seq-send').addEventListener('click', () => {
    const option = num(container, 'seq-option', '');
    const height = num(container, 'seq-height', '');
    const words = [`sequence ${q('seq-slot').value}`];
    if (option !== '' || height !== '') words.push(option === '' ? '0' : option);
    if (height !== '') words.push(height);
    send(words.join(' '));
  });
  q('path-send').addEventListener('click', () =>
    send(`path-run ${num(container, 'path-speed', '20')}${q('path-towed').checked ? ' towed' : ''}`));
  q('landing-send').addEventListener('click', () => {
    const option = num(container, 'landing-option', '');
    send(`landing-run ${num(container, 'landing-distance', '1000')}${option === '' ? '' : ` ${option}`}`);
  });
  q('remaining-send').addEventListener('click', () => send(`remaining ${num(container, 'remaining-slot', '27')}`));
  q('raw-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const line = q('raw-line').value;
    if (line.trim() === '') return;
    send(line);
    q('raw-line').select();
  });
  return {
    // Shows the message of the last refused line ('' clears it).
    showError(text) { q('line-error').textContent = text; },
  };
}
