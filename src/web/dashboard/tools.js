// TUNING TOOLS panel, last in the Boost group: the catalogue of outside tuners, the ones that suit
// this machine first, each with a button for the shared tool launcher.
let TOOLS = [];

async function loadTools() {
  const box = $('toolsList');
  let list;
  try {
    list = await api('/api/tools');
  } catch (e) {
    box.textContent = 'Tools list unavailable.';
    return;
  }
  list = recs(list);
  if (!list.length) {
    box.textContent = 'No tools detected.';
    return;
  }
  // Picked tools first; each part keeps the server's order.
  TOOLS = list.filter(t => t.pick === true).concat(list.filter(t => t.pick !== true));
  box.innerHTML = '<div class="tl-grid">' + TOOLS.map((t, i) =>
    '<div class="tl-card' + (t.pick === true ? ' pick' : '') + '"><div class="tl-name"><b>' + escT(t.name) + '</b>' +
    (t.pick === true ? '<span class="badge on">Your rig</span>' : '') +
    (t.installed === true ? '<span class="badge on">Installed</span>' : '<span class="badge">Not found</span>') + '</div>' +
    '<div class="tl-desc">' + escT(t.desc) + '</div>' +
    '<button class="btn sm' + (t.installed === true ? ' primary' : '') + '" onclick="launchTool(TOOLS[' + i + '].key)">' +
    (t.installed === true ? 'Launch' : 'Get / Launch') + '</button></div>').join('') + '</div>';
}

atStart(13, loadTools);
