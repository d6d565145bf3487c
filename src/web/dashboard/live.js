// Live group: gauges, charts and per-core bars fed by the 500 ms stats tick, the I/O tiles and the
// background-apps scan.
const HIST = 120;   // samples per chart series: 120 × 500 ms = one minute
const POLL = 500;   // stats poll interval, ms
const hist = { gpuLoad: [], gpuTemp: [], cpu: [], ram: [] };
let lastThermal = 0;
let coresBuilt = 0;

const CHART_H = 74;
const G = {};                    // gauge parts by id, built once
const els = {};                  // every element the tick writes, looked up once
const rootStyle = getComputedStyle(document.documentElement);

function buildGauges() {
  for (const host of document.querySelectorAll('[data-gauge]')) G[host.dataset.gauge] = buildGauge(host, host.dataset.label);
}

// Data colours come from the root element, which always holds the default palette (a theme only
// redefines it on body), so gauges, bars and chart lines keep their meaning in every theme. Since
// the root's values never change, they are read once: reading them in every tick would force a
// style recalculation while the gauge transitions run.
let rootPalette = null;
function palette() {
  if (rootPalette) return rootPalette;
  const v = n => rootStyle.getPropertyValue(n).trim();
  rootPalette = { green: v('--green'), amber: v('--amber'), red: v('--red'), neon: v('--neon'), stroke: v('--stroke'), muted: v('--muted') };
  return rootPalette;
}
const loadColor = (p, pal) => p >= 90 ? pal.red : p >= 70 ? pal.amber : pal.green;
const tempColor = (t, pal) => t >= 84 ? pal.red : t >= 70 ? pal.amber : pal.green;

function push(list, v) {
  list.push(v);
  if (list.length > HIST) list.splice(0, list.length - HIST);
}
const mean = l => l.length ? l.reduce((a, b) => a + b, 0) / l.length : 0;

// Canvas backing size follows the panel width through a ResizeObserver, never read in the tick.
const chartObserver = new ResizeObserver(entries => {
  for (const e of entries) {
    const c = e.target, dpr = window.devicePixelRatio || 1;
    c._w = Math.round(e.contentRect.width);
    c._dpr = dpr;
    c.width = Math.max(1, Math.round(c._w * dpr));
    c.height = Math.round(CHART_H * dpr);
    if (c._series) drawChart(c, c._series, c._guide);
  }
});

