// What the open dashboard costs the browser: main-thread busy share of wall time while the page
// sits open with live readings, measured from outside through the DevTools protocol.
//
//   node bench/page_bench.mjs [--seconds 12] [--settle 3] [--rounds 1] [--baseline other/traxelon] [--json out.json]
//
// Each case starts the Linux build afresh (leaving a page ends the program) with a streaming
// nvidia-smi fake whose readings move every second, opens one page in Debian's Chromium
// (software rendering, --disable-gpu) at the case's size, waits for it to settle, then reads
// Performance.getMetrics twice, `seconds` apart. busy = ΔTaskDuration / wall time. Every figure is
// shown beside the same page with reduced motion requested, measured in the same run. With
// --baseline, every case is measured for that build too (taking turns case by case, so drift on a
// shared machine hits both alike) and the table adds this build's figure as a ratio of it. With
// --rounds N every case is measured N times (all cases once per round) and the tables show the
// median of each figure, with the single busy readings listed after them.
import { BINARY, launchBrowser, startProgram } from '../tests/browser/harness.mjs';
import { writeFileSync } from 'node:fs';

const arg = (name, dflt) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const SECONDS = Number(arg('seconds', 12));
const SETTLE = Number(arg('settle', 3));
const JSON_OUT = arg('json', '');
const BASELINE = arg('baseline', '');
const ROUNDS = Math.max(1, Number(arg('rounds', 1)));

// A GPU under a game: load, temperature, clocks, power and fan wander from line to line.
function gpuLines(n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const w = Math.sin(i / 3), v = Math.cos(i / 5);
    const load = Math.round(80 + 15 * w), temp = Math.round(68 + 6 * v);
    const used = 6100 + Math.round(300 * w), core = 2610 + Math.round(90 * v);
    out.push(`NVIDIA GeForce RTX 4070, ${temp}, ${load}, ${used}, 12282, ${core}, 10501, ${(180 + 20 * w).toFixed(2)}, ${55 + Math.round(8 * v)}`);
  }
  return out;
}

// The dashboard opens at its top, where the Live panels are below the first screen at 500×1000
// and partly below it at 1000×1400; what is off the screen takes its readings without moving. The
// "Live in view" cases scroll the GPU panel to the top first, so the moving gauges, bars and charts
// are on screen.
const CASES = [
  { name: 'dashboard 500×1000', path: '/', viewport: { width: 500, height: 1000 } },
  { name: 'dashboard 1000×1400', path: '/', viewport: { width: 1000, height: 1400 } },
  { name: 'dashboard 500×1000, Live in view', path: '/', viewport: { width: 500, height: 1000 }, scroll: '#pGpu' },
  { name: 'dashboard 1000×1400, Live in view', path: '/', viewport: { width: 1000, height: 1400 }, scroll: '#pGpu' },
  { name: 'overlay 320×300', path: '/overlay', viewport: { width: 320, height: 300 } },
];

const sleep = ms => new Promise(r => setTimeout(r, ms));

