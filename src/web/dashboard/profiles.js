// Profiles tab: a card per game profile with its system actions and in-game checklist, the editor,
// and Apply, which performs a profile's system actions at once.
let PROFILES = [];

async function renderProfiles() {
  let list;
  try {
    list = await api('/api/profiles');
  } catch (e) {
    list = null;
  }
  PROFILES = Array.isArray(list) ? list.filter(isObj) : [];
  const box = $('profList');
  if (!PROFILES.length) {
    box.innerHTML = '<p class="note">No profiles yet. Create one for a game you play often.</p>';
    return;
  }
  box.innerHTML = PROFILES.map(profileCard).join('');
}

function profileCard(p, i) {
  const badges = [];
  for (const [key, label] of [['perfMode', 'Performance Mode'], ['gameMode', 'Game Mode'], ['latency', 'Latency'], ['highPriority', 'High priority']]) {
    if (p[key] === true) badges.push('<span class="badge on">' + label + '</span>');
  }
  if (known(p.processName)) badges.push('<span class="badge">' + escH(p.processName) + '</span>');
  if (!badges.length) badges.push('<span class="badge">no system actions</span>');
  const rows = (Array.isArray(p.settings) ? p.settings : []).map((s, k) => {
    s = rec(s);
    return '<label class="nv' + (s.done === true ? ' done' : '') + '"><span class="nv-n"><input type="checkbox" data-p="' + i + '" data-s="' + k + '"' +
      (s.done === true ? ' checked' : '') + ' onchange="tickSetting(this)">' + escH(s.name) + '</span><span class="nv-v">' + escH(s.value) + '</span></label>';
  }).join('');
  return '<div class="panel pcard" data-profile="' + i + '"><div class="pc-head"><div><div class="pc-title">' + (escH(p.game) || 'Untitled') + '</div>' +
    '<div class="lbl">target ' + (num(p.targetFps) ? p.targetFps : '—') + ' FPS</div></div>' +
    '<div class="btns"><button class="btn sm primary" onclick="applyProfile(' + i + ')">Apply</button><button class="btn sm" onclick="openEditor(' + i +
    ')">Edit</button><button class="btn sm danger" onclick="deleteProfile(' + i + ')">Delete</button></div></div>' +
    '<div class="btns">' + badges.join(' ') + '</div>' +
    '<div class="pc-check"><div class="lbl">In-game settings — set these in the game\'s menu, tick as you go</div>' + rows + '</div></div>';
}

// A tick restyles its row at once and saves the whole profile; the list is not redrawn.
function tickSetting(box) {
  const p = PROFILES[+box.dataset.p], s = p && Array.isArray(p.settings) ? p.settings[+box.dataset.s] : null;
  if (!isObj(s)) return;
  s.done = box.checked;
  box.closest('.nv').classList.toggle('done', box.checked);
  postJSON('/api/profiles', p).catch(() => {});
}

async function applyProfile(i) {
  const p = PROFILES[i];
  let j;
  try {
    j = await postJSON('/api/applyProfile', { id: p ? p.id : '' });
    if (!isObj(j)) throw new Error('no answer');
  } catch (e) {
    toast('Apply failed.');
    return;
  }
  toast(strs(j.messages).map(escH).join('<br>'));
  initPerf();
}

async function deleteProfile(i) {
  const p = PROFILES[i];
  try {
    await postJSON('/api/profiles/delete', { id: p ? p.id : '' });
  } catch (e) { /* the list shows what is left */ }
  renderProfiles();
}

// ---- editor ----
let EDITING = null;   // the profile being edited: a copy, so Cancel changes nothing

