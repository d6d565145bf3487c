// Helpers of the advice groups (Specs, FPS, Ultrawide, Aim, Controller, Tune, Drivers, Mods and the
// tuning tools): readers for answers whose fields may be missing or of the wrong kind, and the
// loader that fills a panel with a server's advice list.

const known = v => v !== undefined && v !== null && v !== '';

// Server text placed into markup: escaped, never stripped (escH).
const escT = escH;
// The name–value row, with both texts kept as they are.
function textRow(name, value) {
  return '<div class="nv"><span class="nv-n">' + escT(name) + '</span><span class="nv-v">' + escT(value) + '</span></div>';
}
const textRows = items => (Array.isArray(items) ? items : []).map(it => isObj(it) ? textRow(it.name, it.value) : '').join('');
const rec = v => isObj(v) ? v : {};
const recs = v => Array.isArray(v) ? v.filter(isObj) : [];
// The answer's message, else the fallback, as text.
const msgOr = (j, fallback) => escT(isObj(j) && known(j.message) ? j.message : fallback);

// Fills a box with an advice list as name–value rows; a failed load leaves it empty.
async function loadAdvice(boxId, path) {
  const box = $(boxId);
  try {
    box.innerHTML = textRows(await api(path));
  } catch (e) {
    box.innerHTML = '';
  }
}
