// The Live group: real telemetry through the fakes, then the page's exact rules from answers the
// test writes itself, the thermal toast on the page clock, and what one tick costs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { countStatsFetches, gauge, launchBrowser, outFile, pausedWithVisibility, routeStats, statsAnswer, statsFetches, statsIdle, texts, until, withPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const ACCENT = 'rgb(0, 240, 255)', AMBER = 'rgb(255, 176, 32)', RED = 'rgb(255, 59, 92)', MUTED = 'rgb(95, 124, 136)';
const NV_LINE = 'NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30';
const EXTRA = [
  { match: '(Get-CimInstance Win32_Processor).MaxClockSpeed', stdout: '3600\r\n' },
  { match: 'Processor Performance', stdout: '112,1048576,0,125000,0,250\r\n' },
];
const GPU_READOUTS = ['gpuCore', 'gpuMem', 'gpuPower', 'gpuFan', 'gpuVram', 'gpuAvg', 'gpuPeak'];
const IO = ['ioClock', 'ioDiskR', 'ioDiskW', 'ioNetD', 'ioNetU', 'ioProcs', 'cpuClock', 'cpuProcs'];

// Scrolls the CPU panel into view and waits until the page counts its gauge and bars as seen:
// what is off the screen takes its readings without moving.
async function showCpu(page) {
  await page.locator('#pCpu').scrollIntoViewIfNeeded();
  await until(() => page.evaluate(() => document.querySelector('[data-gauge="gCpu"]')._seen === true &&
    !document.querySelector('#cores').classList.contains('still')), 'the CPU panel seen');
}
const textIs = (page, sel, want) => until(async () => (await page.locator(sel).first().textContent()) === want, `${sel} = ${want}`);
const gaugeText = id => `[data-gauge="${id}"] .g-txt`;

test('full NVIDIA data: gauges, readouts, I/O tiles and per-core bars after a few ticks', async () => {
  const fakes = { 'nvidia-smi': [{ match: '-lms', lines: [NV_LINE] }, { stdout: NV_LINE + '\r\n' }], powershell: EXTRA };
  await withPage(browser, { fakes }, async ({ page, prog, errors }) => {
    await textIs(page, '#gpuName', 'NVIDIA GeForce RTX 4070');
    await textIs(page, '#ioProcs', '250');
    await until(() => page.evaluate('hist.gpuLoad.length >= 3 && hist.cpu.length >= 3'), 'a few ticks');

    assert.deepEqual(await gauge(page, 'gTemp').then(g => [g.text, g.unit, g.color]), ['52', '°C', ACCENT]);
    assert.deepEqual(await gauge(page, 'gLoad').then(g => [g.text, g.unit, g.color]), ['37', '%', ACCENT]);
    assert.deepEqual(await gauge(page, 'gVram').then(g => [g.text, g.unit]), ['19', '%']);
    assert.deepEqual(await texts(page, GPU_READOUTS), {
      gpuCore: '2610 MHz', gpuMem: '10501 MHz', gpuPower: '63 W', gpuFan: '30 %', gpuVram: '2.3 / 12.0 GB', gpuAvg: '37 %', gpuPeak: '52 °C',
    });
    assert.deepEqual(await texts(page, IO), {
      ioClock: '4.03 GHz', ioDiskR: '1.0 MB/s', ioDiskW: '0 KB/s', ioNetD: '1.0 Mbps', ioNetU: '0 Kbps', ioProcs: '250',
      cpuClock: '4.03 GHz', cpuProcs: '250',
    });
    // CPU and memory come from the machine itself: check their form, not their values.
    const specs = await (await fetch(prog.url + '/api/specs', { headers: { 'X-TX-Token': prog.token } })).json();
    const cpu = await page.evaluate(() => ({
      total: document.querySelector('[data-gauge="gCpu"] .g-txt').textContent,
      cells: [...document.querySelectorAll('#cores .core > span:first-child')].map(s => s.textContent),
      busy: document.getElementById('cpuBusy').textContent,
      ram: ['ramUsed', 'ramTotal', 'ramAvail'].map(id => document.getElementById(id).textContent),
      inUse: document.querySelector('[data-gauge="gRam"] .g-txt').textContent,
    }));
    assert.match(cpu.total, /^\d+$/);
    assert.deepEqual(cpu.cells, Array.from({ length: specs.threads }, (_, i) => String(i).padStart(2, '0')));
    assert.match(cpu.busy, /^\d+ %$/);
    for (const r of cpu.ram) assert.match(r, /^\d+\.\d GB$/);
    assert.match(cpu.inUse, /^\d+$/);
    assert.equal(await page.locator('#gpuOff').isHidden(), true);
    assert.deepEqual(errors, []);

    await page.waitForTimeout(600);   // let the last gauge transition settle for the picture
    await page.screenshot({ path: outFile('live-group.png'), fullPage: true });
  });
});

