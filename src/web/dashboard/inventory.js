/* Specs group: the full inventory the server gathers once at start, drawn as a grid of cards.
   Every field may be missing; a row without a value and a card without rows are left out. */
const MEM_TYPES = { 20: 'DDR', 21: 'DDR2', 24: 'DDR3', 26: 'DDR4', 34: 'DDR5' };
const MEM_FORMS = { 8: 'DIMM', 12: 'SODIMM' };
const BATTERY_STATUS = {
  1: 'Discharging', 2: 'On AC power', 3: 'Fully charged', 4: 'Low', 5: 'Critical', 6: 'Charging',
  7: 'Charging (high)', 8: 'Charging (low)',
};
const SYSINFO_RETRY = 2500;   // ms between asks while the server is still gathering

// WMI datetime text starts with yyyymmdd; anything shorter has no date.
function wmiDate(s) {
  s = known(s) ? String(s) : '';
  return s.length >= 8 ? s.slice(0, 4) + '-' + s.slice(4, 6) + '-' + s.slice(6, 8) : '';
}
const ghz = mhz => num(mhz) === null ? null : (mhz / 1000).toFixed(2) + ' GHz';

// One card row; cls colours the value. Missing, empty and "?" values drop the row.
function specRow(label, value, cls) {
  if (!known(value) || value === '?') return '';
  return '<div class="sp-row"><span class="sp-l">' + escT(label) + '</span><span class="sp-v' + (cls ? ' ' + cls : '') + '">' +
    escT(value) + '</span></div>';
}
function specHead(text) {
  return known(text) ? '<div class="sp-row sp-head">' + escT(text) + '</div>' : '';
}
function specCard(title, rows, wide) {
  if (!rows.join('')) return '';
  return '<div class="sp-card' + (wide ? ' wide' : '') + '"><div class="sp-t">' + escT(title) + '</div>' + rows.join('') + '</div>';
}

function cpuCard(c) {
  const cores = known(c.cores) ? c.cores : '?', threads = known(c.threads) ? c.threads : '?';
  return specCard('Processor', [
    specRow('Model', c.name),
    specRow('Cores / Threads', cores + ' cores · ' + threads + ' threads'),
    specRow('Base clock', ghz(c.maxClockMHz)),
    specRow('Current clock', ghz(c.currentClockMHz)),
    specRow('Socket', c.socket),
    specRow('L2 / L3 cache', ((num(c.l2KB) || 0) / 1024).toFixed(1) + ' MB / ' + ((num(c.l3KB) || 0) / 1024).toFixed(0) + ' MB'),
    specRow('Instruction set', known(c.addrWidth) ? c.addrWidth + '-bit' : null),
  ], true);
}

function systemCard(s) {
  return specCard('System', [
    specRow('Manufacturer', s.manufacturer),
    specRow('Model', s.model),
    specRow('Type', s.systemType),
    specRow('Installed RAM', known(s.ramTotalGB) ? s.ramTotalGB + ' GB' : null),
  ]);
}

function boardCard(b) {
  const board = [b.manufacturer, b.product].filter(known).join(' ');
  return specCard('Motherboard / BIOS', [
    specRow('Board', board),
    specRow('BIOS version', b.bios),
    specRow('BIOS date', wmiDate(b.biosDate)),
    b.secureBoot === true ? specRow('Secure Boot', 'On', 'ok') : b.secureBoot === false ? specRow('Secure Boot', 'Off', 'warn') : '',
  ]);
}

function osCard(o) {
  const up = num(o.uptimeHours);
  return specCard('Operating system', [
    specRow('Edition', o.caption),
    specRow('Version', known(o.version) ? o.version + ' · build ' + (known(o.build) ? o.build : '?') : null),
    specRow('Architecture', o.arch),
    specRow('Uptime', up === null ? null : up >= 24 ? (up / 24).toFixed(1) + ' days' : up + ' h'),
    specRow('Installed', wmiDate(o.installed)),
  ]);
}

