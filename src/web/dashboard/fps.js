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

// ---- FRAME TIMES: capture files in the captures folder, one charted or two compared ----
// CAPTURES is the last list; PICKED holds up to two file names, the first the base run and the
// second the run compared with it. Details (with the chart series) are fetched once per file and
// modification time.
let CAPTURES = [];
let PICKED = [];
const CAPTURE_DETAIL = {};

// Which way is better for each figure: +1 higher, -1 lower, 0 neither.
const FT_FIGS = [
  { key: 'avgFps', label: 'Average FPS', better: 1, fmt: v => v.toFixed(1) },
  { key: 'low1Fps', label: '1% low FPS', better: 1, fmt: v => v.toFixed(1) },
  { key: 'low01Fps', label: '0.1% low FPS', better: 1, fmt: v => v.toFixed(1) },
  { key: 'p99Ms', label: 'p99 frame time (ms)', better: -1, fmt: v => v.toFixed(2) },
  { key: 'p999Ms', label: 'p99.9 frame time (ms)', better: -1, fmt: v => v.toFixed(2) },
  { key: 'maxMs', label: 'Longest frame (ms)', better: -1, fmt: v => v.toFixed(2) },
  { key: 'stutters', label: 'Stutters (over 2× median)', better: -1, fmt: v => String(v) },
  { key: 'frames', label: 'Frames', better: 0, fmt: v => String(v) },
  { key: 'seconds', label: 'Duration', better: 0, fmt: v => ftDuration(v) },
];

function ftDuration(s) {
  const v = num(s);
  if (v === null) return '—';
  if (v < 60) return v.toFixed(1) + ' s';
  const m = Math.floor(v / 60), r = Math.round(v - m * 60);
  return r === 60 ? (m + 1) + ':00' : m + ':' + String(r).padStart(2, '0');
}
// "2026-05-01T21:07:33+02:00" as "2026-05-01 21:07" (the capture's own local time).
const ftDate = s => typeof s === 'string' && s.length >= 16 ? s.slice(0, 10) + ' ' + s.slice(11, 16) : '';
const ftFig = (v, digits) => num(v) === null ? '—' : num(v).toFixed(digits);

// Change from a to b in percent, signed, one decimal; null when a is not a usable base.
function ftChange(a, b) {
  const x = num(a), y = num(b);
  if (x === null || y === null || x === 0) return null;
  return (y - x) / Math.abs(x) * 100;
}
const ftPct = p => (p > 0 ? '+' : p < 0 ? '-' : '±') + Math.abs(p).toFixed(1) + ' %';
// 'better', 'worse' or '' for a change of a figure whose better direction is dir.
function ftVerdict(p, dir) {
  if (p === null || !dir || Math.abs(p) < 0.05) return '';
  return p * dir > 0 ? 'better' : 'worse';
}

async function loadCaptures() {
  const folder = $('ftFolder');
  let j;
  try {
    j = await api('/api/captures');
    if (!isObj(j) || !Array.isArray(j.captures)) throw new Error('no list');
  } catch (e) {
    folder.textContent = "Couldn't read the captures folder.";
    return;
  }
  folder.textContent = txt(j.folder);
  folder.title = txt(j.folder);
  CAPTURES = j.captures.filter(c => isObj(c) && typeof c.file === 'string');
  // A picked capture that is gone (or now unreadable) is let go.
  PICKED = PICKED.filter(f => CAPTURES.some(c => c.file === f && !c.error));
  renderCaptures();
  renderCaptureDetail();
}