test('counters only: load and memory update, temperature, clocks, power and fan show —', async () => {
  const fakes = { powershell: [{ match: 'GPU Engine', stdout: '23,1536,8192\r\n' }, ...EXTRA] };
  await withPage(browser, { fakes }, async ({ page }) => {
    await textIs(page, '#gpuName', 'GPU');
    await until(() => page.evaluate('hist.gpuLoad.length >= 2'), 'two GPU ticks');
    assert.deepEqual(await gauge(page, 'gTemp').then(g => [g.text, g.unit, g.color]), ['—', '', MUTED]);
    assert.deepEqual(await gauge(page, 'gLoad').then(g => [g.text, g.unit]), ['23', '%']);
    assert.deepEqual(await gauge(page, 'gVram').then(g => [g.text, g.unit]), ['19', '%']);
    assert.deepEqual(await texts(page, GPU_READOUTS), {
      gpuCore: '—', gpuMem: '—', gpuPower: '—', gpuFan: '—', gpuVram: '1.5 / 8.0 GB', gpuAvg: '23 %', gpuPeak: '—',
    });
    assert.equal(await page.evaluate('hist.gpuTemp.length'), 0);
  });
});

test('no GPU source at all: the offline box replaces the GPU body while CPU and memory go on', async () => {
  await withPage(browser, {}, async ({ page }) => {
    await until(() => page.locator('#gpuOff').isVisible(), 'offline box');
    await until(() => page.evaluate('hist.cpu.length >= 2'), 'CPU ticks');
    assert.equal(await page.locator('#gpuBody').isHidden(), true);
    assert.equal(await page.locator('#gpuOff b').textContent(), 'GPU telemetry unavailable.');
    assert.equal(await page.locator('#gpuOff').textContent(),
      "GPU telemetry unavailable.No NVIDIA tool and no readable GPU performance counters, so per-sensor GPU data isn't available. CPU and memory still update.");
    assert.match(await page.locator(gaugeText('gCpu')).textContent(), /^\d+$/);
    assert.match(await page.locator(gaugeText('gRam')).textContent(), /^\d+$/);
  });
});

