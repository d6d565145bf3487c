// How long the dashboard's first requests take all together, against the slowest of them asked
// alone (the baseline, measured in the same run on the same program).
//
//   cmake --preset linux && cmake --build build/linux -j2
//   node bench/page_start_bench.mjs [--runs 5]
//
// Each run starts the Linux build afresh (tests/fakes on PATH, no rules, so every outside program
// answers at once with a failure), opens the dashboard in headless Chromium and records every
// /api/ request the page makes in its first 4 s, except the repeating stats ones (the tick and the keep-alive).
// *All in* is the time from the first of them going out to the last answer arriving, set beside
// the longest single request of the same page (nothing waited on anything if they are equal). Then the
// same requests are sent again one at a time from outside (the page still open, as leaving it
// ends the program), each timed alone; the *slowest alone*
// is the baseline. Last, the same requests go out all at once from outside (*together*): the
// server's side alone, without the browser's own start-up work on the same cores. If requests
// waited on each other, in the page or in the server, these would approach the sum.
import { launchBrowser, openPage, startProgram } from '../tests/browser/harness.mjs';

const argRuns = process.argv.indexOf('--runs');
const RUNS = argRuns > 0 ? Number(process.argv[argRuns + 1]) : 5;
const REPEATING = new Set(['/api/stats']);   // the tick and the keep-alive

async function measure(browser) {
  const prog = await startProgram();
  try {
    const rows = [];
    const { context, page } = await openPage(browser, prog, '/', {
      before: p => p.on('requestfinished', r => {
        const u = new URL(r.url());
        if (!u.pathname.startsWith('/api/') || REPEATING.has(u.pathname)) return;
        const t = r.timing();
        rows.push({ path: u.pathname + u.search, method: r.method(), body: r.postData(), start: t.startTime, end: t.startTime + t.responseEnd });
      }),
    });
    await page.waitForTimeout(4000);
    const allIn = Math.max(...rows.map(r => r.end)) - Math.min(...rows.map(r => r.start));
    const inPage = rows.reduce((a, r) => (r.end - r.start > a.ms ? { ms: r.end - r.start, path: r.path } : a), { ms: 0 });
    const send = async r => {
      const t0 = performance.now();
      const res = await fetch(prog.url + r.path, {
        method: r.method, body: r.body ?? undefined,
        headers: { 'X-TX-Token': prog.token, 'Content-Type': 'application/json' },
      });
      await res.arrayBuffer();
      return performance.now() - t0;
    };
    let slowest = { ms: 0 };
    for (const r of rows) {
      const ms = await send(r);
      if (ms > slowest.ms) slowest = { ms, path: r.path };
    }
    const t0 = performance.now();
    await Promise.all(rows.map(send));
    const together = performance.now() - t0;
    await context.close();   // leaving the page ends the program, so only now
    return { requests: rows.length, allIn, inPage, slowest, together };
  } finally {
    await prog.stop();
  }
}

const browser = await launchBrowser();
try {
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await measure(browser);
    runs.push(r);
    console.log(`run ${i + 1}: ${r.requests} requests, page all in ${r.allIn.toFixed(0)} ms (slowest there ${r.inPage.path} ${r.inPage.ms.toFixed(0)} ms), ` +
      `together from outside ${r.together.toFixed(0)} ms, slowest alone ${r.slowest.path} ${r.slowest.ms.toFixed(0)} ms`);
  }
  const median = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const a = median(runs.map(r => r.allIn)), p = median(runs.map(r => r.inPage.ms)), t = median(runs.map(r => r.together)), s = median(runs.map(r => r.slowest.ms));
  console.log(`median: page all in ${a.toFixed(0)} ms = ${(a / p).toFixed(2)}x its slowest request (${p.toFixed(0)} ms) and ${(a / s).toFixed(2)}x the slowest alone (${s.toFixed(0)} ms); ` +
    `together from outside ${t.toFixed(0)} ms = ${(t / s).toFixed(2)}x the slowest alone`);
  console.log('goal: all in within the time of the slowest endpoint');
} finally {
  await browser.close();
}