function renderCaptures() {
  $('ftEmpty').hidden = CAPTURES.length > 0;
  $('ftWrap').hidden = CAPTURES.length === 0;
  $('ftHint').hidden = CAPTURES.length === 0 || PICKED.length > 0;
  $('ftRows').innerHTML = CAPTURES.map((c, i) => {
    const del = '<td><button class="ft-del" title="Delete this capture" aria-label="Delete ' + escH(c.file) +
      '" onclick="event.stopPropagation(); deleteCapture(CAPTURES[' + i + '].file)">✕</button></td>';
    if (c.error) {
      // The error goes under the name, so the row keeps the columns the narrow layout hides.
      return '<tr class="bad" data-file="' + escH(c.file) + '"><td class="ft-name"><span class="ft-app">' + escH(c.file) +
        '</span><span class="ft-err">' + escH(c.error) + '</span></td><td class="ft-opt"></td><td></td><td></td><td></td>' +
        '<td class="ft-opt"></td><td></td><td></td>' + del + '</tr>';
    }
    const at = PICKED.indexOf(c.file);
    const tag = at === 0 ? '<span class="ft-tag a">A</span>' : at === 1 ? '<span class="ft-tag b">B</span>' : '';
    return '<tr class="' + (at === 0 ? 'sel-a' : at === 1 ? 'sel-b' : '') + '" data-file="' + escH(c.file) +
      '" onclick="pickCapture(CAPTURES[' + i + '].file)"><td class="ft-name">' + tag + '<span class="ft-app">' + escH(c.app) +
      '</span><span class="ft-file">' + escH(c.file) + '</span></td><td class="ft-opt">' + escH(ftDate(c.modified)) + '</td>' +
      '<td class="n">' + ftDuration(c.seconds) + '</td><td class="n">' + ftFig(c.avgFps, 1) + '</td>' +
      '<td class="n">' + ftFig(c.low1Fps, 1) + '</td><td class="n ft-opt">' + ftFig(c.low01Fps, 1) + '</td>' +
      '<td class="n">' + ftFig(c.p99Ms, 2) + '</td><td class="n">' + (num(c.stutters) === null ? '—' : c.stutters) + '</td>' +
      del + '</tr>';
  }).join('');
}

// Picking a row makes it the base run; a second row is compared with it; picking a picked row
// lets it go; a third row replaces the compared run.
function pickCapture(file) {
  const at = PICKED.indexOf(file);
  if (at !== -1) PICKED.splice(at, 1);
  else if (PICKED.length < 2) PICKED.push(file);
  else PICKED[1] = file;
  renderCaptures();
  renderCaptureDetail();
}

async function captureDetail(file) {
  const c = CAPTURES.find(x => x.file === file);
  const key = file + '\n' + (c ? c.modified : '');
  if (CAPTURE_DETAIL[key]) return CAPTURE_DETAIL[key];
  const j = await api('/api/capture?file=' + encodeURIComponent(file));
  if (!isObj(j) || !Array.isArray(j.series)) throw new Error(isObj(j) && j.message ? j.message : 'no capture');
  CAPTURE_DETAIL[key] = j;
  return j;
}

async function renderCaptureDetail() {
  const box = $('ftDetail');
  const files = PICKED.slice();
  if (!files.length) { box.hidden = true; return; }
  let runs;
  try {
    runs = await Promise.all(files.map(captureDetail));
  } catch (e) {
    box.hidden = true;
    toast("Couldn't read that capture.");
    return;
  }
  if (files.join('\n') !== PICKED.join('\n')) return;  // picked again meanwhile
  box.hidden = false;
  const [a, b] = runs;
  const head = $('ftHeadline');
  if (b) {
    const p = ftChange(a.low1Fps, b.low1Fps);
    head.innerHTML = p === null ? '1% low —' : '<span class="' + ftVerdict(p, 1) + '">1% low ' + ftPct(p) + '</span>' +
      '<span class="ft-sub">B against A · ' + escH(b.app) + ' vs ' + escH(a.app) + '</span>';
  } else {
    head.innerHTML = escH(a.app) + '<span class="ft-sub">' + escH(ftDate(a.modified)) + ' · ' + ftDuration(a.seconds) + '</span>';
  }
  $('ftLegend').innerHTML = runs.map((r, i) => '<span><i style="background:var(' + (i ? '--ft-b' : '--ft-a') + ')"></i>' +
    (i ? 'B' : 'A') + ' · ' + escH(r.file) + ' · p99 ' + ftFig(r.p99Ms, 2) + ' ms</span>').join('');
  $('ftFigs').innerHTML = b ? compareRows(a, b) : figureRows(a);
  drawFrameChart($('ftChart'), runs);
}

function figureRows(a) {
  return '<tbody>' + FT_FIGS.map(f => '<tr><td>' + f.label + '</td><td class="n">' +
    (num(a[f.key]) === null ? '—' : f.fmt(a[f.key])) + '</td></tr>').join('') +
    '<tr><td>Rows skipped</td><td class="n">' + (num(a.skipped) === null ? '—' : a.skipped) + '</td></tr></tbody>';
}

