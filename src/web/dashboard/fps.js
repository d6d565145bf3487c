/* FPS group: the live bottleneck verdict and GPU routing (find games, pin one or all of them to
   the discrete GPU through Windows' per-application GPU preference). */
let SCAN_GAMES = [];

async function loadBottleneck() {
  const box = $('fpsCard');
  box.textContent = 'Reading your rig…';
  let b;
  try {
    b = await api('/api/bottleneck');
    if (!isObj(b)) throw new Error('no verdict');
  } catch (e) {
    box.textContent = "Couldn't read telemetry.";
    return;
  }
  const cpu = num(b.cpuPct), verdict = escT(b.verdict);
  const vcol = verdict.includes('CPU-bound') ? '#ff5d5d' : verdict.includes('coasting') ? '#ffb454' : '#6ee7a8';
  box.innerHTML = '<div class="fd-line"><b style="color:' + (cpu !== null && cpu >= 85 ? '#ff5d5d' : '#6ee7a8') + '">CPU ' + escT(b.cpuPct) +
    '%</b> <b style="color:#7cc5ff">GPU ' + escT(b.gpuPct) + '%</b> <span class="fd-gpu">' + escT(b.gpuName) + '</span></div>' +
    '<div class="fd-verdict" style="color:' + vcol + '">' + verdict + '</div>';
}

async function scanGames() {
  const box = $('fpsGames');
  box.textContent = 'Scanning Steam / Epic / EGS…';
  let j;
  try {
    j = await api('/api/scangames');
    if (!isObj(j)) throw new Error('no scan');
  } catch (e) {
    box.textContent = 'Scan failed.';
    return;
  }
  SCAN_GAMES = recs(j.games);
  if (!SCAN_GAMES.length) {
    box.textContent = 'No games auto-found — paste an .exe path below.';
    return;
  }
  box.innerHTML = SCAN_GAMES.map((g, i) => '<div class="nv"><span class="nv-n">' + escT(g.name) +
    '</span><span class="nv-v"><button class="btn sm" onclick="pinGame(SCAN_GAMES[' + i + '].exe)">→ RTX</button></span></div>').join('');
}

async function pinGame(exe) {
  try {
    const j = await api('/api/gpupref?pref=2&exe=' + encodeURIComponent(known(exe) ? String(exe) : ''));
    toast(msgOr(j, 'Set.'));
  } catch (e) {
    toast('Failed.');
  }
}

function pinTyped() {
  const path = $('fpsPath').value.trim();
  if (!path) { toast('Paste a game .exe path first.'); return; }
  return pinGame(path);
}

async function forceAllGPU() {
  toast('Scanning + forcing all games…');
  try {
    const j = await api('/api/forceallgpu');
    toast(msgOr(j, 'Done.'));
  } catch (e) {
    toast('Failed.');
    return;
  }
  scanGames();
}

atStart(11, loadBottleneck);
