// Script time of the dashboard's 500 ms stats tick with every group on the page, against the same
// page with only the Live group's panels left (the baseline, measured in the same run).
//
//   cmake --preset linux && cmake --build build/linux -j2
//   node bench/page_tick_bench.mjs [--seconds 20]
//
// Each set-up runs the real Linux build in headless Chromium with /api/stats answered by a fixed
// snapshot (so the server's timing stays out of it), waits until the start-up loads have settled,
// then reads Chromium's ScriptDuration before and after the given number of seconds of ticks and
// divides by the ticks the page made. ScriptDuration covers every script the page runs in that
// window: the tick itself and anything else that would run beside it.
import { launchBrowser, openPage, routeStats, startProgram, statsAnswer } from '../tests/browser/harness.mjs';

const argSeconds = process.argv.indexOf('--seconds');
const SECONDS = argSeconds > 0 ? Number(process.argv[argSeconds + 1]) : 20;

async function measure(browser, liveOnly) {
  const prog = await startProgram();
  const ans = { body: statsAnswer({ cpu: { totalPct: 25, cores: Array.from({ length: 16 }, (_, i) => i * 6) } }) };
  try {
    const { context, page } = await openPage(browser, prog, '/', { before: p => routeStats(p, ans) });
    await page.waitForTimeout(3000);
    if (liveOnly) await page.evaluate(() => document.querySelectorAll('#panels > .panel:not([data-group="live"])').forEach(p => p.remove()));
    await page.evaluate(() => setGroup('live'));
    await page.waitForTimeout(1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find(m => m.name === 'ScriptDuration').value;
    const s0 = await script(), n0 = ans.count;
    await page.waitForTimeout(SECONDS * 1000);
    const s1 = await script(), n1 = ans.count;
    await context.close();
    return { ticks: n1 - n0, msPerTick: (s1 - s0) * 1000 / (n1 - n0) };
  } finally {
    await prog.stop();
  }
}

const browser = await launchBrowser();
try {
  // Alternate the two set-ups so drift on the shared machine falls on both alike.
  const full = [], base = [];
  for (let i = 0; i < 2; i++) {
    full.push(await measure(browser, false));
    base.push(await measure(browser, true));
  }
  const avg = rs => rs.reduce((a, r) => a + r.msPerTick, 0) / rs.length;
  const f = avg(full), b = avg(base);
  console.log(`every group:  ${f.toFixed(3)} ms of script per tick (${full.map(r => r.ticks).join(' + ')} ticks)`);
  console.log(`Live only:    ${b.toFixed(3)} ms of script per tick (${base.map(r => r.ticks).join(' + ')} ticks)`);
  console.log(`ratio:        ${(f / b).toFixed(2)}x   goal: every group under 2 ms per tick`);
} finally {
  await browser.close();
}
