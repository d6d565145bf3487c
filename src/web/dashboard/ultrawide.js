/* Ultrawide group: resolution picker with the quick list, per-game ultrawide advice, Special K
   control and the fix lookup. UWNATIVE is the display's native mode once the first answer came. */
let UWNATIVE = null;
let UWINFO = {};
const UW_QUICK = [[5120, 1440], [3840, 1600], [3440, 1440], [2560, 1080], [3840, 2160], [2560, 1440], [1920, 1080]];

// key, shown name, tag, style, lookup name, advice; in the order of the game selection.
const GAME_PRESETS = [
  ['cp2077', 'Cyberpunk 2077', 'NATIVE', 'ok', 'Cyberpunk 2077',
    'Full 21:9 AND 32:9 built in. Set native resolution in-game (or Auto-optimize) + Fullscreen. No hack.'],
  ['acod', "Assassin's Creed Odyssey", 'NATIVE', 'ok', "Assassin's Creed Odyssey", 'Native 21:9. Set native resolution + Fullscreen.'],
  ['mgsv', 'Metal Gear Solid V: The Phantom Pain', 'HARD-LOCKED', 'bad', 'Metal Gear Solid V The Phantom Pain',
    'No native ultrawide — the game is locked to 16:9. Best route that puts nothing in the game folder: Special K (arm it, then launch the game). Alternatives: a community MGSV ultrawide patcher or the Flawless Widescreen plugin.'],
  ['hol', 'High On Life', 'WORKS', 'ok', 'High on Life',
    'Ultrawide works (Unreal Engine). FPS dips on the intro? Lower res for the intro, then switch back to native.'],
  ['split', 'Split Fiction', 'PARTIAL', 'warn', 'Split Fiction',
    'Native 21:9/32:9 gameplay. Cutscenes default to 16:9 — turn on the in-game 21:9 cutscene toggle; full cutscene ultrawide needs a small HxD hex edit.'],
  ['pdx', 'Paradox (CK3 / Stellaris / EU4)', 'NATIVE', 'ok', '', 'Native ultrawide — the UI scales. Just set native resolution.'],
];
const GAME_CHOICES = ['Cyberpunk 2077', "Assassin's Creed Odyssey", 'Metal Gear Solid V: TPP', 'High On Life', 'Split Fiction',
  'Paradox (CK3 / Stellaris / EU4)'];

const wide = (w, h) => h > 0 && w / h >= 2;
const modeOf = m => { m = rec(m); return { w: num(m.w) || 0, h: num(m.h) || 0, hz: num(m.hz) || 0 }; };

async function loadDisplay() {
  let d;
  try {
    d = await api('/api/display');
    if (!isObj(d)) throw new Error('no display');
  } catch (e) {
    return;   // the panel stays as it was
  }
  UWINFO = d;
  const cur = modeOf(d.current), nat = modeOf(d.native);
  UWNATIVE = nat;
  const aspect = known(d.aspect) ? String(d.aspect) : '';
  $('uwName').textContent = aspect ? aspect + (d.ultrawide === true ? ' · ultrawide' : '') : '—';
  $('uwInfo').innerHTML = 'Current: <b>' + cur.w + '×' + cur.h + ' @ ' + cur.hz + 'Hz</b> · aspect <b>' + (escT(aspect) || '?') +
    '</b>&emsp;Native max: <b>' + nat.w + '×' + nat.h + '</b>' +
    (d.nativeUltrawide === true && d.ultrawide !== true
      ? '<div><span class="chip warnchip">Not at an ultrawide aspect right now — hit Auto-optimize or pick your widest resolution.</span></div>' : '');

  const modes = recs(d.modes).map(modeOf);
  let pick = -1;
  modes.forEach((m, i) => { if (m.w === cur.w && m.h === cur.h) pick = i; });
  $('uwSel').innerHTML = modes.map((m, i) => '<option value="' + m.w + 'x' + m.h + 'x' + m.hz + '"' + (i === pick ? ' selected' : '') + '>' +
    m.w + '×' + m.h + ' @ ' + m.hz + 'Hz' + (wide(m.w, m.h) ? '  (ultrawide)' : '') + '</option>').join('');

  let quick = '';
  for (const [w, h] of UW_QUICK) {
    const rates = modes.filter(m => m.w === w && m.h === h).map(m => m.hz);
    if (!rates.length) continue;
    const hz = Math.max(...rates);
    quick += '<button class="btn sm" onclick="setRes(' + w + ',' + h + ',' + hz + ')">' + (wide(w, h) ? '★ ' : '') + w + '×' + h + '</button>';
  }
  $('uwQuick').innerHTML = quick;
  drawScaling();
}

async function setRes(w, h, hz) {
  try {
    const j = await postJSON('/api/setres', { w, h, hz });
    toast(msgOr(j, ''));
  } catch (e) {
    toast("Couldn't set resolution.");
    return;
  }
  loadDisplay();
}

