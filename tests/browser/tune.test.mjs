// Tune group: refresh-rate buttons, the Graphics Tuner and its saved settings, the RTX combos and
// the two advice lists.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, shoot, textIs, textOf, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('refresh buttons mark the current rate only when it is listed, set a rate and fall back on odd answers', async () => {
  const infos = [{ current: 75, max: 144, list: [60, 120, 144] }, { current: 120, max: 144, list: [60, 120, 144] },
    { current: 60, max: 60, list: null }, 'not json', { current: 0, max: 0 }];
  let refresh;
  await withPage(browser, {
    before: async page => {
      refresh = await answer(page, '/api/refresh', r => r.method === 'POST' ? (r.body.hz === 144 ? ABORT : { message: `Display refresh set to ${r.body.hz} Hz.` }) : infos.shift());
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    await until(async () => (await page.locator('#refreshBox .btn').count()) === 3, 'three rates');
    const buttons = () => page.$$eval('#refreshBox .btn', bs => bs.map(b => [b.textContent, b.classList.contains('tn-on')]));
    assert.equal(await textOf(page, '#refreshBox > div'), 'Current: 75 Hz · Max available: 144 Hz');
    assert.deepEqual(await buttons(), [['60 Hz', false], ['120 Hz', false], ['144 Hz · max', false]]);
    await page.click('#refreshBox >> text="120 Hz"');
    await toastIs(page, 'Display refresh set to 120 Hz.');
    await until(async () => (await buttons())[1][1], 'the new rate marked');
    assert.deepEqual(await buttons(), [['60 Hz', false], ['120 Hz', true], ['144 Hz · max', false]]);
    await page.click('#refreshBox >> text="144 Hz · max"');
    await toastIs(page, "Couldn't set refresh rate.");
    assert.deepEqual(refresh.filter(r => r.method === 'POST').map(r => r.body), [{ hz: 120 }, { hz: 144 }]);
    for (const shown of ['No display modes reported.', 'Display info unavailable.', 'No display modes reported.']) {
      await page.evaluate(() => loadRefresh());
      await textIs(page, '#refreshBox', shown);
    }
    assert.deepEqual(errors, []);
  });
});

const CAPS_3060 = { rtx: true, frameGen: false, pathTrace: false, gen: 3 };

