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

// A call of the panel ({"during":C,"<function>":subject,...}) split into its function, its
// subject (the layer, object, block, vector or light it is about), its depth and its other
// fields as "name: value" texts.
export function splitCall(call) {
  const fn = Object.keys(call).find((k) => k !== 'during');
  const { during, [fn]: subject, depth, handle, ...rest } = call;
  const fields = Object.entries(rest).map(([k, v]) => `<span class="field">${esc(k)}: <b>${esc(valueText(v))}</b></span>`);
  const about = subject === null && handle !== undefined ? `handle ${handle} (no layer)` : valueText(subject);
  return { fn, subject: about, depth: depth === undefined ? 1 : depth, fields };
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
      const { fn, subject, depth, fields } = splitCall(c);
      return `<tr><td class="muted">${i + 1}</td><td>${esc(commandName(c.during))}</td><td>${depth > 1 ? `<b>${esc(depth)}</b>` : esc(depth)}</td>` +
        `<td><code>${esc(fn)}</code></td><td>${esc(subject)}</td><td>${fields.join(' ')}</td></tr>`;
    }).join('');
    body.innerHTML = `<table class="calls"><thead><tr><th>#</th><th>serving</th><th>depth</th><th>function</th>` +
      `<th>about</th><th>values</th></tr></thead><tbody>${rows}</tbody></table>`;
  }

  container.addEventListener('toggle', render);
  return {
    setFrame(f) {
      frame = f;
      render();
    },
    // The calls of frame f as objects ({"during":C,"<function>":...}), once loaded.
    async callsAt(f) {
      await load();
      return at(f);
    },
  };
}