test('the page rules for each answer, including broken ones', async () => {
  const gpu = (p = {}) => statsAnswer({ gpu: Object.assign(statsAnswer().gpu, p) });
  // The first answers come from the Windows counters with a temperature that would be alarming.
  const counters99 = gpu({ source: 'counters', name: 'GPU', tempC: 99, loadPct: 23, coreClkMHz: 0 });
  const ans = { body: counters99 };
  await withPage(browser, { before: page => routeStats(page, ans) }, async ({ page, errors }) => {
    const snap = () => page.evaluate(() => {
      const q = s => document.querySelector(s).textContent;
      return {
        gpuName: q('#gpuName'), load: q('[data-gauge="gLoad"] .g-txt'), temp: q('[data-gauge="gTemp"] .g-txt'),
        vram: q('#gpuVram'), cpu: q('[data-gauge="gCpu"] .g-txt'), ram: q('#ramUsed'), diskR: q('#ioDiskR'),
        cores: [...document.querySelectorAll('#cores .cv')].map(e => e.textContent),
      };
    });
    await textIs(page, '#ramUsed', '8.0 GB');

    // A counters record carries no temperature the page believes: no toast, no temperature history.
    const seen = ans.count;
    await until(() => ans.count >= seen + 2, 'two ticks of counters');
    assert.equal(await page.locator(gaugeText('gTemp')).textContent(), '—');
    assert.deepEqual(await page.evaluate(() => [hist.gpuLoad.length > 0, hist.gpuTemp.length, lastThermal]), [true, 0, 0]);
    assert.doesNotMatch(await page.locator('#toast').textContent(), /^GPU at/);

    // Load and temperature colours: amber from 70, red from 90 (load) and 84 (temperature).
    for (const [load, temp, loadCol, tempCol] of [[69, 69, ACCENT, ACCENT], [70, 70, AMBER, AMBER], [89, 83, AMBER, AMBER], [90, 84, RED, RED]]) {
      ans.body = gpu({ loadPct: load, tempC: temp });
      await textIs(page, gaugeText('gLoad'), String(load));
      await textIs(page, gaugeText('gTemp'), String(temp));
      assert.deepEqual([(await gauge(page, 'gLoad')).color, (await gauge(page, 'gTemp')).color], [loadCol, tempCol], `${load} % / ${temp} °C`);
    }

    // VRAM total 0: 0 % and "—".
    ans.body = gpu({ vramUsedMB: 512, vramTotalMB: 0 });
    await textIs(page, '#gpuVram', '—');
    assert.deepEqual(await gauge(page, 'gVram').then(g => [g.text, g.arc]), ['0', '0.00']);

    // Large cards: every readout box holds its whole value.
    for (const [usedMB, totalMB, want] of [[20480, 24576, '20.0 / 24.0 GB'], [102400, 144384, '100.0 / 141.0 GB']]) {
      ans.body = gpu({ vramUsedMB: usedMB, vramTotalMB: totalMB, coreClkMHz: 12345, memClkMHz: 12345, powerW: 1234, fanPct: 100 });
      await textIs(page, '#gpuVram', want);
      const overflowing = await page.evaluate(() => [...document.querySelectorAll('#panels .rd')].filter(rd => {
        const box = rd.getBoundingClientRect(), v = rd.querySelector('b').getBoundingClientRect();
        return v.width > 0 && (v.left < box.left || v.right > box.right - 1);
      }).map(rd => rd.querySelector('b').id + ' ' + rd.querySelector('b').textContent));
      assert.deepEqual(overflowing, [], want);
    }

    // Counters source: whatever temperature it carries is not shown.
    ans.body = gpu({ source: 'counters', name: 'GPU', tempC: 99, loadPct: 23, coreClkMHz: 0 });
    await textIs(page, gaugeText('gTemp'), '—');
    assert.deepEqual(await texts(page, ['gpuCore', 'gpuMem', 'gpuPower', 'gpuFan', 'gpuPeak']),
      { gpuCore: '—', gpuMem: '—', gpuPower: '—', gpuFan: '—', gpuPeak: '—' });

    // Markup in a GPU name shows as the text it is and never becomes markup.
    ans.body = gpu({ name: '<img src=x onerror="window.__xss=1">RTX & "Ti"' });
    await textIs(page, '#gpuName', '<img src=x onerror="window.__xss=1">RTX & "Ti"');
    assert.equal(await page.locator('#pGpu img').count(), 0);

    // Not present: the offline box; present again: the body is back.
    ans.body = statsAnswer({ gpu: { present: false, name: '', tempC: 0, loadPct: 0, vramUsedMB: 0, vramTotalMB: 0, coreClkMHz: 0, memClkMHz: 0, powerW: 0, fanPct: 0, source: '' } });
    await until(() => page.locator('#gpuOff').isVisible(), 'offline box');
    assert.equal(await page.locator('#gpuBody').isHidden(), true);
    ans.body = statsAnswer();
    await until(() => page.locator('#gpuBody').isVisible(), 'GPU body back');
    assert.equal(await page.locator('#gpuOff').isHidden(), true);

    // I/O formatting: rates under 1 in K units, a clock from the performance percent, 0 processes as "—".
    for (const [extra, want] of [
      [{ cpuClockMHz: 0, cpuPerfPct: 95, diskReadMBs: 0.5, diskWriteMBs: 0, netDownMbps: 0.25, netUpMbps: 12.345, procs: 0 },
        ['95%', '512 KB/s', '0 KB/s', '250 Kbps', '12.3 Mbps', '—', '95%', '—']],
      [{ cpuClockMHz: 0, cpuPerfPct: 0, diskReadMBs: 2.5, procs: 12 }, ['—', '2.5 MB/s', '—', '—', '—', '12', '—', '12']],
      [undefined, ['—', '—', '—', '—', '—', '—', '—', '—']],
    ]) {
      ans.body = statsAnswer({ extra });
      await textIs(page, '#ioProcs', want[5]);
      await textIs(page, '#ioClock', want[0]);
      assert.deepEqual(Object.values(await texts(page, IO)), want, JSON.stringify(extra));
    }

    // Records of the wrong shape change nothing they cannot read; the readable rest still lands.
    ans.body = statsAnswer();
    await textIs(page, '#ioProcs', '250');
    let before = await snap();
    ans.body = { time: 5, gpu: null, cpu: { totalPct: '50', cores: 'many' }, ram: { usedMB: null, totalMB: 1024 }, extra: { procs: 77, diskReadMBs: 'fast' } };
    await textIs(page, '#ioProcs', '77');
    assert.deepEqual(await snap(), { ...before, diskR: '—' });
    ans.body = { gpu: { present: true, name: 42, loadPct: '99', tempC: null, source: 'nvidia', vramUsedMB: 1 }, cpu: { totalPct: 12, cores: [1, null, 'x', 250] }, ram: [], extra: { procs: 78 } };
    await textIs(page, '#ioProcs', '78');
    assert.deepEqual(await snap(), { ...before, diskR: '—', cpu: '12', cores: ['1%', '20%', '30%', '250%'] });
    assert.equal(await page.locator('#cores .fl').nth(3).evaluate(e => e.style.transform), 'scaleX(1)');

    // Whole answers that are not a stats object, or not JSON at all, change nothing.
    before = await snap();
    for (const body of ['[]', 'null', '"text"', '<!DOCTYPE html><title>TRAXELON Dashboard</title>', '{"gpu":']) {
      ans.body = body;
      const seen = ans.count;
      await until(() => ans.count >= seen + 2, 'two ticks with ' + body);
      assert.deepEqual(await snap(), before, body);
    }
    assert.deepEqual(errors, []);
    assert.equal(await page.evaluate('window.__xss'), undefined);
  });
});

