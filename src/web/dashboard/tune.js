/* Tune group: latency tips, refresh-rate buttons, one-tap RTX combos, the Graphics Tuner and the
   DLSS guide. The server computes every plan; the tuner only collects choices. Plan answers are
   not serialised: the next change corrects an answer that arrived late. */
const GFX_PRESETS = ['Max Quality', 'Quality', 'Balanced', 'Performance', 'Max FPS'];
const DLSS_MODES = [['off', 'Off'], ['quality', 'Quality'], ['balanced', 'Balanced'], ['performance', 'Performance'], ['ultraperf', 'Ultra Performance']];
const REFLEX_MODES = [['off', 'Off'], ['on', 'On'], ['boost', 'On + Boost']];
const RTX_FEATURES = { upscale: 'Upscaling', framegen: 'Frame Generation', raytrace: 'Ray + Path Tracing' };
let RTX_LAUNCH = '';

/* ---- refresh rate ---- */
async function loadRefresh() {
  const box = $('refreshBox');
  let r;
  try {
    r = await api('/api/refresh');
    if (!isObj(r)) throw new Error('no answer');
  } catch (e) {
    box.textContent = 'Display info unavailable.';
    return;
  }
  const list = Array.isArray(r.list) ? r.list.filter(v => num(v) !== null) : [];
  if (!list.length) {
    box.textContent = 'No display modes reported.';
    return;
  }
  box.innerHTML = '<div>Current: <b class="tn-cur">' + escT(r.current) + ' Hz</b> · Max available: <b class="tn-max">' + escT(r.max) + ' Hz</b></div>' +
    '<div class="btns">' + list.map(hz => '<button class="btn sm' + (hz === r.current ? ' tn-on' : '') + '" onclick="setRefresh(' + hz + ')">' +
      hz + ' Hz' + (hz === r.max ? ' · max' : '') + '</button>').join('') + '</div>';
}

async function setRefresh(hz) {
  try {
    const j = await postJSON('/api/refresh', { hz });
    toast(msgOr(j, ''));
  } catch (e) {
    toast("Couldn't set refresh rate.");
    return;
  }
  loadRefresh();
}

/* ---- Graphics Tuner ---- */
function gfxRecord() {
  return {
    preset: Number($('gfxPreset').value), dlss: $('gfxDlss').value, frameGen: $('gfxFG').checked,
    reflex: $('gfxReflex').value, rt: $('gfxRT').checked, pt: $('gfxPT').checked, targetFps: Number($('gfxFps').value),
  };
}

// Sets a selection only to one of its own values, so an unknown saved word leaves it as it was.
function setChoice(id, v) {
  const sel = $(id);
  if (typeof v === 'string' && v && Array.from(sel.options).some(o => o.value === v)) sel.value = v;
}

async function gfxChanged() {
  $('gfxPresetName').textContent = GFX_PRESETS[Number($('gfxPreset').value)] || '';
  $('gfxFpsName').textContent = $('gfxFps').value + ' FPS';
  let j;
  try {
    j = await postJSON('/api/gfxplan', gfxRecord());
    if (!isObj(j)) throw new Error('no plan');
  } catch (e) {
    return;
  }
  const caps = rec(j.caps), fg = $('gfxFG');
  if (caps.frameGen !== true) { fg.checked = false; fg.disabled = true; } else fg.disabled = false;
  $('gfxFGNote').textContent = caps.frameGen !== true ? '(needs RTX 40/50)' : '';
  $('gfxPTNote').textContent = caps.pathTrace !== true ? '(very heavy on your tier)' : '';
  $('gfxNotes').innerHTML = (Array.isArray(j.notes) ? j.notes : []).map(n => '<div class="warnline">⚠ ' + escT(n) + '</div>').join('');
  $('gfxPlan').innerHTML = textRows(j.plan);
}