async function openEditor(i) {
  let p;
  if (i === undefined) {
    let settings = [];
    try {
      const r = await api('/api/recommend');
      if (Array.isArray(r)) settings = r.filter(isObj).map(s => ({ name: txt(s.name), value: txt(s.value), done: false }));
    } catch (e) { /* an empty checklist */ }
    p = { id: '', game: '', processName: '', targetFps: 60, perfMode: true, gameMode: true, latency: true, highPriority: false, settings, notes: '' };
  } else {
    if (!PROFILES[i]) return;
    p = JSON.parse(JSON.stringify(PROFILES[i]));
  }
  EDITING = p;
  const box = $('profEditor');
  box.innerHTML = '<div class="panel" id="profEdit"><div class="ed-fields">' +
    '<label>Game name<input class="field" id="edGame" placeholder="e.g. Cyberpunk 2077"></label>' +
    '<label>Process .exe (optional)<input class="field" id="edProc" placeholder="Cyberpunk2077.exe"></label>' +
    '<label class="narrow">Target FPS<input class="field" id="edFps" type="number" min="0"></label></div>' +
    '<label class="tick"><input type="checkbox" id="edPerf">Apply Performance Mode (High Performance power plan) when applied</label>' +
    '<label class="tick"><input type="checkbox" id="edGameMode">Turn on Windows Game Mode when applied</label>' +
    '<label class="tick"><input type="checkbox" id="edLat">Apply Latency Mode (1 ms timer + mouse-accel off) when applied</label>' +
    '<label class="tick"><input type="checkbox" id="edHigh">Set this game\'s process to High priority when applied</label>' +
    '<div class="sub"><span class="pname">In-game settings (tuned to your ' + (escH(SPECS.tier) || 'current') + '-tier hardware — edit freely)</span></div>' +
    '<div class="ed-rows" id="edRows"></div><button class="btn sm" id="edAdd" onclick="addSettingRow()">+ add setting</button>' +
    '<label class="ed-notes">Notes<textarea class="field" id="edNotes" placeholder="anything game-specific…"></textarea></label>' +
    '<div class="btns"><button class="btn primary" id="edSave" onclick="saveProfile()">Save profile</button><button class="btn" id="edCancel" onclick="closeEditor()">Cancel</button></div></div>';
  // Values go in through the fields' properties, never through markup.
  $('edGame').value = txt(p.game);
  $('edProc').value = txt(p.processName);
  $('edFps').value = num(p.targetFps) ? p.targetFps : 60;
  $('edPerf').checked = p.perfMode === true;
  $('edGameMode').checked = p.gameMode === true;
  $('edLat').checked = p.latency === true;
  $('edHigh').checked = p.highPriority === true;
  $('edNotes').value = txt(p.notes);
  for (const s of Array.isArray(p.settings) ? p.settings : []) if (isObj(s)) addSettingRow(s);
  box.scrollIntoView({ behavior: reducedMotion() ? 'auto' : 'smooth', block: 'start' });
}

// One editable setting; the row keeps the ticked state of the setting it came from.
function addSettingRow(s) {
  const row = document.createElement('div');
  row.className = 'ed-row';
  row.innerHTML = '<input class="field ed-n" placeholder="setting"><input class="field ed-v" placeholder="value"><button class="btn sm danger" title="Remove">✕</button>';
  row.querySelector('.ed-n').value = txt(s && s.name);
  row.querySelector('.ed-v').value = txt(s && s.value);
  row.querySelector('button').onclick = () => row.remove();
  row._done = !!(s && s.done === true);
  $('edRows').appendChild(row);
}

function closeEditor() {
  EDITING = null;
  $('profEditor').innerHTML = '';
}

async function saveProfile() {
  if (!EDITING) return;
  const fps = Math.round(Number($('edFps').value));
  const p = {
    id: txt(EDITING.id), game: $('edGame').value, processName: $('edProc').value, targetFps: isFinite(fps) ? fps : 0,
    perfMode: $('edPerf').checked, gameMode: $('edGameMode').checked, latency: $('edLat').checked, highPriority: $('edHigh').checked,
    settings: Array.from($('edRows').children, r => ({ name: r.querySelector('.ed-n').value, value: r.querySelector('.ed-v').value, done: r._done })),
    notes: $('edNotes').value,
  };
  try {
    const j = await postJSON('/api/profiles', p);
    if (!isObj(j)) throw new Error('not saved');
  } catch (e) {
    return;
  }
  closeEditor();
  renderProfiles();
}

atStart(19, renderProfiles);