function compareRows(a, b) {
  return '<thead><tr><th></th><th class="n"><span class="ft-tag a">A</span></th><th class="n"><span class="ft-tag b">B</span></th><th class="n">Change</th></tr></thead><tbody>' +
    FT_FIGS.map(f => {
      const p = ftChange(a[f.key], b[f.key]);
      const cls = ftVerdict(p, f.better);
      const show = v => num(v) === null ? '—' : f.fmt(v);
      return '<tr data-fig="' + f.key + '"><td>' + f.label + '</td><td class="n">' + show(a[f.key]) + '</td><td class="n">' +
        show(b[f.key]) + '</td><td class="n' + (cls ? ' ' + cls : '') + '">' + (p === null ? '—' : ftPct(p)) + '</td></tr>';
    }).join('') + '</tbody>';
}

// A tidy top for the chart's scale: 1, 2 or 5 times a power of ten.
function niceCeil(v) {
  if (!(v > 0)) return 1;
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  for (const m of [1, 2, 5, 10]) if (v <= m * p) return m * p;
  return 10 * p;
}

// Frame time (ms) over the run for one or two runs on a shared scale, each with its p99 line.
// A spike far above the p99.9 is drawn clipped at the top so it cannot flatten the rest.
function drawFrameChart(c, runs) {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(200, Math.round(c.getBoundingClientRect().width || c.clientWidth || 600)), h = 200;
  c.width = Math.round(w * dpr);
  c.height = Math.round(h * dpr);
  const ctx = c.getContext('2d');
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, w, h);
  const css = getComputedStyle($('pFrames'));
  const col = name => css.getPropertyValue(name).trim() || '#888';
  const colours = [col('--ft-a'), col('--ft-b')];
  let top = 0;
  for (const r of runs) {
    const peak = Math.max(0, ...r.series.filter(v => num(v) !== null));
    top = Math.max(top, Math.min(peak, Math.max((num(r.p999Ms) || 0) * 1.5, (num(r.p99Ms) || 0) * 2.5)));
  }
  top = niceCeil(top);
  const left = 44, right = 10, upper = 10, lower = 24;
  const pw = w - left - right, ph = h - upper - lower;
  const frames = Math.max(1, ...runs.map(r => num(r.frames) || 1));
  const y = v => upper + ph - Math.min(v, top) / top * ph;
  // Grid and axis labels.
  ctx.font = '10px ' + (col('--mono') || 'monospace');
  ctx.fillStyle = col('--muted');
  ctx.strokeStyle = col('--stroke');
  ctx.lineWidth = 1;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'right';
  ctx.beginPath();
  for (const f of [0, 0.5, 1]) {
    const yy = Math.round(y(top * f)) + 0.5;
    ctx.moveTo(left, yy);
    ctx.lineTo(w - right, yy);
    ctx.fillText(String(+(top * f).toFixed(1)) + ' ms', left - 6, yy);
  }
  ctx.stroke();
  ctx.textBaseline = 'top';
  for (const [f, align] of [[0, 'left'], [0.5, 'center'], [1, 'right']]) {
    ctx.textAlign = align;
    const n = Math.round(frames * f);
    ctx.fillText(f === 1 ? n + ' frames' : String(n), left + pw * f, h - lower + 6);
  }
  // Each run's line of bucket peaks, then each run's p99 as a dashed line with its label on top,
  // so no run's line hides another's label.
  runs.forEach((r, i) => {
    const pts = r.series, bucket = num(r.bucketFrames) || 1;
    ctx.strokeStyle = colours[i];
    ctx.lineWidth = 1.4;
    ctx.lineJoin = 'round';
    ctx.setLineDash([]);
    ctx.beginPath();
    pts.forEach((v, k) => {
      const x = left + Math.min(1, (k * bucket) / frames) * pw, yy = y(num(v) || 0);
      if (k) ctx.lineTo(x, yy); else ctx.moveTo(x, yy);
    });
    ctx.stroke();
  });
  runs.forEach((r, i) => {
    const p99 = num(r.p99Ms);
    if (p99 === null) return;
    const yy = Math.round(y(p99)) + 0.5;
    ctx.strokeStyle = colours[i];
    ctx.setLineDash([5, 4]);
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(left, yy);
    ctx.lineTo(w - right, yy);
    ctx.stroke();
    ctx.setLineDash([]);
    const label = 'p99 ' + p99.toFixed(2) + ' ms', lx = w - right - 4 - i * 112;
    const tw = ctx.measureText(label).width;
    ctx.fillStyle = col('--panel2');
    ctx.fillRect(lx - tw - 3, yy - 14, tw + 6, 13);
    ctx.fillStyle = colours[i];
    ctx.textAlign = 'right';
    ctx.textBaseline = 'bottom';
    ctx.fillText(label, lx, yy - 2);
  });
  c.dataset.drawn = String(runs.length);
}

