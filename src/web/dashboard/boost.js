// Boost group: Game / Stream / Restore, CPU power profiles, the RyzenAdj tuner, saved setups, and
// the Boost Manager dialog with the boost preferences it edits.

const strs = v => Array.isArray(v) ? v.filter(known).map(String) : [];

// ---- boost modes ----
const MODE_ASK = {
  game: 'Game Mode will FORCE-CLOSE all background apps in your session — browsers, launchers, chat, office, and other open windows. Save your work first.' +
    '\n\nYour foreground app and TRAXELON stay open. Closed apps can be reopened.\n\nContinue?',
  stream: 'Stream Mode will force-close background apps but KEEP OBS, Discord, browsers and audio alive. Save your work first.\n\nContinue?',
};

async function setMode(mode) {
  if (MODE_ASK[mode] && !confirm(MODE_ASK[mode])) return;
  const out = $('modeResult');
  out.textContent = 'Applying ' + mode + ' mode…';
  let j;
  try {
    j = rec(await api('/api/mode?action=' + encodeURIComponent(mode)));
  } catch (e) {
    out.textContent = 'Mode failed.';
    return;
  }
  if (mode === 'restore') {
    journalDone();
    const m = msgOr(j, 'Restored.');
    out.innerHTML = '<div class="ok">' + m + '</div>';
    toast(m);
    return;
  }
  const freed = num(j.freedMB) || 0, closed = strs(j.closed), kept = strs(j.protected);
  let h = '<div class="ok">Freed ' + freed + ' MB · closed ' + closed.length + ' apps</div>';
  if (closed.length) h += '<div>Closed: ' + escH(closed.join(', ')) + '</div>';
  if (kept.length) h += '<div>Kept alive: ' + escH(kept.join(', ')) + '</div>';
  out.innerHTML = h;
  toast((mode === 'game' ? 'Game' : 'Stream') + ' mode armed — freed ' + freed + ' MB.');
}

async function cpuPower(profile) {
  try {
    toast(msgOr(await api('/api/cpupower?profile=' + encodeURIComponent(profile)), 'Applied.'));
  } catch (e) {
    toast('CPU profile failed.');
  }
}

// ---- RyzenAdj ----
const RA_DIR = '%LOCALAPPDATA%\\TRAXELON\\ryzenadj';
const RA_RELEASES = 'github.com/FlyGoat/RyzenAdj/releases';

// The status line, the preset buttons' opacity and the note for a status answer.
function ryzenAdjView(j) {
  const dir = '<code>' + escH(known(j.dir) ? j.dir : RA_DIR) + '</code>';
  const missing = strs(j.missing);
  if (j.amd !== true) {
    return ['⚠ Non-AMD CPU — this tuner is RyzenAdj (AMD only).', '0.4', 'For Intel, use Intel XTU or ThrottleStop.'];
  }
  if (j.found === false) {
    return ['⚙ RyzenAdj engine not found.', '0.5', 'RyzenAdj is <b>4 files</b>, not one. Download the Windows zip from <b>' + RA_RELEASES +
      '</b>, then extract <b>all of</b> ryzenadj.exe + libryzenadj.dll + WinRing0x64.dll + WinRing0x64.sys into:<br>' + dir];
  }
  if (missing.length) {
    return ['⚠ RyzenAdj found, but missing: ' + escH(missing.join(', ')), '0.5', 'Those ship <b>inside the same RyzenAdj zip</b> — extract ALL files into ' + dir +
      '. If your <b>antivirus deleted WinRing0x64.sys</b> (it flags it as a &quot;vulnerable driver&quot;), restore it from quarantine and add that folder as an exclusion.'];
  }
  if (j.memInt === true) {
    return ['⛔ RyzenAdj installed, but <b>Memory Integrity is blocking its driver</b>.', '0.5',
      'Windows &quot;Core Isolation → Memory Integrity&quot; is ON, which blocks the WinRing0 driver (RyzenAdj would crash with 0xC0000005). ' +
      'Turn it off at Windows Security → Device security → Core isolation → Memory integrity → Off, then reboot. (Note: this lowers a security protection — your call.)'];
  }
  const admin = j.admin === true;
  return ['✅ RyzenAdj ready' + (admin ? ' — presets live.' : ' <span class="amber">(run TRAXELON as admin to apply)</span>'), '1',
    'Presets set real power limits in Watts. ' + (admin ? '' : '<b>Hit Restart-as-admin up top first.</b> ') + 'Start at Balanced; drop to Eco if anything feels unstable.'];
}