test('the Graphics Tuner loads saved settings, asks for a plan on every change and greys out Frame Generation', async () => {
  const saved = { exists: true, config: { preset: 4, dlss: 'performance', frameGen: true, reflex: 'on', rt: true, pt: false, targetFps: 90 } };
  const saves = [{ saved: true }, { saved: false }, 'nope'];
  let plans, configs;
  await withPage(browser, {
    before: async page => {
      plans = await answer(page, '/api/gfxplan', r => ({
        plan: [{ name: 'DLSS upscaling', value: `Set DLSS = ${r.body.dlss} — NVIDIA App > DLSS Override > Recommended.`, done: false }],
        notes: r.body.frameGen ? ['Frame Generation needs an RTX 40/50 GPU — unavailable on your card, so it\'s left out of the plan.', '<b>bold</b>'] : [],
        caps: CAPS_3060,
      }));
      configs = await answer(page, '/api/gfxconfig', r => r.method === 'POST' ? saves.shift() : saved);
      await answer(page, '/api/latencytips', [{ name: 'NVIDIA Reflex (in-game)', value: 'On + Boost - the single biggest input-lag cut', done: false }]);
      await answer(page, '/api/dlssreflex', [{ name: 'Heads up', value: 'DLSS & Reflex are NVIDIA-only - on your GPU use FSR/XeSS upscaling + the Anti-Lag / low-latency equivalent.', done: false }]);
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    const fg = () => page.$eval('#gfxFG', e => [e.checked, e.disabled]);
    await until(async () => (await fg())[1], 'Frame Generation disabled');
    // The saved choice went out once with Frame Generation on; the answer turned it off.
    assert.deepEqual(plans[0].body, { preset: 4, dlss: 'performance', frameGen: true, reflex: 'on', rt: true, pt: false, targetFps: 90 });
    assert.deepEqual(await fg(), [false, true]);
    assert.deepEqual(await page.evaluate(() => [gfxPresetName.textContent, gfxFpsName.textContent, gfxFGNote.textContent, gfxPTNote.textContent]),
      ['Max FPS', '90 FPS', '(needs RTX 40/50)', '(very heavy on your tier)']);
    assert.deepEqual(await page.locator('#gfxNotes .warnline').allTextContents(),
      ['⚠ Frame Generation needs an RTX 40/50 GPU — unavailable on your card, so it\'s left out of the plan.', '⚠ <b>bold</b>']);
    assert.equal(await textOf(page, '#gfxPlan'), 'DLSS upscaling\nSet DLSS = performance — NVIDIA App > DLSS Override > Recommended.');

    // A slider step and a selection each ask again at once.
    await page.$eval('#gfxPreset', e => { e.value = '1'; e.dispatchEvent(new Event('input')); });
    await page.selectOption('#gfxDlss', 'ultraperf');
    await until(() => plans.length === 3, 'two more plans');
    assert.deepEqual(plans.slice(1).map(p => [p.body.preset, p.body.dlss, p.body.frameGen]), [[1, 'performance', false], [1, 'ultraperf', false]]);
    assert.equal(await page.locator('#gfxPresetName').textContent(), 'Quality');
    await until(async () => (await page.locator('#gfxNotes').innerHTML()) === '', 'the last plan drawn');

    for (const shown of ['Graphics config saved. It will reload next launch.', 'Could not save config.', 'Could not save config.']) {
      await page.click('text=Save config');
      await toastIs(page, shown);
    }
    assert.deepEqual(configs.filter(c => c.method === 'POST')[0].body, { preset: 1, dlss: 'ultraperf', frameGen: false, reflex: 'on', rt: true, pt: false, targetFps: 90 });
    assert.equal(await textOf(page, '#latencyList'), 'NVIDIA Reflex (in-game)\nOn + Boost - the single biggest input-lag cut');
    assert.equal(await page.locator('#dlssList .nv-v').textContent(),
      'DLSS & Reflex are NVIDIA-only - on your GPU use FSR/XeSS upscaling + the Anti-Lag / low-latency equivalent.');
    assert.deepEqual(errors, []);
    await shoot(page, 'tune');
  });
});

test('RTX combos fill the tuner, show their steps and tools; the caption names the card', async () => {
  const combo = { preset: 3, dlss: 'quality', frameGen: false, reflex: '', rt: true, pt: true, targetFps: 0 };
  const guides = r => r.query.f === 'raytrace'
    ? { ok: true, feature: 'raytrace', rtx: true, gen: 3, card: 'NVIDIA GeForce RTX 3060', supported: false, launch: 'nvapp', combo,
      steps: [{ name: 'Ray Tracing', value: 'Medium — "Path Tracing" is <too> heavy', done: false }] }
    : r.query.f === 'framegen' ? { ok: false, message: 'unknown <feature>' }
      : r.query.f === 'upscale' ? { ok: true, feature: 'upscale', rtx: true, gen: 3, card: 'NVIDIA GeForce RTX 3060', combo: {}, steps: [] } : 'oops';
  let plans, rtx;
  await withPage(browser, {
    before: async page => {
      plans = await answer(page, '/api/gfxplan', { plan: [], notes: null, caps: CAPS_3060 });
      await answer(page, '/api/gfxconfig', 'not json');
      rtx = await answer(page, '/api/rtxfeature', guides);
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    await textIs(page, '#rtxCaption', 'NVIDIA GeForce RTX 3060 · RTX 30-series');
    assert.equal(await page.locator('#rtxFG').textContent(), '🎞 Frame Generation (FSR 3)');
    // A failed saved-settings read still gives the first plan, from the start values.
    await until(() => plans.length === 1, 'the first plan');
    assert.deepEqual(plans[0].body, { preset: 2, dlss: 'balanced', frameGen: false, reflex: 'boost', rt: false, pt: false, targetFps: 120 });

    await page.click('text=💡 Ray + Path Tracing');
    await toastIs(page, 'Applied the Ray + Path Tracing combo — see the steps + Graphics Tuner below.');
    await until(() => plans.length === 2, 'the plan of the combo');
    // An empty Reflex and a zero target leave those controls as they were.
    assert.deepEqual(plans[1].body, { preset: 3, dlss: 'quality', frameGen: false, reflex: 'boost', rt: true, pt: true, targetFps: 120 });
    assert.equal(await textOf(page, '#rtxOut .nv'), 'Ray Tracing\nMedium — "Path Tracing" is <too> heavy');
    assert.deepEqual(await page.locator('#rtxOut .btn').allTextContents(), ['Open NVIDIA App', 'DLSS Swapper', 'Apply system side']);

    await page.click('#rtxFG');
    await textIs(page, '#rtxOut', 'unknown <feature>');
    await page.route('**/api/rtxfeature*', r => r.abort());
    await page.click('text=⬆ Upscaling (DLSS / FSR)');
    await textIs(page, '#rtxOut', 'Failed.');
    assert.deepEqual(rtx.map(r => r.query.f), ['upscale', 'raytrace', 'framegen']);
    assert.deepEqual(errors, []);
  });
});

test('an RTX 40-series card keeps the plain Frame Generation label', async () => {
  await withPage(browser, {
    before: async page => {
      await answer(page, '/api/rtxfeature', { ok: true, feature: 'upscale', rtx: true, gen: 4, card: 'NVIDIA GeForce RTX 4070', combo: {}, steps: [] });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    await textIs(page, '#rtxCaption', 'NVIDIA GeForce RTX 4070 · RTX 40-series');
    assert.equal(await page.locator('#rtxFG').textContent(), '🎞 Frame Generation');
    assert.deepEqual(errors, []);
  });
});

const inventory = gpu => ({ powershell: [{ match: "Write-Output '---'", stdout: `AMD Ryzen 5 5600X\r\n---\r\n${gpu}\r\n---\r\nMicrosoft Windows 11 Pro\r\n` }] });

test('on the server: a saved choice with Frame Generation on an RTX 3060 from the inventory loads, then the plan greys it out', async () => {
  const choice = { preset: 0, dlss: 'quality', frameGen: true, reflex: 'boost', rt: false, pt: true, targetFps: 100 };
  let plans;
  await withPage(browser, {
    fakes: inventory('NVIDIA GeForce RTX 3060'),
    before: async (page, prog) => {
      const r = await fetch(prog.url + '/api/gfxconfig', { method: 'POST', headers: { 'X-TX-Token': prog.token, 'Content-Type': 'application/json' },
        body: JSON.stringify(choice) });
      assert.deepEqual(await r.json(), { saved: true });
      page.on('request', req => { if (req.url().endsWith('/api/gfxplan')) plans.push(req.postDataJSON()); });
      plans = [];
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    await until(async () => (await page.$eval('#gfxFG', e => e.disabled)), 'Frame Generation disabled');
    assert.deepEqual(plans[0], choice);
    assert.deepEqual(await page.evaluate(() => [gfxFG.checked, gfxPresetName.textContent, gfxFpsName.textContent, gfxFGNote.textContent, gfxPTNote.textContent]),
      [false, 'Max Quality', '100 FPS', '(needs RTX 40/50)', '(very heavy on your tier)']);
    assert.deepEqual(await page.locator('#gfxNotes .warnline').allTextContents(), [
      '⚠ Frame Generation needs an RTX 40/50 GPU — unavailable on your card, so it\'s left out of the plan.',
      '⚠ Path Tracing is too heavy for your tier — left out. Use standard Ray Tracing or off.',
    ]);
    assert.equal(await page.locator('#gfxPlan .nv-v').first().textContent(),
      "Set DLSS = Quality in the game's graphics menu, then force the newest model: NVIDIA App > DLSS Override > Recommended.");
    await textIs(page, '#rtxCaption', 'NVIDIA GeForce RTX 3060 · RTX 30-series');
    assert.equal(await page.locator('#rtxFG').textContent(), '🎞 Frame Generation (FSR 3)');
    assert.deepEqual(errors, []);
  });
});

test('Apply system side flips only the mode switches that are off, through their own writes', async () => {
  let perf, lat;
  await withPage(browser, {
    before: async page => {
      perf = await answer(page, '/api/perfmode', r => r.method === 'POST' ? { on: true, message: 'Performance on.' } : { on: true });
      lat = await answer(page, '/api/latency', r => r.method === 'POST' ? { on: true, message: 'Latency Mode on.' } : { on: false });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('tune'));
    await until(async () => (await page.$eval('#perfToggle', e => e.checked)) && lat.length > 0, 'the switch reads');
    await page.click('#pGfx >> text=Apply system side');
    await toastIs(page, 'Latency Mode on.');
    assert.deepEqual(await page.evaluate(() => [perfToggle.checked, latToggle.checked]), [true, true]);
    assert.deepEqual(perf.filter(r => r.method === 'POST'), []);
    assert.deepEqual(lat.filter(r => r.method === 'POST').map(r => r.body), [{ on: true }]);
    assert.deepEqual(errors, []);
  });
});