test('per-core bars are rebuilt only when the number of cores changes', async () => {
  const ans = { body: statsAnswer({ cpu: { totalPct: 41, cores: [10, 20, 30, 40] } }) };
  await withPage(browser, { before: page => routeStats(page, ans) }, async ({ page }) => {
    const cells = () => page.evaluate(() => [...document.querySelectorAll('#cores .core')].map(c => ({
      index: c.firstChild.textContent, value: c.querySelector('.cv').textContent, fill: c.querySelector('.fl').style.transform, kept: c.__kept === true,
    })));
    await textIs(page, gaugeText('gCpu'), '41');
    await page.evaluate(() => { for (const c of document.querySelectorAll('#cores .core')) c.__kept = true; });

    ans.body = statsAnswer({ cpu: { totalPct: 42, cores: [50, 60, 70, 95] } });
    await textIs(page, gaugeText('gCpu'), '42');
    assert.deepEqual(await cells(), [['00', '50%', 0.5], ['01', '60%', 0.6], ['02', '70%', 0.7], ['03', '95%', 0.95]]
      .map(([index, value, scale]) => ({ index, value, fill: `scaleX(${scale})`, kept: true })));
    assert.equal(await page.locator('#cpuBusy').textContent(), '95 %');
    assert.deepEqual(await page.locator('#cores .fl').evaluateAll(f => f.map(e => e.style.backgroundColor)), [ACCENT, ACCENT, AMBER, RED]);

    ans.body = statsAnswer({ cpu: { totalPct: 43, cores: [5, 5, 5, 5, 5, 130] } });
    await textIs(page, gaugeText('gCpu'), '43');
    const six = await cells();
    assert.deepEqual(six.map(c => c.index), ['00', '01', '02', '03', '04', '05']);
    assert.equal(six.some(c => c.kept), false, 'a new count builds new bars');
    assert.deepEqual([six[5].value, six[5].fill], ['130%', 'scaleX(1)'], 'beyond 100 % fills the track');
  });
});

// The page's animations run at a tenth of their speed from here on, so on a busy machine a change
// is still being drawn when it is looked at right after its reading lands.
async function slowAnimations(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Animation.enable');
  await cdp.send('Animation.setPlaybackRate', { playbackRate: 0.1 });
}

// The CSS "ease" curve, cubic-bezier(.25, .1, .25, 1), solved for time by bisection.
function ease(x) {
  const b = (p, q, t) => 3 * p * t * (1 - t) * (1 - t) + 3 * q * t * t * (1 - t) + t * t * t;
  let lo = 0, hi = 1;
  for (let i = 0; i < 40; i++) { const m = (lo + hi) / 2; if (b(0.25, 0.25, m) < x) lo = m; else hi = m; }
  return b(0.1, 1, (lo + hi) / 2);
}