async function loadCpuTune() {
  let j;
  try {
    j = await api('/api/cputune?preset=status');
    if (!isObj(j)) throw new Error('no status');
  } catch (e) {
    $('raStatus').textContent = "Couldn't check RyzenAdj.";
    return;
  }
  const [status, opacity, note] = ryzenAdjView(j);
  $('raStatus').innerHTML = status;
  $('raPresets').style.opacity = opacity;
  $('raNote').innerHTML = note;
}

async function getRyzenAdj() {
  try {
    toast(msgOr(await api('/api/installra?action=open'), 'Opened the RyzenAdj page.'));
  } catch (e) {
    toast("Couldn't open the page.");
  }
}

async function installRyzenAdj() {
  toast('Looking for the RyzenAdj zip in Downloads…');
  try {
    toast(msgOr(await api('/api/installra?action=install'), 'Done.'));
  } catch (e) {
    toast('Auto-install failed.');
    return;
  }
  loadCpuTune();
}

// A dimmed preset still sends: the server answers for a machine it cannot tune.
async function cpuTune(preset) {
  try {
    toast(msgOr(await api('/api/cputune?preset=' + encodeURIComponent(preset)), 'Sent.'));
  } catch (e) {
    toast('Failed.');
    return;
  }
  loadCpuTune();
}

// ---- saved setups ----
let SETUPS = [];

async function loadSetups() {
  let list;
  try {
    list = await api('/api/setups');
  } catch (e) {
    return;
  }
  if (list === null) list = [];
  if (!Array.isArray(list)) return;
  SETUPS = list.filter(isObj);
  const box = $('setupList');
  if (!SETUPS.length) {
    box.textContent = 'No saved setups yet — tweak things, then Save.';
    return;
  }
  box.innerHTML = SETUPS.map((s, i) => {
    const parts = [s.theme, s.mode, s.autoClose === true ? 'auto-close' : '', s.autoBoost === true ? 'auto-boost' : ''].filter(known);
    return '<div class="row"><div class="grow"><div>' + escH(s.name) + '</div><div class="meta">' + escH(parts.join(' · ')) + '</div></div>' +
      '<button class="btn sm primary" onclick="applySetup(' + i + ')">Apply</button><button class="btn sm danger" onclick="deleteSetup(' + i + ')">✕</button></div>';
  }).join('');
}

async function saveSetup() {
  const name = $('setupName').value.trim();
  if (!name) {
    toast('Name your setup first.');
    return;
  }
  bmCapture();
  const setup = {
    name, theme: document.body.getAttribute('data-theme') || 'cyber', mode: BM_PREFS.mode || 'aggressive',
    keepApps: BM_PREFS.keepApps, closeApps: BM_PREFS.closeApps, closeServices: bmTickedServices(),
    autoClose: $('autoCloseToggle').checked, autoBoost: $('autoToggle').checked,
  };
  try {
    toast(msgOr(await postJSON('/api/setups/save', setup), 'Saved.'));
  } catch (e) {
    toast('Save failed.');
    return;
  }
  loadSetups();
}

// The server has applied the setup's switches; the page only shows them.
async function applySetup(i) {
  const name = txt(SETUPS[i] && SETUPS[i].name);
  let j;
  try {
    j = rec(await postJSON('/api/setups/apply', { name }));
  } catch (e) {
    toast('Apply failed.');
    return;
  }
  if (known(j.theme)) {
    applyTheme(String(j.theme));
    store('tx_theme', document.body.getAttribute('data-theme'));
  }
  setSwitch('autoCloseToggle', j.autoClose);
  setSwitch('autoToggle', j.autoBoost);
  bmLoad();
  toast('Applied setup: ' + escH(name));
}

async function deleteSetup(i) {
  try {
    await postJSON('/api/setups/delete', { name: txt(SETUPS[i] && SETUPS[i].name) });
  } catch (e) { /* the list shows what is left */ }
  loadSetups();
}

// ---- Boost Manager ----
const defaultPrefs = () => ({ mode: 'aggressive', keepApps: [], closeApps: [], closeServices: [] });
let BM_PREFS = defaultPrefs();
let BM_APPS = [];
let BM_SVCS = [];

const lowerSet = list => new Set(strs(list).map(s => s.toLowerCase()));