function memoryCard(mods) {
  const rows = [];
  for (const m of mods) {
    const mhz = num(m.configMHz) || num(m.speedMHz);
    const parts = [
      (known(m.capacityGB) ? m.capacityGB : '?') + ' GB',
      MEM_TYPES[m.smbType],
      MEM_FORMS[m.form],
      mhz ? mhz + ' MHz' : '',
      known(m.manufacturer) ? String(m.manufacturer).trimEnd() : '',
    ].filter(known);
    rows.push(specRow(known(m.slot) ? m.slot : 'DIMM', parts.join(' · ')));
    if (known(m.part)) rows.push(specRow('· Part', m.part));
  }
  return specCard('Memory (' + mods.length + ' module' + (mods.length > 1 ? 's' : '') + ')', rows, true);
}

// Windows reports at most 4 GB of adapter memory, so a figure at or under it gets a star.
function gpuCard(gpus) {
  const rows = [];
  for (const g of gpus) {
    const date = wmiDate(g.driverDate), vram = num(g.vramMB);
    rows.push(specHead(g.name));
    rows.push(specRow('· Driver', (known(g.driver) ? g.driver : '?') + (date ? ' (' + date + ')' : '')));
    rows.push(specRow('· VRAM', vram === null ? null : vram + ' MB' + (vram <= 4096 ? ' *' : '')));
    const out = known(g.curW) && known(g.curH)
      ? g.curW + '×' + g.curH + (known(g.refreshHz) ? ' @ ' + g.refreshHz + ' Hz' : '') : g.mode;
    rows.push(specRow('· Output', out));
  }
  return specCard('Graphics (' + gpus.length + ')', rows, true);
}

function drivesCard(disks) {
  return specCard('Drives (' + disks.length + ')', disks.map(d =>
    specRow(known(d.model) ? d.model : 'Disk', (known(d.sizeGB) ? d.sizeGB : '?') + ' GB' + (known(d.type) ? ' · ' + d.type : ''))));
}

function volumesCard(vols) {
  return specCard('Volumes', vols.map(v => {
    const total = num(v.totalGB) || 0, free = num(v.freeGB) || 0;
    const used = total > 0 ? Math.round((total - free) / total * 100) : 0;
    return specRow(known(v.drive) ? v.drive : '', free + ' GB free / ' + total + ' GB', used >= 90 ? 'warn' : '');
  }));
}

function batteryCard(p) {
  if (p.hasBattery !== true) return '';
  const pct = num(p.chargePct);
  return specCard('Battery', [
    specRow('Charge', pct === null ? null : pct + ' %', pct !== null && pct <= 20 ? 'warn' : 'ok'),
    specRow('Status', BATTERY_STATUS[p.status]),
  ]);
}

function netCard(nets) {
  return specCard('Network', nets.map(n => specRow(known(n.desc) ? n.desc : '',
    [n.ip, known(n.gateway) ? 'gw ' + n.gateway : '', known(n.dns) ? 'dns ' + n.dns : ''].filter(known).join('  ·  '))), true);
}

function drawSysInfo(r) {
  const gpus = recs(r.gpus);
  const starred = gpus.some(g => num(g.vramMB) !== null && g.vramMB <= 4096);
  return '<div class="sp-grid">' + [
    cpuCard(rec(r.cpu)), systemCard(rec(r.system)), boardCard(rec(r.board)), osCard(rec(r.os)),
    memoryCard(recs(r.memory)), gpuCard(gpus), drivesCard(recs(r.disks)), volumesCard(recs(r.volumes)),
    batteryCard(rec(r.power)), netCard(recs(r.net)),
  ].join('') + '</div>' +
    (starred ? '<p class="note sp-foot">* Windows under-reports VRAM ≥ 4 GB; the Live tab shows true VRAM via the GPU driver.</p>' : '');
}

async function loadSysInfo() {
  const box = $('specsBody');
  let r;
  try {
    r = await api('/api/sysinfo');
    if (!isObj(r)) throw new Error('no report');
  } catch (e) {
    box.textContent = 'System info unavailable.';
    return;
  }
  if (r.pending === true) {
    box.textContent = 'Gathering full system inventory… (a few seconds)';
    setTimeout(() => { loadSysInfo().catch(() => {}); }, SYSINFO_RETRY);
    return;
  }
  box.innerHTML = drawSysInfo(r);
}

atStart(7, loadSysInfo);
