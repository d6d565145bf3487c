// Controller group: DSX trigger presets, trigger reset and the GPU-temperature lightbar. The
// lightbar flag lives only in the page, so after a reload it starts off whatever the server runs.
const DSX_PRESETS = [['off', 'Off'], ['soft', 'Soft'], ['medium', 'Medium'], ['hard', 'Hard'], ['rigid', 'Rigid'],
  ['rifle', 'Auto Rifle'], ['pistol', 'Pistol'], ['sniper', 'Sniper'], ['bow', 'Bow']];
let dsxSyncOn = false;

// A request that fails outright reads as the server's own failure answer.
async function dsx(query) {
  try {
    return rec(await api('/api/dsx?' + query));
  } catch (e) {
    return { ok: false, message: 'TRAXELON API unreachable.' };
  }
}

async function dsxPreset(name) { toast(msgOr(await dsx('action=preset&name=' + encodeURIComponent(name)), 'Sent.')); }
async function dsxReset() { toast(msgOr(await dsx('action=reset'), 'Reset.')); }
async function dsxOpen() { toast(msgOr(await dsx('action=open'), 'Opening DSX...')); }
async function dsxSync() {
  dsxSyncOn = !dsxSyncOn;
  toast(msgOr(await dsx('action=sync&on=' + (dsxSyncOn ? 'true' : 'false')), ''));
}

function drawDsxPresets() {
  $('dsxPresets').innerHTML = DSX_PRESETS.map(([value, label]) =>
    '<button class="btn sm" data-preset="' + value + '" onclick="dsxPreset(\'' + value + '\')">' + label + '</button>').join('');
}

atStart(10, drawDsxPresets);