async function openCaptures() {
  try {
    const j = await postJSON('/api/captures/open');
    if (!isObj(j) || j.ok !== true) toast(msgOr(j, "Couldn't open the captures folder."));
  } catch (e) {
    toast("Couldn't open the captures folder.");
  }
}

async function deleteCapture(file) {
  let j;
  try {
    j = await postJSON('/api/captures/delete', { file });
  } catch (e) {
    toast("Couldn't delete that capture.");
    return;
  }
  if (isObj(j) && j.ok === true) {
    toast('Deleted ' + escH(file) + '.');
    PICKED = PICKED.filter(f => f !== file);
  } else {
    toast(msgOr(j, "Couldn't delete that capture."));
  }
  await loadCaptures();
}

onGroupShown('fps', loadCaptures);

/* FRAME TIMES, live line: the game in front with its FPS, 1% low and frame time, and recordings
   of 30, 60 or 120 s with their countdown. Asked each second while the FPS group is shown (asking
   keeps the program's frame counter running); a finished recording is listed at once. */
let FT_RECORDING = null;
async function framesLive() {
  const panel = $('pFrames');
  if (document.hidden || !panel || panel.hidden) return;
  let f;
  try {
    f = await api('/api/frames');
  } catch (e) {
    return;
  }
  showFramesLive(f);
}
function showFramesLive(f) {
  if (!isObj(f)) return;
  const app = txt(f.app), fps = num(f.fps), low = num(f.low1), ms = num(f.frameMs);
  let line;
  if (f.state === 'live' && fps !== null && low !== null && ms !== null) {
    line = app + ' · ' + Math.round(fps) + ' FPS · 1% low ' + Math.round(low) + ' FPS · ' + ms.toFixed(1) + ' ms';
  } else if (f.state === 'waiting') {
    line = app ? 'Waiting for frames from ' + app + '…' : 'Waiting for a game to draw frames…';
  } else {
    line = txt(f.reason) || 'Frame counting is unavailable.';
  }
  const el = $('ftLiveLine');
  if (el.textContent !== line) el.textContent = line;
  el.classList.toggle('on', f.state === 'live');
  $('ftLiveAdmin').hidden = !(f.state === 'unavailable' && /administrator rights/.test(txt(f.reason)));
  const rec = isObj(f.recording) ? f.recording : null;
  for (const b of document.querySelectorAll('#ftLive .ft-rec')) b.disabled = f.state !== 'live' || rec !== null;
  $('ftLiveStop').hidden = rec === null;
  const count = rec ? 'Recording ' + txt(rec.file) + ' · ' + (num(rec.secondsLeft) ?? 0) + ' s left' : '';
  if ($('ftLiveCount').textContent !== count) $('ftLiveCount').textContent = count;
  if (FT_RECORDING && !rec) loadCaptures();
  FT_RECORDING = rec;
}
async function recordFrames(seconds) {
  try {
    const j = await postJSON('/api/frames/record', { seconds });
    toast(escH(j.message));
  } catch (e) {
    toast('Recording could not start.');
  }
  framesLive();
}
async function stopFramesRecording() {
  try {
    const j = await postJSON('/api/frames/stop');
    toast(escH(j.message));
  } catch (e) {
    toast('The recording could not be stopped.');
  }
  FT_RECORDING = null;
  loadCaptures();
  framesLive();
}
onGroupShown('fps', framesLive);
atStart(22, () => { setInterval(framesLive, 1000); });