// Flips Performance and Latency Mode on through their own switches, as a click would.
function applySystemSide() {
  for (const id of ['perfToggle', 'latToggle']) {
    const sw = $(id);
    if (sw && !sw.checked) { sw.checked = true; sw.dispatchEvent(new Event('change')); }
  }
  toast('Applying Performance + Latency mode…');
}

async function saveGfxConfig() {
  try {
    const j = await postJSON('/api/gfxconfig', gfxRecord());
    toast(isObj(j) && j.saved === true ? 'Graphics config saved. It will reload next launch.' : 'Could not save config.');
  } catch (e) {
    toast('Could not save config.');
  }
}

// Start-up step 6: the saved choices, then the first plan whatever happened.
async function loadGfxConfig() {
  try {
    const j = await api('/api/gfxconfig');
    if (isObj(j) && j.exists === true && isObj(j.config)) {
      const c = j.config;
      if (num(c.preset) !== null) $('gfxPreset').value = c.preset;
      setChoice('gfxDlss', c.dlss);
      setChoice('gfxReflex', c.reflex);
      if (num(c.targetFps)) $('gfxFps').value = c.targetFps;
      $('gfxFG').checked = c.frameGen === true;
      $('gfxRT').checked = c.rt === true;
      $('gfxPT').checked = c.pt === true;
    }
  } catch (e) { /* start from the defaults */ }
  return gfxChanged();
}

/* ---- RTX feature combos ---- */
async function loadRtxCaption() {
  let j;
  try {
    j = await api('/api/rtxfeature?f=upscale');
    if (!isObj(j)) return;
  } catch (e) {
    return;
  }
  const gen = num(j.gen) || 0;
  $('rtxCaption').textContent = ((known(j.card) ? String(j.card) : '') || 'GPU') + (j.rtx === true ? ' · RTX ' + gen + '0-series' : ' · no RTX (FSR/XeSS)');
  if (j.rtx === true && gen < 4) $('rtxFG').textContent = '🎞 Frame Generation (FSR 3)';
}

function applyCombo(c) {
  c = rec(c);
  setChoice('gfxDlss', c.dlss);
  setChoice('gfxReflex', c.reflex);
  $('gfxFG').checked = c.frameGen === true;
  $('gfxRT').checked = c.rt === true;
  $('gfxPT').checked = c.pt === true;
  if (num(c.preset) !== null) $('gfxPreset').value = c.preset;
  if (num(c.targetFps)) $('gfxFps').value = c.targetFps;
  gfxChanged();
}

async function rtxFeature(f) {
  const out = $('rtxOut');
  out.textContent = 'Tuning to your card…';
  let j;
  try {
    j = await api('/api/rtxfeature?f=' + f);
    if (!isObj(j)) throw new Error('no guide');
  } catch (e) {
    out.textContent = 'Failed.';
    return;
  }
  if (j.ok !== true) {
    out.textContent = (known(j.message) ? String(j.message) : '') || 'Unavailable.';
    return;
  }
  applyCombo(j.combo);
  RTX_LAUNCH = known(j.launch) ? String(j.launch) : '';
  out.innerHTML = textRows(j.steps) + '<div class="btns">' +
    (RTX_LAUNCH ? '<button class="btn sm primary" onclick="launchTool(RTX_LAUNCH)">Open NVIDIA App</button>' : '') +
    '<button class="btn sm" onclick="launchTool(\'dlssswapper\')">DLSS Swapper</button>' +
    '<button class="btn sm primary" onclick="applySystemSide()">Apply system side</button></div>';
  toast('Applied the ' + RTX_FEATURES[f] + ' combo — see the steps + Graphics Tuner below.');
}

atStart(4, loadRefresh);
atStart(4, () => loadAdvice('latencyList', '/api/latencytips'));
atStart(4, () => loadAdvice('dlssList', '/api/dlssreflex'));
atStart(6, loadGfxConfig);
atStart(14, loadRtxCaption);
