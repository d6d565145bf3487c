// The overlay page: its rows from the real program and from answers the test writes, the warning
// colour, that every row fits the app window, the refresh on the page clock, and that closing it
// leaves the program running.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, outFile, pausedWithVisibility, routeStats, statsAnswer, statsFetches, statsIdle, until, withPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const ROWS = ['gTemp', 'gLoad', 'gVram', 'gClk', 'gPow', 'cLoad', 'ram'];
const WARN = 'rgb(255, 46, 136)', TEXT = 'rgb(214, 247, 255)';
const NV_LINE = 'NVIDIA GeForce RTX 4070, 52, 37, 2310, 12282, 2610, 10501, 63.47, 30';
// A 320x300 app window less its title bar.
const SMALL = { width: 318, height: 268 };

const rows = page => page.evaluate(ids => Object.fromEntries(ids.map(id => [id, document.getElementById(id).textContent])), ROWS);
const tempColor = page => page.locator('#gTemp').evaluate(e => getComputedStyle(e).color);
// Rows and the note not wholly inside the viewport and the panel's border, or wider than their line.
const outside = page => page.evaluate(() => {
  const hud = document.querySelector('.hud').getBoundingClientRect();
  const lo = { left: hud.left + 1, top: hud.top + 1, right: Math.min(hud.right, innerWidth) - 1, bottom: Math.min(hud.bottom, innerHeight) - 1 };
  return [...document.querySelectorAll('.row, .note')].filter(e => {
    const r = e.getBoundingClientRect();
    return r.left < lo.left || r.top < lo.top || r.right > lo.right || r.bottom > lo.bottom || e.scrollWidth > e.clientWidth;
  }).map(e => e.textContent);
});

test('overlay rows from the running program, with the token, and closing it does not quit', async () => {
  const fakes = { 'nvidia-smi': [{ match: '-lms', lines: [NV_LINE] }, { stdout: NV_LINE + '\n' }] };
  const sent = [];
  await withPage(browser, {
    path: '/overlay', fakes, viewport: SMALL,
    before: async page => page.on('request', r => sent.push([new URL(r.url()).pathname, r.headers()['x-tx-token']])),
  }, async ({ prog, page, context, errors }) => {
    assert.equal(await page.title(), 'TRAXELON-OVERLAY');
    await until(async () => (await rows(page)).gTemp === '52 °C', 'GPU rows');
    await until(async () => (await rows(page)).ram !== '—', 'RAM row');
    const r = await rows(page);
    assert.deepEqual([r.gTemp, r.gLoad, r.gVram, r.gClk, r.gPow], ['52 °C', '37 %', '2.3 / 12.0 GB (19%)', '2610 / 10501 MHz', '63 W · 30 %']);
    assert.match(r.cLoad, /^\d+ %$/);
    assert.match(r.ram, /^\d+\.\d GB \(\d+%\)$/);
    assert.equal(await page.locator('#fps').textContent(), '— / —');
    assert.equal(await tempColor(page), TEXT);
    assert.deepEqual(await outside(page), [], 'every row fits the window');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(7, 10, 15)', 'the window is dark');
    const stats = sent.filter(s => s[0] === '/api/stats');
    assert.ok(stats.length >= 1);
    for (const s of stats) assert.equal(s[1], prog.token);
    await page.screenshot({ path: outFile('overlay.png') });

    // The ✕ closes the window; nothing asks the program to quit, and it keeps answering.
    await page.click('#close');
    await page.close();
    await context.close();
    assert.deepEqual(sent.filter(s => s[0] === '/api/quit'), []);
    // A quit would end the program 150 ms after its request; the GPU poll every 2 s outlasts that.
    const polls = prog.calls('nvidia-smi').length;
    await until(() => prog.calls('nvidia-smi').length > polls || prog.status, 'the next GPU poll');
    assert.equal(prog.status, null);
    const answer = await fetch(prog.url + '/api/stats', { headers: { 'X-TX-Token': prog.token } });
    assert.equal(answer.status, 200);
    assert.deepEqual(errors, []);
  });
});