function setSelectedRes() {
  const parts = $('uwSel').value.split('x');
  if (parts.length !== 3) return;
  return setRes(...parts.map(Number));
}

function autoOptimize() {
  if (!UWNATIVE) { toast('No native resolution detected yet.'); return; }
  return setRes(UWNATIVE.w, UWNATIVE.h, UWNATIVE.hz);
}

async function specialK(action) {
  try {
    const j = await api('/api/specialk?action=' + action);
    toast(msgOr(j, ''));
  } catch (e) {
    toast('Special K control failed.');
  }
}

async function gameFix(name) {
  try {
    const j = await api('/api/gamefix?game=' + encodeURIComponent(name));
    toast(msgOr(j, ''));
  } catch (e) {
    toast("Couldn't open the lookup.");
  }
}

function lookupTyped() {
  const name = $('uwFix').value.trim();
  if (!name) { toast('Type a game name first.'); return; }
  return gameFix(name);
}

function cyberpunkBlock() {
  const tier = (isObj(SPECS) && known(SPECS.tier) ? String(SPECS.tier) : '') || 'mid';
  const rt = tier === 'high' ? 'Path Tracing (Overdrive) ON + Frame Generation ON + Ray Reconstruction ON'
    : tier === 'entry' ? 'Ray Tracing OFF (or Reflections only), DLSS Balanced'
      : 'RT Reflections ON, RT Lighting Medium, Frame Gen ON (RTX 40 only)';
  return '<div class="sub"><span class="kind">CYBERPUNK 2077</span><span class="pname">graphics preset · ' + escT(tier) + ' tier</span></div>' +
    [['Resolution / mode', 'Native (widest) · Exclusive Fullscreen'],
      ['DLSS Super Resolution', 'Quality (Balanced on a 32:9 panel + mid card)'],
      ['DLSS Ray Reconstruction', 'On (sharpens RT/PT a lot)'],
      ['NVIDIA Reflex', 'On + Boost'],
      ['Ray tracing — ' + tier + ' tier', rt],
      ['Screen Space Reflections', 'Low (the single biggest FPS win)'],
      ['Turn OFF', 'Motion Blur · Film Grain · Chromatic Aberration · Lens Flare · Depth of Field'],
      ['V-Sync / FPS cap', 'V-Sync Off (use G-Sync in NVCP) · cap ~3 FPS below refresh'],
      ['Crowd density (CPU)', 'Medium']].map(([n, v]) => textRow(n, v)).join('') +
    '<p class="note">Apply these in the game\'s graphics settings. TRAXELON shows them and does the system side (Performance Mode, Latency, Special K); it does not edit the game\'s files.</p>';
}

function pickGame() {
  const key = $('uwGame').value, box = $('uwDeck');
  const g = GAME_PRESETS.find(p => p[0] === key);
  if (!g) { box.innerHTML = ''; return; }
  const [, name, tag, style, lookup, advice] = g;
  let h = '<div class="nv"><span class="nv-n">' + escT(name) + ' <span class="chip' + (style === 'ok' ? '' : ' warnchip') + '">' + tag +
    '</span></span><span class="nv-v">' + escT(advice) + '</span></div><div class="btns"><button class="btn sm" onclick="autoOptimize()">Auto-optimize</button>';
  if (key === 'mgsv') {
    h += '<button class="btn sm" onclick="specialK(\'arm\')">Special K (arm)</button>' +
      '<button class="btn sm" onclick="launchTool(\'flawless\')">Flawless WS</button>' +
      '<button class="btn sm" onclick="launchTool(\'wsgf\')">WSGF fix</button>';
  }
  if (lookup) h += '<button class="btn sm" onclick="gameFix(GAME_PRESETS[' + GAME_PRESETS.indexOf(g) + '][4])">PCGamingWiki</button>';
  h += '</div>';
  if (key === 'cp2077') h += cyberpunkBlock();
  box.innerHTML = h;
}

// Both vendors present: the NVIDIA steps, since that card drives the display in a hybrid machine.
function drawScaling() {
  $('uwScale').innerHTML = UWINFO.amd === true && UWINFO.nvidia !== true
    ? textRow('AMD scaling', 'Adrenalin → Display → GPU Scaling On, Scaling Mode: Preserve aspect ratio')
    : textRow('NVIDIA scaling', 'Control Panel → Adjust desktop size and position → Scaling: Aspect ratio, Perform scaling on: GPU, tick Override the scaling mode set by games and programs → Apply');
}

function initUltrawide() {
  const sel = $('uwGame');
  GAME_PRESETS.forEach((g, i) => sel.add(new Option(GAME_CHOICES[i], g[0])));
  drawScaling();
  return loadDisplay();
}

atStart(8, initUltrawide);