test('a new reading moves the gauge arc and the core bar along 0.5 s of "ease", then they rest', async () => {
  // The second reading is answered once; later ticks get no answer, so nothing but the test moves
  // the change along.
  let body = statsAnswer({ cpu: { totalPct: 0, cores: [0, 0, 0, 0] } }), last = false;
  const route = page => page.route('**/api/stats', r => {
    if (last) return;
    if (body.cpu.totalPct === 80) last = true;
    return r.fulfill({ contentType: 'application/json', body: JSON.stringify(body) });
  });
  await withPage(browser, { before: route }, async ({ page }) => {
    const moving = () => page.evaluate(() => document.querySelector('[data-gauge="gCpu"]').getAnimations({ subtree: true }).length +
      document.querySelector('#cores .fl').getAnimations().length);
    await textIs(page, gaugeText('gCpu'), '0');
    await showCpu(page);
    await until(async () => (await moving()) === 0, 'the first readings at rest');

    await slowAnimations(page);
    body = statsAnswer({ cpu: { totalPct: 80, cores: [80, 0, 0, 0] } });
    await textIs(page, gaugeText('gCpu'), '80');
    // Every animation of the change is stopped and stepped through its time line: the arc's end cap
    // turns with the sweep (80 % of 270°), the bar's fill scales to 0.8.
    const at = await page.evaluate(times => {
      const arc = document.querySelector('[data-gauge="gCpu"]'), fill = document.querySelector('#cores .fl');
      const cap = [...arc.querySelectorAll('.g-rot')].pop();
      const anims = [...arc.getAnimations({ subtree: true }), ...fill.getAnimations()];
      for (const a of anims) a.pause();
      return times.map(t => {
        for (const a of anims) a.currentTime = t;
        const m = new DOMMatrix(getComputedStyle(cap).transform), f = new DOMMatrix(getComputedStyle(fill).transform);
        return [t, (Math.atan2(m.b, m.a) * 180 / Math.PI + 360) % 360, f.a, anims.every(a => a.playState === 'paused')];
      });
    }, [0, 100, 200, 300, 400, 500, 1000, 1900]);
    for (const [t, deg, scale, live] of at) {
      const p = ease(Math.min(t, 500) / 500);
      assert.ok(Math.abs(deg - 216 * p) < 1, `arc at ${t} ms: ${deg.toFixed(2)}° for ${(216 * p).toFixed(2)}°`);
      assert.ok(Math.abs(scale - 0.8 * p) < 0.005, `bar at ${t} ms: ${scale.toFixed(4)} for ${(0.8 * p).toFixed(4)}`);
      assert.ok(live, `still one change at ${t} ms`);
    }
    // Played on, the change ends and leaves the arc and the bar where it took them.
    await page.evaluate(() => { for (const a of document.getAnimations()) if (a.playState === 'paused') a.play(); });
    await until(async () => (await moving()) === 0, 'the change ended');
    assert.deepEqual(await page.evaluate(() => [[...document.querySelectorAll('[data-gauge="gCpu"] .g-rot')].pop().style.transform,
      document.querySelector('#cores .fl').style.transform]), ['rotate(216deg)', 'scaleX(0.8)']);
  });
});

test('a drawn change that the next reading does not replace is ended by that reading, colours settled', async () => {
  const ans = { body: statsAnswer({ cpu: { totalPct: 20, cores: [20, 1, 1, 1] } }) };
  await withPage(browser, { before: page => routeStats(page, ans) }, async ({ page }) => {
    await slowAnimations(page);
    const state = () => page.evaluate(() => {
      const arc = document.querySelector('[data-gauge="gCpu"] .g-arc'), fill = document.querySelector('#cores .fl');
      return { moving: arc.getAnimations({ subtree: true }).length, bar: fill.getAnimations().filter(a => !(a instanceof CSSTransition)).length, color: arc.style.color, lo: arc.style.getPropertyValue('--lo'),
        tops: [...new Set([...arc.querySelectorAll('.g-top')].map(e => getComputedStyle(e).opacity))] };
    });
    await textIs(page, gaugeText('gCpu'), '20');
    await showCpu(page);
    // Each new reading turns the arc, changes its colour and moves the first core's bar; the
    // readings then stay. Once the change's 0.5 s are drawn (stopped past them, so it cannot end by
    // itself), the next reading ends it.
    for (const [pct, color, tops, lo] of [[95, RED, '0', '#ff3b5c'], [75, AMBER, '1', 'transparent']]) {
      ans.body = statsAnswer({ cpu: { totalPct: pct, cores: [pct, 1, 1, 1] } });
      await textIs(page, gaugeText('gCpu'), String(pct));
      const s = await state();
      assert.ok(s.moving > 0 && s.bar === 1, `${pct}: the change is animated`);
      await page.evaluate(() => {
        const anims = [...document.querySelector('[data-gauge="gCpu"]').getAnimations({ subtree: true }), ...document.querySelector('#cores .fl').getAnimations()];
        for (const a of anims) if (!(a instanceof CSSTransition)) { a.pause(); a.currentTime = 600; }   // not the bar's colour
      });
      await until(async () => { const s = await state(); return s.moving === 0 && s.bar === 0; }, `${pct}: the change ended by a reading`);
      assert.deepEqual(await state(), { moving: 0, bar: 0, color, tops: [tops], lo }, String(pct));
    }
  });
});