async function measure(browser, c, reducedMotion, binary = BINARY) {
  const lines = gpuLines(Math.ceil(SECONDS + SETTLE) + 60);
  const prog = await startProgram({
    binary, fakes: { 'nvidia-smi': [{ match: '-lms', lines, interval: 1 }, { stdout: lines[0] + '\n' }] },
  });
  const context = await browser.newContext({ viewport: c.viewport, reducedMotion });
  try {
    const page = await context.newPage();
    await page.goto(prog.url + c.path);
    if (c.scroll) await page.locator(c.scroll).evaluate(el => el.scrollIntoView({ block: 'start' }));
    await sleep(SETTLE * 1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
    const m0 = await metrics(), t0 = performance.now();
    await sleep(SECONDS * 1000);
    const m1 = await metrics(), wall = (performance.now() - t0) / 1000;
    const share = k => 100 * (m1[k] - m0[k]) / wall;
    const source = await page.evaluate(() => fetch('/api/stats').then(r => r.json()).then(s => s.gpu && s.gpu.source).catch(() => ''));
    return {
      busyPct: share('TaskDuration'), cpuPct: share('ThreadTime'), scriptPct: share('ScriptDuration'),
      stylePct: share('RecalcStyleDuration'), layoutPct: share('LayoutDuration'), wall, gpuSource: source,
    };
  } finally {
    await context.close().catch(() => {});
    await prog.stop();
  }
}

const W = Math.max(...CASES.map(c => c.name.length));   // width of the page column
const fmt = v => v.toFixed(2).padStart(6) + ' %';
const median = list => {
  const s = list.slice().sort((a, b) => a - b), m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
// One figure set per page state: the median of every figure over the rounds, and the busy readings.
function summary(runs) {
  const out = { runs: runs.map(r => r.busyPct) };
  for (const k of Object.keys(runs[0])) if (typeof runs[0][k] === 'number') out[k] = median(runs.map(r => r[k]));
  out.gpuSource = runs.map(r => r.gpuSource).find(x => x !== 'nvidia') ?? 'nvidia';
  return out;
}

function table(title, results) {
  console.log(`${title}${ROUNDS > 1 ? ` (medians of ${ROUNDS} rounds)` : ''}\n`);
  console.log('page'.padEnd(W) + ' | full motion: busy (cpu; script / style / layout) | reduced motion: busy (cpu) | busy full ÷ reduced');
  console.log('-'.repeat(W + 1) + '|--------------------------------------------------|----------------------------|--------------------');
  for (const r of results) {
    const f = r.full, d = r.reduced;
    console.log(`${r.case.padEnd(W)} | ${fmt(f.busyPct)} (${f.cpuPct.toFixed(2)}; ${f.scriptPct.toFixed(2)} / ${f.stylePct.toFixed(2)} / ${f.layoutPct.toFixed(2)})`.padEnd(W + 52) +
      `| ${fmt(d.busyPct)} (${d.cpuPct.toFixed(2)})`.padEnd(29) + `| ${(f.busyPct / d.busyPct).toFixed(2)}×`);
  }
  if (ROUNDS > 1) {
    console.log('\nbusy in each round, full motion | reduced motion:');
    for (const r of results) console.log(`${r.case.padEnd(W)} | ${r.full.runs.map(v => v.toFixed(2)).join(' ')} | ${r.reduced.runs.map(v => v.toFixed(2)).join(' ')}`);
  }
  console.log('');
}

async function main() {
  console.log(`binary: ${BINARY}${BASELINE ? `\nbaseline: ${BASELINE}` : ''}`);
  console.log(`window: ${SECONDS} s after ${SETTLE} s of settling; ${ROUNDS} round(s), one page at a time, other pages closed`);
  console.log('busy: main-thread task time ÷ wall time; cpu: main-thread CPU time ÷ wall time (ThreadTime)\n');
  const browser = await launchBrowser();
  const runs = CASES.map(() => ({ full: [], reduced: [], baseFull: [], baseReduced: [] }));
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const [i, c] of CASES.entries()) {
        if (BASELINE) {
          runs[i].baseFull.push(await measure(browser, c, 'no-preference', BASELINE));
          runs[i].baseReduced.push(await measure(browser, c, 'reduce', BASELINE));
        }
        runs[i].full.push(await measure(browser, c, 'no-preference'));
        runs[i].reduced.push(await measure(browser, c, 'reduce'));
      }
    }
  } finally {
    await browser.close();
  }
  const results = CASES.map((c, i) => ({ case: c.name, full: summary(runs[i].full), reduced: summary(runs[i].reduced) }));
  const base = BASELINE ? CASES.map((c, i) => ({ case: c.name, full: summary(runs[i].baseFull), reduced: summary(runs[i].baseReduced) })) : [];
  if (BASELINE) table('baseline', base);
  table(BASELINE ? 'this build' : 'results', results);
  if (BASELINE) {
    console.log('page'.padEnd(W) + ' | busy, full motion: this build ÷ baseline | main-thread cpu: this build ÷ baseline');
    for (let i = 0; i < results.length; i++) {
      const a = results[i].full, b = base[i].full;
      console.log(`${results[i].case.padEnd(W)} | ${(a.busyPct / b.busyPct).toFixed(2)}×`.padEnd(W + 44) + `| ${(a.cpuPct / b.cpuPct).toFixed(2)}×`);
    }
  }
  const src = results.concat(base).map(r => r.full.gpuSource).filter(Boolean);
  if (src.some(s => s !== 'nvidia')) console.log(`\nwarning: GPU source was ${src.join(', ')}, not the nvidia-smi stream`);
  if (JSON_OUT) writeFileSync(JSON_OUT, JSON.stringify({ results, baseline: base }, null, 2) + '\n');
}

main().catch(e => { console.error(e); process.exit(1); });
