// The frame counter on the pages: the overlay's FPS row and its note for each state, from the real
// Linux program ("unavailable") and from answers the test writes ("live", "waiting"); the Live
// group's FPS figure beside the GPU gauges only while the counter is live.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, routeStats, until, withPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const NEEDS_WINDOWS = 'Frame counting needs Windows; captures copied into the folder can still be read.';
const ADMIN = 'Frame counting needs administrator rights (error 5 from OpenTraceW): restart TRAXELON as administrator.';
const SMALL = { width: 318, height: 268 };

const frames = (p = {}) => Object.assign({ state: 'live', reason: '', app: 'game.exe', pid: 4242, fps: 143.6, low1: 98.4,
  frameMs: 6.96, recording: null }, p);
const row = page => page.evaluate(() => [document.getElementById('fps').textContent, document.getElementById('fpsNote').textContent]);

test('overlay FPS row on Linux: "— / —" and the reason', async () => {
  await withPage(browser, { path: '/overlay', viewport: SMALL }, async ({ page, errors }) => {
    await until(async () => (await row(page))[1] === NEEDS_WINDOWS, 'the reason under the row');
    assert.deepEqual(await row(page), ['— / —', NEEDS_WINDOWS]);
    assert.equal(await page.locator('#fpsNote').getAttribute('title'), NEEDS_WINDOWS);
    assert.equal(await page.getByText('not yet wired').count(), 0);
    assert.deepEqual(errors, []);
  });
});

test('overlay FPS row for each state', async () => {
  const ans = { body: frames() };
  await withPage(browser, { path: '/overlay', viewport: SMALL, before: page => routeStats(page, ans, '**/api/frames') },
    async ({ page, errors }) => {
      const cases = [
        [frames(), ['144 / 98', 'game.exe']],
        [frames({ fps: 59.5, low1: 30.49, app: 'Doom Eternal.exe' }), ['60 / 30', 'Doom Eternal.exe']],
        [frames({ state: 'waiting', fps: 0, low1: 0 }), ['— / —', 'waiting for frames from game.exe']],
        [frames({ state: 'waiting', app: '', pid: 0, fps: 0, low1: 0 }), ['— / —', 'waiting for a game']],
        [frames({ state: 'unavailable', reason: ADMIN, app: '', fps: 0, low1: 0 }), ['— / —', ADMIN]],
        [frames({ fps: 240, low1: 180.2 }), ['240 / 180', 'game.exe']],
      ];
      for (const [body, want] of cases) {
        ans.body = body;
        await until(async () => JSON.stringify(await row(page)) === JSON.stringify(want), JSON.stringify(want));
      }
      // A broken answer leaves the row as it was.
      ans.body = 'not json';
      const seen = ans.count;
      await until(() => ans.count > seen + 1, 'two more frame requests');
      assert.deepEqual(await row(page), ['240 / 180', 'game.exe']);
      assert.deepEqual(errors, []);
    });
});

test('Live group: FPS beside the GPU gauges only while live, asked without starting the counter', async () => {
  const ans = { body: frames({ state: 'unavailable', reason: NEEDS_WINDOWS, app: '', fps: 0, low1: 0 }) };
  const asked = [];
  await withPage(browser, {
    before: async page => {
      page.on('request', r => { if (r.url().includes('/api/frames')) asked.push(new URL(r.url()).search); });
      await routeStats(page, ans, '**/api/frames*');
    },
  }, async ({ page, errors }) => {
    const fig = page.locator('#liveFps');
    await until(() => ans.count > 0, 'a frames request');
    assert.equal(await fig.isHidden(), true);
    ans.body = frames();
    await until(() => fig.isVisible(), 'the FPS figure');
    assert.equal(await page.locator('#liveFpsV').textContent(), '144');
    assert.equal(await page.locator('#liveFpsApp').textContent(), 'game.exe');
    ans.body = frames({ state: 'waiting', fps: 0, low1: 0 });
    await until(() => fig.isHidden(), 'the figure hidden while waiting');
    assert.ok(asked.length > 0 && asked.every(q => q === '?peek=1'), JSON.stringify(asked));
    assert.deepEqual(errors, []);
  });
});