// The CPU gauge and first core bar: animations running on them, the arc's end cap, colour and the
// bar's scale, and whether the CPU chart has anything drawn.
const cpuParts = page => page.evaluate(() => {
  const g = document.querySelector('[data-gauge="gCpu"]'), chart = document.querySelector('#cpuChart');
  const px = chart.getContext('2d').getImageData(0, 0, chart.width, chart.height).data;
  return { moving: g.getAnimations({ subtree: true }).length + document.getAnimations().filter(a => a.effect.target?.classList.contains('fl')).length,
    cap: [...g.querySelectorAll('.g-rot')].pop().style.transform, color: g.querySelector('.g-arc').style.color,
    fill: document.querySelector('#cores .fl').style.transform, drawn: px.some(v => v !== 0) };
});

test('off the screen a reading is taken without motion and a chart is drawn once it comes into view', async () => {
  const ans = { body: statsAnswer({ cpu: { totalPct: 10, cores: [10, 10] } }) };
  await withPage(browser, { before: page => routeStats(page, ans), viewport: { width: 500, height: 700 } }, async ({ page }) => {
    const state = () => cpuParts(page);
    await textIs(page, gaugeText('gCpu'), '10');
    // The CPU panel lies below the first screen: a change of value and colour lands at once.
    ans.body = statsAnswer({ cpu: { totalPct: 95, cores: [90, 10] } });
    await textIs(page, gaugeText('gCpu'), '95');
    assert.deepEqual(await state(), { moving: 0, cap: 'rotate(256.5deg)', color: RED, fill: 'scaleX(0.9)', drawn: false });
    // In view, the chart is drawn from the readings it kept, and the next change moves again.
    await showCpu(page);
    await until(async () => (await state()).drawn, 'the chart drawn in view');
    await slowAnimations(page);
    ans.body = statsAnswer({ cpu: { totalPct: 30, cores: [20, 10] } });
    await textIs(page, gaugeText('gCpu'), '30');
    const s = await state();
    assert.ok(s.moving > 0, 'the change in view is animated');
    assert.equal(s.cap, 'rotate(81deg)');
  });
});

test('with reduced motion a reading in view is taken without motion', async () => {
  const ans = { body: statsAnswer({ cpu: { totalPct: 10, cores: [10, 10] } }) };
  await withPage(browser, { before: page => routeStats(page, ans), reducedMotion: 'reduce' }, async ({ page }) => {
    await textIs(page, gaugeText('gCpu'), '10');
    await showCpu(page);
    ans.body = statsAnswer({ cpu: { totalPct: 95, cores: [90, 10] } });
    await textIs(page, gaugeText('gCpu'), '95');
    assert.deepEqual(await cpuParts(page), { moving: 0, cap: 'rotate(256.5deg)', color: RED, fill: 'scaleX(0.9)', drawn: true });
  });
});