test('overlay rules: sources, the 85 °C warning, VRAM total 0, no GPU and broken answers', async () => {
  const ans = { body: statsAnswer() };
  const gpu = (p = {}) => statsAnswer({ gpu: Object.assign(statsAnswer().gpu, p) });
  await withPage(browser, { path: '/overlay', viewport: SMALL, before: page => routeStats(page, ans) }, async ({ page, errors }) => {
    const cases = [
      [gpu({ tempC: 85, loadPct: 41 }), { gTemp: '85 °C', gLoad: '41 %' }, WARN],
      [gpu({ tempC: 84, loadPct: 42 }), { gTemp: '84 °C', gLoad: '42 %' }, TEXT],
      [gpu({ tempC: 90, loadPct: 43 }), { gTemp: '90 °C', gLoad: '43 %' }, WARN],
      // The counters give load and memory only; their zero temperature is not shown, nor warned about.
      [gpu({ source: 'counters', tempC: 90, loadPct: 23, vramUsedMB: 1536, vramTotalMB: 8192 }),
        { gTemp: '—', gLoad: '23 %', gVram: '1.5 / 8.0 GB (19%)', gClk: '—', gPow: '—' }, TEXT],
      [gpu({ loadPct: 44, vramUsedMB: 512, vramTotalMB: 0 }), { gLoad: '44 %', gVram: '0.5 / 0.0 GB (0%)', gClk: '2610 / 10501 MHz' }, TEXT],
      [statsAnswer({ gpu: { present: false, source: '' }, cpu: { totalPct: 12.6 }, ram: { usedMB: 4096, totalMB: 16384 } }),
        { gTemp: 'no GPU telemetry', gLoad: 'no GPU telemetry', gVram: 'no GPU telemetry', gClk: 'no GPU telemetry', gPow: 'no GPU telemetry', cLoad: '13 %', ram: '4.0 GB (25%)' }, TEXT],
      // Missing or malformed records leave their rows as they were.
      [{ gpu: null, cpu: { totalPct: '99' }, extra: {} },
        { gTemp: 'no GPU telemetry', cLoad: '13 %', ram: '4.0 GB (25%)' }, TEXT],
    ];
    for (const [body, want, color] of cases) {
      ans.body = body;
      const seen = ans.count;
      await until(() => ans.count >= seen + 2, 'two refreshes');
      // The answer is drawn after it is fetched: a busy page may still be on it.
      await until(async () => { const r = await rows(page); return Object.keys(want).every(k => r[k] === want[k]); }, JSON.stringify(want));
      const r = await rows(page);
      assert.deepEqual(Object.fromEntries(Object.keys(want).map(k => [k, r[k]])), want, JSON.stringify(body.gpu));
      assert.equal(await tempColor(page), color, JSON.stringify(body.gpu));
      assert.deepEqual(await outside(page), [], JSON.stringify(body.gpu));
    }
    for (const body of ['[]', 'null', '<!DOCTYPE html>']) {
      const before = await rows(page);
      ans.body = body;
      const seen = ans.count;
      await until(() => ans.count >= seen + 2, 'two refreshes');
      assert.deepEqual(await rows(page), before, body);
    }
    assert.deepEqual(errors, []);
  });
});

test('overlay refresh: once at load, then every second on the page clock, and nothing while hidden', async () => {
  const T0 = Date.parse('2025-03-01T12:00:00Z');
  const ans = { body: statsAnswer() };
  const before = pausedWithVisibility(ans, T0 + 5_000);
  await withPage(browser, { path: '/overlay', viewport: SMALL, clock: T0, before }, async ({ page, errors }) => {
    await until(async () => (await rows(page)).gTemp === '52 °C', 'the refresh at load');
    assert.equal(await statsFetches(page), 1, 'one refresh at load');
    const polled = async ms => {
      const start = await statsFetches(page);
      await page.clock.runFor(ms);
      return (await statsFetches(page)) - start;
    };
    assert.equal(await polled(999), 0, 'nothing before a second has passed');
    assert.equal(await polled(1), 1, 'the next refresh a second after the first');
    assert.equal(await polled(5_000), 5, 'one a second');

    // Hidden (a minimised window): no request, and the rows keep their values.
    await statsIdle(page);
    await page.evaluate(() => { window.__hidden = true; });
    ans.body = statsAnswer({ gpu: Object.assign(statsAnswer().gpu, { tempC: 61, loadPct: 99 }) });
    assert.equal(await polled(10_000), 0, 'a hidden page asks nothing');
    assert.deepEqual([(await rows(page)).gTemp, (await rows(page)).gLoad], ['52 °C', '37 %']);

    // Visible again: the next second refreshes the rows.
    await page.evaluate(() => { window.__hidden = false; });
    assert.equal(await polled(1_000), 1);
    await until(async () => (await rows(page)).gTemp === '61 °C', 'rows after the page shows again');
    assert.equal((await rows(page)).gLoad, '99 %');
    assert.deepEqual(errors, []);
  });
});
