// The page frame: themes, tab and group navigation, and the header (hardware line, elevation,
// overlay, quit).

const THEMES = [
  ['cyber', 'Cyber', '#00f0ff'], ['toxic', 'Toxic', '#39ff14'], ['synthwave', 'Synthwave', '#ff3cac'],
  ['inferno', 'Inferno', '#ff4d3d'], ['ice', 'Ice', '#67d4ff'], ['stealth', 'Stealth', '#ffb020'],
  ['venom', 'Venom', '#a855f7'], ['midnight', 'Midnight', '#3b82f6'], ['crimson', 'Crimson', '#ff1744'],
  ['gold', 'Gold', '#ffd700'], ['emerald', 'Emerald', '#10d96a'], ['vapor', 'Vapor', '#7df9ff'],
  ['carbon', 'Carbon', '#cbd5e1'],
];

function drawThemeBar() {
  const cur = document.body.getAttribute('data-theme');
  $('themeBar').innerHTML = THEMES.map(([id, label, dot]) =>
    '<button class="tdot' + (id === cur ? ' cur' : '') + '" title="' + label + '" data-theme-id="' + id +
    '" style="background:' + dot + '" onclick="chooseTheme(\'' + id + '\')"></button>').join('');
}
function applyTheme(id) {
  if (!THEMES.some(t => t[0] === id)) id = 'cyber';
  document.body.setAttribute('data-theme', id);
  drawThemeBar();
  // The page's scrollbar is the root's: it gets the theme's tones from the body.
  const tones = getComputedStyle(document.body), root = document.documentElement.style;
  for (const [sb, v] of [['--sb-thumb', '--stroke'], ['--sb-hover', '--muted'], ['--sb-track', '--bg']])
    root.setProperty(sb, tones.getPropertyValue(v).trim());
}
function chooseTheme(id) {
  applyTheme(id);
  store('tx_theme', document.body.getAttribute('data-theme'));
  toast('Theme: ' + document.body.getAttribute('data-theme'));
}
function initTheme() { applyTheme(stored('tx_theme') || 'cyber'); }

// ---- navigation: tabs, groups, keyboard ----
function groupButtons() { return Array.from(document.querySelectorAll('#gbar .gbtn')); }

function setGroup(id) {
  const animate = !reducedMotion();
  for (const p of document.querySelectorAll('#panels > .panel')) {
    const on = p.dataset.group === id;
    p.hidden = !on;
    p.classList.remove('enter');
    if (on && animate) requestAnimationFrame(() => p.classList.add('enter'));
  }
  for (const b of groupButtons()) {
    const on = b.dataset.group === id;
    b.classList.toggle('active', on);
    if (on) b.scrollIntoView({ behavior: animate ? 'smooth' : 'auto', block: 'nearest', inline: 'center' });
  }
  store('tx_group', id);
  groupShown(id);
}

function showTab(id) {
  $('mon').hidden = id !== 'mon';
  $('prof').hidden = id !== 'prof';
  $('tab-mon').classList.toggle('active', id === 'mon');
  $('tab-prof').classList.toggle('active', id === 'prof');
  if (id === 'prof') renderProfiles();
}

function onNavKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const t = e.target;
  if (t && (t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable)) return;
  if (t && t.tagName === 'INPUT' && !/^(checkbox|radio|button|submit|reset)$/i.test(t.type)) return;
  let step = 0;
  if (e.key === 'ArrowRight' || e.key === ']') step = 1;
  else if (e.key === 'ArrowLeft' || e.key === '[') step = -1;
  if (!step) return;
  e.preventDefault();
  const btns = groupButtons();
  if (!btns.length) return;
  const i = Math.max(0, btns.findIndex(b => b.classList.contains('active')));
  btns[(i + step + btns.length) % btns.length].click();
}
function initKeys() { document.addEventListener('keydown', onNavKey); }

function initGroup() {
  showTab('mon');
  const want = stored('tx_group');
  setGroup(want && groupButtons().some(b => b.dataset.group === want) ? want : 'live');
}

// ---- header: hardware line, elevation, overlay, quit ----
async function loadSpecs() {
  const hw = $('hw');
  hw.textContent = 'detecting hardware…';
  let s;
  try {
    s = await api('/api/specs');
    if (!isObj(s)) throw new Error('no specs record');
  } catch (e) {
    hw.textContent = 'hardware detection unavailable';
    return;
  }
  SPECS = s;
  const gpu = Array.isArray(s.gpuNames) && s.gpuNames.length ? s.gpuNames[0] : '';
  const ramGB = (num(s.ramTotalMB) || 0) / 1024;
  const threads = num(s.threads) !== null ? String(s.threads) : '?';
  let h = '<div><b>' + (escH(s.cpuName) || 'CPU') + '</b> · ' + threads + ' threads</div>' +
    '<div><b>' + (escH(gpu) || 'GPU') + '</b> · <b>' + ramGB.toFixed(1) + ' GB</b> RAM · ' + (escH(s.os) || 'Windows') + '</div>' +
    '<div><span class="chip" id="tierChip">tier: ' + (escH(s.tier) || '?') + '</span>';
  if (s.admin !== true) {
    h += ' <span class="chip amber" id="adminChip" title="Relaunch TRAXELON with admin rights for Performance Mode" onclick="elevate()">Restart as admin ↗</span>';
  }
  hw.innerHTML = h + '</div>';
  $('cpuName').textContent = txt(s.cpuName) || 'CPU';
  $('cpuThreads').textContent = threads;
  checkHybrid();
}

async function elevate() {
  try {
    const j = await postJSON('/api/elevate');
    if (j && j.ok === true) toast('Approve the Windows prompt — TRAXELON will reopen with admin rights.');
    else toast(j && j.message ? escH(j.message) : "Couldn't request elevation.");
  } catch (e) {
    toast("Couldn't request elevation.");
  }
}

async function openOverlay() {
  try {
    await fetch('/api/overlay', { method: 'POST' });
    toast('Overlay opened — drag it by its top bar. It floats over windowed / borderless games (not exclusive-fullscreen).');
  } catch (e) {
    toast('Could not open overlay.');
  }
}

function quitApp() {
  fetch('/api/quit', { method: 'POST' }).catch(() => {}).finally(() => { try { window.close(); } catch (e) { /* stays */ } });
}

// Leaving the page in any way ends the program. A beacon cannot carry headers, which is why the
// server lets /api/quit through without the token.
window.addEventListener('pagehide', () => { try { navigator.sendBeacon('/api/quit'); } catch (e) { /* ignored */ } });


atStart(1, initTheme);
atStart(2, loadSpecs);
atStart(17, initKeys);
atStart(20, initGroup);