test('the thermal toast shows at most once a minute on the page clock', async () => {
  const T0 = Date.parse('2025-03-01T12:00:00Z');
  const ans = { body: statsAnswer() };
  const hot = t => statsAnswer({ gpu: Object.assign(statsAnswer().gpu, { tempC: t }) });
  const before = async page => {
    await countStatsFetches(page);
    await routeStats(page, ans);
    // The page starts on a stopped clock: its ticks come only when the test moves it.
    await page.clock.pauseAt(T0 + 10_000);
  };
  await withPage(browser, { clock: T0, before }, async ({ page }) => {
    await textIs(page, gaugeText('gTemp'), '52');
    await page.evaluate(() => {
      window.__thermal = [];
      const shown = window.toast;
      window.toast = m => { if (String(m).startsWith('GPU at ')) window.__thermal.push([Date.now(), m]); shown(m); };
    });
    // Each step jumps the clock, which fires the 500 ms tick once, then waits for that answer.
    // Every tick fired so far must have its answer before the body changes, or it could bring the
    // new body at the earlier time.
    const step = async (ms, t) => {
      await statsIdle(page);
      ans.body = hot(t);
      await page.clock.fastForward(ms);
      await textIs(page, gaugeText('gTemp'), String(t));
      return page.evaluate(() => window.__thermal.map(([at]) => at));
    };
    assert.deepEqual(await step(500, 90), [T0 + 10_500]);
    assert.equal(await page.locator('#toast').textContent(),
      'GPU at 90°C — check airflow / fan curve. Sustained 85°C+ thermally throttles your frames.');
    assert.deepEqual(await step(30_000, 91), [T0 + 10_500]);
    assert.deepEqual(await step(30_000, 92), [T0 + 10_500], 'exactly 60 s later is not more than a minute');
    assert.deepEqual(await step(500, 93), [T0 + 10_500, T0 + 71_000]);
    assert.deepEqual(await step(500, 84), [T0 + 10_500, T0 + 71_000], 'below 85 °C never toasts');
  });
});

test('a tick rebuilds no static DOM and keeps 120 samples; script time per tick', async (t) => {
  const ans = { body: statsAnswer({ cpu: { totalPct: 30, cores: Array.from({ length: 16 }, (_, i) => i * 6) } }) };
  await withPage(browser, { before: page => routeStats(page, ans) }, async ({ page, context }) => {
    await textIs(page, gaugeText('gCpu'), '30');
    // 400 answers straight through the page's own apply step, timed with performance.now().
    const r = await page.evaluate(() => {
      const sample = i => ({
        time: '12:00:00',
        gpu: { present: true, name: 'NVIDIA GeForce RTX 4070', tempC: 50 + i % 30, loadPct: i % 100, vramUsedMB: 2000 + i, vramTotalMB: 12282,
          coreClkMHz: 2600 + i % 50, memClkMHz: 10501, powerW: 60 + i % 40, fanPct: 30 + i % 20, source: 'nvidia' },
        cpu: { totalPct: i % 97, cores: Array.from({ length: 16 }, (_, c) => (i * 7 + c * 13) % 101) },
        ram: { usedMB: 8000 + i * 3, totalMB: 16384 },
        extra: { cpuClockMHz: 4000 + i % 200, cpuPerfPct: 110, diskReadMBs: (i % 10) / 4, diskWriteMBs: 0.1, netDownMbps: 3.2, netUpMbps: 0.4, procs: 250 + i % 5 },
      });
      const mo = new MutationObserver(() => {});
      mo.observe(document.getElementById('panels'), { childList: true, subtree: true });
      const N = 400, t0 = performance.now();
      for (let i = 0; i < N; i++) applyStats(sample(i));
      const perTick = (performance.now() - t0) / N;
      const added = mo.takeRecords().flatMap(m => [...m.addedNodes]).filter(n => n.nodeType === 1).length;
      mo.disconnect();
      return { perTick, added, hist: Object.fromEntries(Object.entries(hist).map(([k, v]) => [k, v.length])), cores: coresBuilt };
    });
    assert.equal(r.added, 0, 'no element is created while the core count stays the same');
    assert.deepEqual(r.hist, { gpuLoad: 120, gpuTemp: 120, cpu: 120, ram: 120 });
    assert.equal(r.cores, 16);

    // The same over real ticks, request and answer included, from the browser's own counters.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map(m => [m.name, m.value]));
    const m0 = await metric(), c0 = ans.count;
    await until(() => ans.count >= c0 + 20, '20 real ticks', 60000);
    const m1 = await metric(), ticks = ans.count - c0;
    const real = {
      scriptMsPerTick: (m1.ScriptDuration - m0.ScriptDuration) * 1000 / ticks,
      taskMsPerTick: (m1.TaskDuration - m0.TaskDuration) * 1000 / ticks,
      layoutsPerTick: (m1.LayoutCount - m0.LayoutCount) / ticks,
    };
    const report = { applyStatsMsPerTick: r.perTick, overRealTicks: real, ticks, cores: 16 };
    writeFileSync(outFile('tick-timing.json'), JSON.stringify(report, null, 2) + '\n');
    t.diagnostic(`script time per tick: ${r.perTick.toFixed(3)} ms in applyStats; ${real.scriptMsPerTick.toFixed(3)} ms script, ` +
      `${real.taskMsPerTick.toFixed(3)} ms total main-thread work per real tick`);
  });
});

