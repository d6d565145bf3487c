// Shared by every group: the token wrapper, page-wide state, request and text helpers, the toast,
// the name–value row, the start-up registry and the switch reads other groups call. Loaded first.

// Token wrapper. Every address holding "/api/" carries the per-run token; nothing else does. A
// fault in here must never stop the request itself.
(function () {
  const nativeFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    try {
      if (String(input).indexOf('/api/') !== -1) {
        const opts = Object.assign({}, init || {});
        let h = opts.headers;
        if (h instanceof Headers || Array.isArray(h)) h = Object.fromEntries(h instanceof Headers ? h.entries() : h);
        opts.headers = Object.assign({}, h || {}, { 'X-TX-Token': TX_TOKEN });
        return nativeFetch(input, opts);
      }
    } catch (e) { /* fall through: the request leaves without the header */ }
    return nativeFetch(input, init);
  };
})();

let SPECS = {};      // the last /api/specs answer; groups read tier and gpuNames from it
let toastTimer = 0;

const $ = id => document.getElementById(id);
const isObj = v => v !== null && typeof v === 'object' && !Array.isArray(v);
const num = v => (typeof v === 'number' && isFinite(v)) ? v : null;

// Turns any value into text for markup: the characters that could open markup or leave an
// attribute become character references, so the page shows the text exactly as the server sent
// it ("base FPS >= 50", "DLSS & Reflex") and never runs it. Text set through textContent or an
// input's value needs none of this.
const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function escH(s) {
  return (s === undefined || s === null ? '' : String(s)).replace(/[&<>"']/g, c => ESC[c]);
}
// Any value as plain text (for textContent and field values).
const txt = s => s === undefined || s === null ? '' : String(s);

// Every loader reads answers through this: a failed request or a non-JSON body (the dashboard
// page itself answers unknown routes) throws, and the caller shows its fallback.
async function api(path, opts) {
  const r = await fetch(path, opts);
  return r.json();
}
function postJSON(path, body) {
  const opts = { method: 'POST' };
  if (body !== undefined) { opts.headers = { 'Content-Type': 'application/json' }; opts.body = JSON.stringify(body); }
  return api(path, opts);
}

// msg may carry simple inline emphasis; server texts are passed through escH by the caller.
function toast(msg) {
  const el = $('toast');
  el.innerHTML = msg === undefined || msg === null ? '' : String(msg);
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 5200);
}

async function launchTool(key) {
  try {
    const j = await postJSON('/api/launch', { target: key });
    toast(escH(j && j.message));
  } catch (e) {
    toast("Couldn't launch that.");
  }
}

// The name–value row used by every advice list: name left (220 px), value in mono on the right.
function nvRow(name, value, done) {
  return '<div class="nv' + (done === true ? ' done' : '') + '"><span class="nv-n">' + escH(name) +
    '</span><span class="nv-v">' + escH(value) + '</span></div>';
}
function nvRows(items) {
  return (Array.isArray(items) ? items : []).map(it => isObj(it) ? nvRow(it.name, it.value, it.done) : '').join('');
}

function store(key, value) { try { localStorage.setItem(key, value); } catch (e) { /* not remembered */ } }
function stored(key) { try { return localStorage.getItem(key); } catch (e) { return null; } }

const reducedMotion = () => window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;


// Start-up registry. A group registers its loaders with the place they take in the start-up
// sequence (the table in boot.js); boot() starts them in that order without awaiting any, so
// their requests run side by side. Equal places keep the order of registration.
const STARTUP = [];
function atStart(step, fn) { STARTUP.push({ step, fn, at: STARTUP.length }); }

// Loaders a group runs each time it is shown (setGroup calls them), for panels that read on
// demand rather than at start-up or on a timer.
const GROUP_SHOWN = {};
function onGroupShown(id, fn) { (GROUP_SHOWN[id] = GROUP_SHOWN[id] || []).push(fn); }
function groupShown(id) {
  for (const fn of GROUP_SHOWN[id] || []) {
    try {
      const r = fn();
      if (r && typeof r.catch === 'function') r.catch(() => {});
    } catch (e) { /* one failing loader stops nothing */ }
  }
}

// ---- switch reads: the page's one view of the server's modes ----
// The switches stand in the quick-controls strip. Each is set from the server's answer, never
// from a click; an answer without `on` turns it off, a failed read leaves it as it was. A group
// that wants a mode on sets the switch and fires its change event, which writes as a click does.
function setSwitch(id, on) {
  const el = $(id);
  if (el) el.checked = on === true;
}
async function readSwitch(path, id) {
  let j;
  try { j = await api(path); } catch (e) { return null; }
  setSwitch(id, isObj(j) && j.on);
  return isObj(j) ? j : {};
}
const initPerf = () => readSwitch('/api/perfmode', 'perfToggle');
const initGameMode = () => readSwitch('/api/gamemode', 'gameToggle');
const initLatency = () => readSwitch('/api/latency', 'latToggle');
async function initAuto() {
  const j = await readSwitch('/api/autoboost', 'autoToggle');
  if (j) autoStatus(j);
}

// Auto-Boost status from an /api/autoboost answer; it also carries the Auto-Close state, which
// has no read of its own.
function autoStatus(j) {
  const ab = $('abStatus'), ac = $('acStatus');
  if (ab) ab.textContent = typeof j.active === 'string' && j.active ? '· boosting ' + j.active : '';
  if ('autoClose' in j) setSwitch('autoCloseToggle', j.autoClose);
  const closed = Array.isArray(j.lastClosed) ? j.lastClosed : [];
  if (ac) ac.textContent = closed.length ? '· last freed ' + closed.length + ' apps' : '';
}
