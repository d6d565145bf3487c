// Quick controls and notices: the battery, hybrid-graphics and last-session notices, the one-click
// boost bar and the five switches. The switch reads (initPerf ...) and the Auto-Boost status live in shared.js.

// POSTs a switch's new position: the answer as a record, or null once the failure is toasted.
async function postSwitch(path, id) {
  try {
    const j = await postJSON(path, { on: $(id).checked });
    return isObj(j) ? j : {};
  } catch (e) {
    toast("Couldn't reach the server.");
    return null;
  }
}

// Performance, Game Mode and Latency: the server's answer sets the switch; a failed request leaves
// the user's position.
async function writeMode(path, id) {
  const j = await postSwitch(path, id);
  if (!j) return;
  setSwitch(id, j.on);
  toast(escH(j.message));
}

async function writeAuto() {
  const j = await postSwitch('/api/autoboost', 'autoToggle');
  if (!j) return;
  setSwitch('autoToggle', j.on);
  autoStatus(j);
  toast($('autoToggle').checked ? 'Auto-Boost on — watching for your profile games. Minimize TRAXELON to keep it running.' : 'Auto-Boost off.');
}

async function writeAutoClose() {
  const j = await postSwitch('/api/autoclose', 'autoCloseToggle');
  if (!j) return;
  setSwitch('autoCloseToggle', j.on);
  if (j.on !== true) journalDone();
  toast($('autoCloseToggle').checked ? 'Auto-Close on — browsers + background hogs will close when a profiled game launches.'
    : 'Auto-Close off — reopened ' + (num(j.reopened) || 0) + ' app(s) that were closed.');
}

// While Auto-Boost is on its status follows the watcher; while off nothing is asked.
async function refreshAuto() {
  if (!$('autoToggle').checked) return;
  try {
    const j = await api('/api/autoboost');
    if (isObj(j)) autoStatus(j);
  } catch (e) { /* next time */ }
}

async function runBoost() {
  toast('Boosting this deck…');
  let j;
  try {
    j = await postJSON('/api/boost');
  } catch (e) {
    toast('Boost failed.');
    return;
  }
  initPerf();
  initGameMode();
  initLatency();
  toast('⚡ Boosted: Performance + Game Mode + Latency ON · freed ' + (isObj(j) && num(j.freedMB) || 0) + ' MB RAM. Close background hogs below for even more.');
  scanTop();
}

async function checkBattery() {
  let j;
  try {
    j = await api('/api/power');
  } catch (e) {
    return;
  }
  const box = $('batNotice');
  if (isObj(j) && j.hasBattery === true && j.onAC === false) {
    box.innerHTML = '<b>⚠ Running on battery (' + escH(j.battery) + '%)</b> — laptops throttle GPU &amp; CPU hard when unplugged. ' +
      '<b>Plug in the charger</b> for full gaming performance. This is the #1 hidden FPS killer on laptops.';
    box.hidden = false;
  } else {
    box.hidden = true;
  }
}

// A discrete card and an integrated GPU side by side: games may land on the wrong one.
const DISCRETE = /RTX|GTX|RADEON RX|\bRX ?\d{3}/i;
const INTEGRATED = /Radeon.{0,6}Graphics|Vega|Iris|UHD|HD Graphics/i;
function hybridGraphics(names) {
  const list = (Array.isArray(names) ? names : []).map(n => String(n));
  return list.some(n => DISCRETE.test(n)) && list.some(n => INTEGRATED.test(n));
}
function checkHybrid() { $('hybridNotice').hidden = !hybridGraphics(SPECS.gpuNames); }

// The last session ended without its clean-up: what start-up put back is told once, and the
// applications it closed are offered back.
function restoredText(j) {
  const parts = [];
  if (j.restoredPlan === true) parts.push('your power plan');
  if (j.restoredMouse === true) parts.push('your mouse settings');
  const services = Array.isArray(j.restartedServices) ? j.restartedServices.map(txt) : [];
  if (services.length) parts.push('the stopped services (' + services.join(', ') + ')');
  if (!parts.length) return '';
  const list = parts.length > 1 ? parts.slice(0, -1).join(', ') + ' and ' + parts[parts.length - 1] : parts[0];
  return 'The last session ended without cleaning up — put back ' + list + '.';
}

async function checkJournal() {
  let j;
  try { j = await api('/api/journal'); } catch (e) { return; }
  if (!isObj(j)) return;
  const said = restoredText(j);
  if (said) toast(escH(said));
  const apps = Array.isArray(j.apps) ? j.apps : [];
  if (!apps.length) return;
  $('journalText').textContent = 'Last session closed ' + apps.length + ' app(s) that were not reopened.';
  $('journalNotice').hidden = false;
}

// Every restore reopens the offered apps too, so the notice goes with any of them.
function journalDone() { $('journalNotice').hidden = true; }

async function reopenJournal() {
  let j;
  try { j = await api('/api/mode?action=restore'); } catch (e) { toast("Couldn't reach the server."); return; }
  journalDone();
  toast(msgOr(j, 'Restored.'));
}

async function dismissJournal() {
  try { await postJSON('/api/journal', { action: 'dismiss' }); } catch (e) { toast("Couldn't reach the server."); return; }
  journalDone();
}

function initQuick() {
  $('perfToggle').addEventListener('change', () => writeMode('/api/perfmode', 'perfToggle'));
  $('gameToggle').addEventListener('change', () => writeMode('/api/gamemode', 'gameToggle'));
  $('latToggle').addEventListener('change', () => writeMode('/api/latency', 'latToggle'));
  $('autoToggle').addEventListener('change', writeAuto);
  $('autoCloseToggle').addEventListener('change', writeAutoClose);
  setInterval(refreshAuto, 4000);
}

atStart(0, initQuick);
atStart(3, initPerf);
atStart(3, initGameMode);
atStart(3, initLatency);
atStart(3, initAuto);
atStart(3, checkJournal);
atStart(18, () => { checkBattery(); setInterval(checkBattery, 15000); });