function drawChart(c, series, guide) {
  c._series = series;
  c._guide = guide;
  // A chart off the screen keeps its series and is drawn when it comes into view.
  const w = c._w, h = CHART_H;
  if (!w || !c._seen) return;
  const ctx = c._ctx || (c._ctx = c.getContext('2d'));
  ctx.setTransform(c._dpr, 0, 0, c._dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.lineWidth = 1;
  ctx.strokeStyle = guide;
  ctx.beginPath();
  for (const y of [0.5, Math.round(h / 2) + 0.5, h - 0.5]) { ctx.moveTo(0, y); ctx.lineTo(w, y); }
  ctx.stroke();
  ctx.lineWidth = 1.8;
  ctx.lineJoin = 'round';
  for (const s of series) {
    const d = s.data;
    if (d.length < 2) continue;
    ctx.strokeStyle = s.color;
    ctx.beginPath();
    for (let i = 0; i < d.length; i++) {
      const v = Math.max(0, Math.min(s.scale, d[i]));
      const x = w * i / (HIST - 1), y = h - v / s.scale * (h - 4) - 2;
      if (i) ctx.lineTo(x, y); else ctx.moveTo(x, y);
    }
    ctx.stroke();
  }
}

function buildCores(n) {
  let h = '';
  for (let i = 0; i < n; i++) {
    h += '<div class="core"><span>' + String(i).padStart(2, '0') + '</span><div class="tr"><div class="fl"></div></div><span class="cv">—</span></div>';
  }
  els.cores.innerHTML = h;
  els.coreCells = Array.from(els.cores.children, c => ({ fill: c.querySelector('.fl'), val: c.querySelector('.cv'), scale: 0, from: 0, anim: null, col: '' }));
  coresBuilt = n;
}

function initLive() {
  buildGauges();
  for (const id of ['gpuName', 'gpuBody', 'gpuOff', 'gpuCore', 'gpuMem', 'gpuPower', 'gpuFan', 'gpuVram', 'gpuAvg', 'gpuPeak',
    'gpuChart', 'cpuBusy', 'cpuClock', 'cpuAvg', 'cpuProcs', 'cpuChart', 'cores', 'ramUsed', 'ramTotal', 'ramAvail',
    'ramAvg', 'ramChart', 'liveFps', 'liveFpsV', 'liveFpsApp', 'ioClock', 'ioDiskR', 'ioDiskW', 'ioNetD', 'ioNetU', 'ioProcs', 'topList']) els[id] = $(id);
  els.coreCells = [];
  for (const c of [els.gpuChart, els.cpuChart, els.ramChart]) {
    chartObserver.observe(c);
    watchSeen(c, seen => { if (seen && c._series) drawChart(c, c._series, c._guide); });
  }
  // Off the screen the bars also change colour without their transition.
  els.cores.classList.add('still');
  watchSeen(els.cores, seen => els.cores.classList.toggle('still', !seen));
}

// ---- the stats tick ----
async function tick() {
  if (document.hidden) return;
  let s;
  try {
    const r = await fetch('/api/stats');
    s = await r.json();
  } catch (e) {
    return;
  }
  applyStats(s);
}

// Each record is read on its own: a record that is missing or malformed changes nothing of its
// own panel and never stops the others.
function applyStats(s) {
  if (!isObj(s)) return;
  const pal = palette();
  try { liveGPU(s.gpu, pal); } catch (e) { /* keep what is shown */ }
  try { liveCPU(s.cpu, pal); } catch (e) { /* keep what is shown */ }
  try { liveRAM(s.ram, pal); } catch (e) { /* keep what is shown */ }
  try { liveExtra(s.extra); } catch (e) { /* keep what is shown */ }
}

function liveGPU(g, pal) {
  if (!isObj(g)) return;
  if (g.present !== true) {
    if (g.present === false) { setHidden(els.gpuBody, true); setHidden(els.gpuOff, false); }
    return;
  }
  setHidden(els.gpuBody, false);
  setHidden(els.gpuOff, true);
  if (typeof g.name === 'string') setText(els.gpuName, g.name || '—');

  const load = num(g.loadPct);
  if (load !== null) {
    setGauge(G.gLoad, load, String(load), '%', loadColor(load, pal));
    push(hist.gpuLoad, load);
    setText(els.gpuAvg, Math.round(mean(hist.gpuLoad)) + ' %');
  }
  const used = num(g.vramUsedMB), total = num(g.vramTotalMB);
  if (used !== null && total !== null) {
    const pct = total > 0 ? used / total * 100 : 0;
    setGauge(G.gVram, pct, String(Math.round(pct)), '%', loadColor(pct, pal));
    setText(els.gpuVram, total > 0 ? (used / 1024).toFixed(1) + ' / ' + (total / 1024).toFixed(1) + ' GB' : '—');
  }

  if (g.source === 'nvidia') {
    const t = num(g.tempC);
    if (t !== null) {
      setGauge(G.gTemp, t, String(t), '°C', tempColor(t, pal));
      push(hist.gpuTemp, t);
      setText(els.gpuPeak, Math.round(Math.max(...hist.gpuTemp)) + ' °C');
      if (t >= 85 && Date.now() - lastThermal > 60000) {
        lastThermal = Date.now();
        toast('GPU at ' + t + '°C — check airflow / fan curve. Sustained 85°C+ thermally throttles your frames.');
      }
    }
    const core = num(g.coreClkMHz), mem = num(g.memClkMHz), pw = num(g.powerW), fan = num(g.fanPct);
    if (core !== null) setText(els.gpuCore, core + ' MHz');
    if (mem !== null) setText(els.gpuMem, mem + ' MHz');
    if (pw !== null) setText(els.gpuPower, pw.toFixed(0) + ' W');
    if (fan !== null) setText(els.gpuFan, fan + ' %');
    drawChart(els.gpuChart, [{ data: hist.gpuLoad, scale: 100, color: pal.green }, { data: hist.gpuTemp, scale: 110, color: pal.neon }], pal.stroke);
  } else {
    // The Windows counters give load and memory only.
    setGauge(G.gTemp, 0, '—', '', pal.muted);
    for (const el of [els.gpuCore, els.gpuMem, els.gpuPower, els.gpuFan, els.gpuPeak]) setText(el, '—');
    drawChart(els.gpuChart, [{ data: hist.gpuLoad, scale: 100, color: pal.green }], pal.stroke);
  }
}

function liveCPU(c, pal) {
  if (!isObj(c)) return;
  const t = num(c.totalPct);
  if (t !== null) {
    setGauge(G.gCpu, t, String(Math.round(t)), '%', loadColor(t, pal));
    push(hist.cpu, t);
    setText(els.cpuAvg, Math.round(mean(hist.cpu)) + ' %');
    drawChart(els.cpuChart, [{ data: hist.cpu, scale: 100, color: pal.green }], pal.stroke);
  }
  if (!Array.isArray(c.cores)) return;
  const cores = c.cores;
  if (cores.length !== coresBuilt) buildCores(cores.length);
  let busiest = null;
  for (let i = 0; i < cores.length; i++) {
    const v = num(cores[i]), cell = els.coreCells[i];
    if (v === null) continue;
    const col = loadColor(v, pal);
    moveBar(cell, Math.max(0, Math.min(100, v)) / 100);
    if (cell.col !== col) { cell.col = col; cell.fill.style.backgroundColor = col; }
    setText(cell.val, Math.round(v) + '%');
    if (busiest === null || v > busiest) busiest = v;
  }
  if (busiest !== null) setText(els.cpuBusy, Math.round(busiest) + ' %');
}

// A core bar's fill is scaled rather than resized, so its change needs no layout. It moves like a
// gauge: timed by MOTION, started at once, ended by a later tick once drawn, and taken at once
// while the bars are off the screen.
function moveBar(cell, scale) {
  if (scale === cell.scale) {
    if (cell.anim && drawn(cell.anim)) { cell.anim.cancel(); cell.anim = null; }
    return;
  }
  const from = partWay(cell.anim, cell.from, cell.scale);
  if (cell.anim) { cell.anim.cancel(); cell.anim = null; }
  cell.from = from;
  cell.scale = scale;
  cell.fill.style.transform = 'scaleX(' + scale + ')';
  if (!still(els.cores)) cell.anim = animateNow(cell.fill, [{ transform: 'scaleX(' + from + ')' }, { transform: 'scaleX(' + scale + ')' }]);
}

function liveRAM(m, pal) {
  if (!isObj(m)) return;
  const used = num(m.usedMB), total = num(m.totalMB);
  if (used === null || total === null) return;
  const pct = total > 0 ? used / total * 100 : 0;
  setGauge(G.gRam, pct, String(Math.round(pct)), '%', loadColor(pct, pal));
  setText(els.ramUsed, (used / 1024).toFixed(1) + ' GB');
  setText(els.ramTotal, (total / 1024).toFixed(1) + ' GB');
  setText(els.ramAvail, ((total - used) / 1024).toFixed(1) + ' GB');
  push(hist.ram, pct);
  setText(els.ramAvg, Math.round(mean(hist.ram)) + ' %');
  drawChart(els.ramChart, [{ data: hist.ram, scale: 100, color: pal.neon }], pal.stroke);
}

function fmtDisk(v) {
  v = num(v);
  if (v === null) return '—';
  return v >= 1 ? v.toFixed(1) + ' MB/s' : Math.round(v * 1024) + ' KB/s';
}
function fmtNet(v) {
  v = num(v);
  if (v === null) return '—';
  return v >= 1 ? v.toFixed(1) + ' Mbps' : Math.round(v * 1000) + ' Kbps';
}

function liveExtra(x) {
  if (!isObj(x)) x = {};
  const mhz = num(x.cpuClockMHz) || 0, perf = num(x.cpuPerfPct) || 0;
  const clock = mhz ? (mhz / 1000).toFixed(2) + ' GHz' : perf ? perf + '%' : '—';
  setText(els.cpuClock, clock);
  setText(els.ioClock, clock);
  setText(els.ioDiskR, fmtDisk(x.diskReadMBs));
  setText(els.ioDiskW, fmtDisk(x.diskWriteMBs));
  setText(els.ioNetD, fmtNet(x.netDownMbps));
  setText(els.ioNetU, fmtNet(x.netUpMbps));
  const procs = num(x.procs) ? String(x.procs) : '—';
  setText(els.cpuProcs, procs);
  setText(els.ioProcs, procs);
}

// ---- background apps ----
let TOP = [];

async function scanTop() {
  const box = els.topList;
  box.textContent = 'scanning…';
  let list;
  try {
    list = await api('/api/top');
  } catch (e) {
    box.textContent = 'scan unavailable.';
    return;
  }
  if (list === null || list === false) list = [];
  else if (!Array.isArray(list)) list = [list];
  TOP = list;
  if (!list.length) {
    box.textContent = 'nothing notable to report.';
    return;
  }
  box.innerHTML = list.map((p, i) => {
    const it = isObj(p) ? p : {};
    return '<div class="nv"><span class="nv-n">' + escH(it.name) + '</span><span class="nv-v">' + escH(it.mb) +
      ' MB<button class="btn sm danger" onclick="closeApp(TOP[' + i + '] && TOP[' + i + '].name)">Close</button></span></div>';
  }).join('');
}

async function closeApp(name) {
  name = (name === undefined || name === null ? '' : String(name)).replace(/'/g, '');
  if (!confirm('Close ' + name + '? Save anything open in it first.')) return;
  try {
    const j = await api('/api/kill?name=' + encodeURIComponent(name));
    toast(escH(j && j.message));
  } catch (e) {
    toast("Couldn't close it.");
    return;
  }
  scanTop();
}


atStart(1, initLive);
// The game's FPS beside the GPU gauges. The Live group only looks (peek): it never starts the frame
// counter itself, so an open dashboard costs no trace session; the figure shows while the overlay,
// the FPS group or a recording keeps the counter running.
async function framesTick() {
  if (document.hidden || !els.liveFps || $('pGpu').hidden) return;
  let f;
  try {
    const r = await fetch('/api/frames?peek=1');
    f = await r.json();
  } catch (e) {
    return;
  }
  showLiveFps(f);
}
function showLiveFps(f) {
  const live = isObj(f) && f.state === 'live' && num(f.fps) !== null;
  setHidden(els.liveFps, !live);
  if (!live) return;
  const v = String(Math.round(f.fps)), app = typeof f.app === 'string' ? f.app : '';
  if (els.liveFpsV.textContent !== v) els.liveFpsV.textContent = v;
  if (els.liveFpsApp.textContent !== app) els.liveFpsApp.textContent = app;
}

atStart(21, () => { tick(); setInterval(tick, POLL); });                              // now, then every 500 ms
atStart(21, () => { framesTick(); setInterval(framesTick, 1000); });
atStart(22, () => { setInterval(() => { fetch('/api/stats').catch(() => {}); }, 30000); });   // keep-alive