function openBoostManager() {
  $('bmModal').hidden = false;
  bmLoad();
}
function closeBoostManager() { $('bmModal').hidden = true; }

// The three answers are asked for together; any failure changes nothing but the app list's text.
async function bmLoad() {
  let prefs, apps, svcs;
  try {
    [prefs, apps, svcs] = await Promise.all([api('/api/boostprefs'), api('/api/runningapps'), api('/api/services')]);
  } catch (e) {
    $('bmApps').textContent = 'Boost Manager unavailable.';
    return;
  }
  BM_PREFS = isObj(prefs) && known(prefs.mode) ? Object.assign(defaultPrefs(), prefs) : defaultPrefs();
  BM_APPS = recs(apps);
  BM_SVCS = recs(svcs);
  $('bmHint').textContent = 'ON = keep running · OFF = shut in boost';
  bmDraw();
  bmDrawServices();
}

function bmKept(name) {
  const n = txt(name).toLowerCase();
  return BM_PREFS.mode === 'selective' ? !lowerSet(BM_PREFS.closeApps).has(n) : lowerSet(BM_PREFS.keepApps).has(n);
}

function bmDraw() {
  $('bmAggressive').classList.toggle('primary', BM_PREFS.mode !== 'selective');
  $('bmSelective').classList.toggle('primary', BM_PREFS.mode === 'selective');
  $('bmApps').innerHTML = BM_APPS.length ? BM_APPS.map((a, i) => {
    const keep = bmKept(a.name);
    return '<div class="row bm-app"><label class="switch"><input type="checkbox" data-app="' + i + '"' + (keep ? ' checked' : '') +
      ' onchange="bmRowState(this)"><span></span></label><div class="grow"><div>' + escH(a.name) + '</div><div class="meta">' +
      (num(a.ramMB) || 0) + ' MB · ' + (a.count === undefined || a.count === null ? 1 : escH(a.count)) + ' proc</div></div>' +
      '<span class="state ' + (keep ? 'keep">keep' : 'shut">shut') + '</span></div>';
  }).join('') : 'No closable background apps running right now.';
}

// Services do not depend on the mode: drawn on load only, so a mode switch keeps their ticks.
function bmDrawServices() {
  $('bmSvcs').innerHTML = BM_SVCS.length ? BM_SVCS.map((s, i) => {
    const badge = s.status === 'Running' ? '<span class="badge on">running</span>' : '<span class="badge">' + escH(known(s.status) ? s.status : 'stopped') + '</span>';
    return '<div class="row bm-svc"><input type="checkbox" data-svc="' + i + '"' + (s.stop === true ? ' checked' : '') + '><div class="grow"><div>' +
      escH(known(s.display) ? s.display : s.name) + ' ' + badge + '</div><div class="meta">' + escH(s.desc) + '</div></div></div>';
  }).join('') : 'Service list unavailable.';
}

function bmRowState(input) {
  const st = input.closest('.row').querySelector('.state');
  st.className = 'state ' + (input.checked ? 'keep' : 'shut');
  st.textContent = input.checked ? 'keep' : 'shut';
}

// Both lists are rebuilt from the rows shown, whatever the mode: apps not running now drop out.
function bmCapture() {
  const keep = [], close = [];
  for (const input of document.querySelectorAll('#bmApps input[data-app]')) {
    const a = BM_APPS[+input.dataset.app];
    if (a) (input.checked ? keep : close).push(txt(a.name));
  }
  BM_PREFS.keepApps = keep;
  BM_PREFS.closeApps = close;
}
function bmTickedServices() {
  return Array.from(document.querySelectorAll('#bmSvcs input[data-svc]:checked'), i => BM_SVCS[+i.dataset.svc]).filter(Boolean).map(s => txt(s.name));
}

function bmSetMode(mode) {
  bmCapture();
  BM_PREFS.mode = mode;
  bmDraw();
}

async function bmSave() {
  bmCapture();
  BM_PREFS.closeServices = bmTickedServices();
  let j;
  try {
    j = await postJSON('/api/boostprefs', BM_PREFS);
  } catch (e) {
    toast('Save failed.');
    return;
  }
  if (isObj(j) && known(j.mode)) BM_PREFS = Object.assign(defaultPrefs(), j);
  closeBoostManager();
  toast('Boost choices saved — ' + escH(BM_PREFS.mode) + ' mode.');
}

atStart(12, loadCpuTune);
atStart(15, bmLoad);
atStart(16, loadSetups);
