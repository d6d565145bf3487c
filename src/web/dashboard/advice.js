// Helpers of the advice groups (Specs, FPS, Ultrawide, Aim, Controller, Tune, Drivers, Mods and the
// tuning tools): readers for answers whose fields may be missing or of the wrong kind, and the
// loader that fills a panel with a server's advice list.

const known = v => v !== undefined && v !== null && v !== '';
const rec = v => isObj(v) ? v : {};
const recs = v => Array.isArray(v) ? v.filter(isObj) : [];
// The answer's message, else the fallback; server text is never markup.
const msgOr = (j, fallback) => escH(isObj(j) && known(j.message) ? j.message : fallback);

// Fills a box with an advice list as name–value rows; a failed load leaves it empty.
async function loadAdvice(boxId, path) {
  const box = $(boxId);
  try {
    box.innerHTML = nvRows(await api(path));
  } catch (e) {
    box.innerHTML = '';
  }
}
