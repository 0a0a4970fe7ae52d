// The panel of the host calls made during the frame shown: what the plug-in (and the peers)
// told the host, each call with its layer, vectors and values. The calls come from the run's
// report-calls.js, loaded the first time the panel is opened.
import { commandName } from './commands.js';

const esc = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));

// Loads report-calls.js beside the page; resolves to its record.
function loadScript(src) {
  return new Promise((resolve, reject) => {
    const tag = document.createElement('script');
    tag.src = src;
    tag.onload = () => (window.__KRTA_CALLS__ ? resolve(window.__KRTA_CALLS__) : reject(new Error(`${src} holds no calls`)));
    tag.onerror = () => reject(new Error(`${src} could not be loaded`));
    document.head.appendChild(tag);
  });
}

// The record's calls: one JSON text per call, and where each frame's calls start.
async function decode(record) {
  const bytes = Uint8Array.from(atob(record.gzip_base64), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
  const text = await new Response(stream).text();
  const lines = record.count ? text.split('\n') : [];
  const starts = new Array(record.per_frame.length + 1);
  starts[0] = 0;
  record.per_frame.forEach((n, f) => { starts[f + 1] = starts[f] + n; });
  if (lines.length !== record.count || starts[starts.length - 1] !== record.count) {
    throw new Error(`report-calls.js: ${lines.length} calls, ${record.count} announced`);
  }
  return { lines, starts };
}

// A value of a call as text: reals and vectors as written, a record as its fields.
function valueText(v) {
  if (v === null) return 'null';
  if (Array.isArray(v)) return `[${v.map(valueText).join(', ')}]`;
  if (typeof v === 'object') return `{${Object.entries(v).map(([k, x]) => `${k}: ${valueText(x)}`).join(', ')}}`;
  return Object.is(v, -0) ? '-0' : String(v);
}

// The layer or object a call is about, and its other fields as "name: value" texts.
function splitCall(call) {
  const { during, depth, fn, handle, layer, object, ...rest } = call;
  const subject = layer !== undefined ? layer : object;
  const fields = Object.entries(rest).map(([k, v]) => `<span class="field">${esc(k)}: <b>${esc(valueText(v))}</b></span>`);
  return { subject: subject === undefined ? '' : subject === null ? `handle ${handle}` : subject, fields };
}

// Builds the panel into container (a <details> element). Returns { setFrame(f), callsAt(f) }.
export function buildCallsPanel(container, run) {
  let decoded = null;
  let loading = null;
  let frame = 0;
  const body = container.querySelector('.calls-body');
  const heading = container.querySelector('.calls-count');

  function load() {
    if (!loading) loading = loadScript('report-calls.js').then(decode).then((d) => (decoded = d));
    return loading;
  }

  function at(f) {
    return decoded.lines.slice(decoded.starts[f], decoded.starts[f + 1]).map((l) => JSON.parse(l));
  }

  function render() {
    if (!container.open) return;
    if (!decoded) {
      body.innerHTML = '<p class="muted">Loading the calls…</p>';
      load().then(render, (err) => { body.innerHTML = `<p class="error-text">${esc(err.message)}</p>`; });
      return;
    }
    const calls = at(frame);
    heading.textContent = `(${calls.length} at frame ${frame})`;
    if (!calls.length) {
      body.innerHTML = '<p class="muted">No host call in this frame.</p>';
      return;
    }
    const rows = calls.map((c, i) => {
      const { subject, fields } = splitCall(c);
      return `<tr><td class="muted">${i + 1}</td><td>${esc(commandName(c.during))}</td><td>${c.depth > 1 ? `<b>${esc(c.depth)}</b>` : esc(c.depth)}</td>` +
        `<td><code>${esc(c.fn)}</code></td><td>${esc(subject)}</td><td>${fields.join(' ')}</td></tr>`;
    }).join('');
    body.innerHTML = `<table class="calls"><thead><tr><th>#</th><th>serving</th><th>depth</th><th>function</th>` +
      `<th>layer / object</th><th>values</th></tr></thead><tbody>${rows}</tbody></table>`;
  }

  container.addEventListener('toggle', render);
  return {
    setFrame(f) {
      frame = f;
      render();
    },
    // The calls of frame f as objects (without their frame), once loaded.
    async callsAt(f) {
      await load();
      return at(f);
    },
  };
}
