// The frame counter on the pages: the overlay's FPS row and its note for each state, from the real
// Linux program ("unavailable") and from answers the test writes ("live", "waiting"); the Live
// group's FPS figure beside the GPU gauges only while the counter is live.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, routeStats, statsAnswer, until, withPage } from './harness.mjs';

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
      await routeStats(page, { body: statsAnswer() });  // a GPU with its gauges, which the figure sits beside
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

test('FRAME TIMES live line, recording buttons with their countdown, and the table refreshed after', async () => {
  const ans = { body: frames() };
  const posted = [];
  let captureLists = 0;
  await withPage(browser, {
    before: async page => {
      await routeStats(page, ans, '**/api/frames');
      await page.route('**/api/frames/record', route => {
        posted.push(['record', route.request().postDataJSON()]);
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ message: 'Recording game-20260501-210703.csv for 30 s.', ok: true }) });
      });
      await page.route('**/api/frames/stop', route => {
        posted.push(['stop']);
        ans.body = frames();   // the recording ends with the stop's answer, not while the button is being clicked
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ message: 'Recording saved as game-20260501-210703.csv (1800 frames).', ok: true }) });
      });
      page.on('request', r => { if (new URL(r.url()).pathname === '/api/captures') captureLists++; });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('fps'));
    const line = () => page.locator('#ftLiveLine').textContent();
    const recButtons = () => page.$$eval('#ftLive .ft-rec', bs => bs.map(b => [b.textContent, b.disabled]));
    await until(async () => (await line()) === 'game.exe · 144 FPS · 1% low 98 FPS · 7.0 ms', 'the live line');
    assert.deepEqual(await recButtons(), [['Record 30 s', false], ['Record 60 s', false], ['Record 120 s', false]]);
    assert.equal(await page.locator('#ftLiveStop').isVisible(), false);

    await page.click('text=Record 30 s');
    await until(() => posted.length === 1, 'the record request');
    assert.deepEqual(posted[0], ['record', { seconds: 30 }]);
    ans.body = frames({ recording: { file: 'game-20260501-210703.csv', secondsLeft: 29 } });
    await until(async () => (await page.locator('#ftLiveCount').textContent()) === 'Recording game-20260501-210703.csv · 29 s left', 'the countdown');
    assert.ok((await recButtons()).every(b => b[1]), 'no second recording while one runs');
    assert.equal(await page.locator('#ftLiveStop').isVisible(), true);

    // The recording ends by itself: the table is read again at once.
    const lists = captureLists;
    ans.body = frames();
    await until(() => captureLists > lists, 'the captures table read again');
    assert.equal(await page.locator('#ftLiveCount').textContent(), '');

    ans.body = frames({ recording: { file: 'game-20260501-210703.csv', secondsLeft: 12 } });
    await until(() => page.locator('#ftLiveStop').isVisible(), 'the stop button');
    await page.click('#ftLiveStop');
    await until(() => posted.length === 2, 'the stop request');

    ans.body = frames({ state: 'waiting', fps: 0, low1: 0, frameMs: 0 });
    await until(async () => (await line()) === 'Waiting for frames from game.exe…', 'waiting');
    assert.ok((await recButtons()).every(b => b[1]), 'nothing to record while waiting');

    ans.body = frames({ state: 'unavailable', reason: ADMIN, app: '', pid: 0, fps: 0, low1: 0, frameMs: 0 });
    await until(async () => (await line()) === ADMIN, 'the reason');
    assert.equal(await page.locator('#ftLiveAdmin').isVisible(), true);
    ans.body = frames({ state: 'unavailable', reason: NEEDS_WINDOWS, app: '', pid: 0, fps: 0, low1: 0, frameMs: 0 });
    await until(async () => (await line()) === NEEDS_WINDOWS, 'the Linux reason');
    assert.equal(await page.locator('#ftLiveAdmin').isVisible(), false);

    // Another group shown: the panel stops asking.
    await page.evaluate(() => setGroup('live'));
    const asked = ans.count;
    await page.waitForTimeout(2500);
    assert.ok(ans.count <= asked + 1, `asked ${ans.count - asked} more times with the group hidden`);
    assert.deepEqual(errors, []);
  });
});