test('background apps: list shapes, markup in names, and Close', async () => {
  const answers = [];
  const kills = [];
  let killAnswer = { message: 'Closed <i>OBrien.exe</i>.' };
  await withPage(browser, {
    before: async page => {
      await page.route('**/api/top', r => {
        const a = answers.shift();
        return r.fulfill({ contentType: 'application/json', body: typeof a === 'string' ? a : JSON.stringify(a) });
      });
      await page.route('**/api/kill*', r => {
        kills.push(new URL(r.request().url()).searchParams.get('name'));
        return killAnswer ? r.fulfill({ contentType: 'application/json', body: JSON.stringify(killAnswer) }) : r.abort();
      });
    },
  }, async ({ page, errors }) => {
    const list = () => page.locator('#topList').textContent();
    const scan = async (answer, want) => {
      answers.push(answer);
      await page.click('#btnScan');
      await until(async () => (await list()) === want, want);
    };
    await scan(null, 'nothing notable to report.');
    await scan(false, 'nothing notable to report.');
    await scan([], 'nothing notable to report.');
    await scan('<!DOCTYPE html><title>TRAXELON Dashboard</title>', 'scan unavailable.');
    await scan({ name: 'Discord.exe', mb: 310 }, 'Discord.exe310 MBClose');
    await scan([{ name: '<b onmouseover="window.__xss=1">chrome</b>.exe', mb: 812 }, { name: "O'Brien.exe", mb: 120 }],
      '<b onmouseover="window.__xss=1">chrome</b>.exe812 MBCloseO\'Brien.exe120 MBClose');
    assert.equal(await page.locator('#topList b').count(), 0);

    // Close: the confirmation, then the kill without the single quote, its message, and a new scan.
    const dialogs = [];
    page.on('dialog', d => { dialogs.push(d.message()); return dialogs.length === 1 ? d.dismiss() : d.accept(); });
    await page.locator('#topList button').nth(1).click();
    await until(() => dialogs.length === 1, 'first confirmation');
    answers.push([]);
    await page.locator('#topList button').nth(1).click();
    await until(async () => (await list()) === 'nothing notable to report.', 'scan after closing');
    assert.deepEqual(dialogs, ['Close OBrien.exe? Save anything open in it first.', 'Close OBrien.exe? Save anything open in it first.']);
    assert.deepEqual(kills, ['OBrien.exe'], 'a dismissed confirmation sends nothing');
    assert.equal(await page.locator('#toast').textContent(), 'Closed <i>OBrien.exe</i>.');

    // A failed close request: its toast, and no new scan.
    killAnswer = null;
    await scan({ name: 'Steam.exe', mb: 200 }, 'Steam.exe200 MBClose');
    await page.locator('#topList button').first().click();
    await until(async () => (await page.locator('#toast').textContent()) === "Couldn't close it.", 'close failure toast');
    assert.equal(await list(), 'Steam.exe200 MBClose');
    assert.deepEqual(errors, []);
    assert.equal(await page.evaluate('window.__xss'), undefined);
  });
});

test('a hidden page polls nothing but the 30 s keep-alive', async () => {
  const T0 = Date.parse('2025-03-01T12:00:00Z');
  const ans = { body: statsAnswer() };
  const before = pausedWithVisibility(ans, T0 + 5_000);
  await withPage(browser, { clock: T0, before }, async ({ page }) => {
    await textIs(page, gaugeText('gTemp'), '52');
    // The page counts its own stats fetches, made synchronously by the timers runFor fires.
    const polled = async ms => {
      const start = await statsFetches(page);
      await page.clock.runFor(ms);
      return (await statsFetches(page)) - start;
    };
    const visible = await polled(5_000);
    assert.ok(visible >= 9 && visible <= 11, `about two polls a second while visible, got ${visible}`);
    await page.evaluate(() => { window.__hidden = true; });
    const keepAlive = await polled(29_000);
    assert.equal(keepAlive, 1, 'only the keep-alive asks while hidden (once in the 30 s period)');
    await page.evaluate(() => { window.__hidden = false; });
    assert.ok(await polled(1_000) >= 2, 'polling resumes once visible');
  });
});
