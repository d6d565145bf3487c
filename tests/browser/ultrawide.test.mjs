// Ultrawide, Aim and Controller groups: the resolution picker, per-game advice, Special K and the fix
// lookup; latency arming and the mouse table; the DSX presets and lightbar switch.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import { launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, shoot, textIs, textOf, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const mode = (w, h, hz) => ({ w, h, hz });
const DISPLAY = {
  current: mode(2560, 1440, 60), native: mode(3440, 1440, 144), aspect: '16:9', ultrawide: false, nativeUltrawide: true,
  modes: [mode(3440, 1440, 60), mode(3440, 1440, 100), mode(3440, 1440, 144), mode(2560, 1440, 144), mode(2560, 1440, 60),
    mode(1920, 1080, 60), mode(1280, 720, 60)],
  nvidia: true, amd: true,
};

test('the resolution picker, quick list and Auto-optimize send the modes the display offers', async () => {
  const displays = ['not json', DISPLAY, DISPLAY, DISPLAY, DISPLAY,
    { current: mode(3440, 1440, 144), aspect: '21:9', ultrawide: true, nativeUltrawide: true, modes: null, nvidia: false, amd: true }];
  let sets, disp;
  await withPage(browser, {
    before: async page => {
      disp = await answer(page, '/api/display', () => displays.shift());
      sets = await answer(page, '/api/setres', r => r.body.w === 1920 ? ABORT : { ok: true, message: `Display set to ${r.body.w}x${r.body.h} @ ${r.body.hz}Hz.` });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('uw'));
    // The first answer was not JSON: the panel stays as it was and nothing native is known yet.
    await until(() => disp.length === 1, 'the first display answer');
    await page.click('#pUw button:text-is("Auto-optimize") >> nth=0');
    await toastIs(page, 'No native resolution detected yet.');
    assert.equal(await page.locator('#uwName').textContent(), '—');

    await page.evaluate(() => loadDisplay());
    await textIs(page, '#uwName', '16:9');
    assert.equal(await textOf(page, '#uwInfo'), 'Current: 2560×1440 @ 60Hz · aspect 16:9\u2003Native max: 3440×1440\nNot at an ultrawide aspect right now — hit Auto-optimize or pick your widest resolution.');
    const options = await page.$$eval('#uwSel option', os => os.map(o => [o.value, o.textContent, o.selected]));
    assert.deepEqual(options, [
      ['3440x1440x60', '3440×1440 @ 60Hz  (ultrawide)', false], ['3440x1440x100', '3440×1440 @ 100Hz  (ultrawide)', false],
      ['3440x1440x144', '3440×1440 @ 144Hz  (ultrawide)', false], ['2560x1440x144', '2560×1440 @ 144Hz', false],
      ['2560x1440x60', '2560×1440 @ 60Hz', true], ['1920x1080x60', '1920×1080 @ 60Hz', false], ['1280x720x60', '1280×720 @ 60Hz', false],
    ]);
    assert.deepEqual(await page.locator('#uwQuick .btn').allTextContents(), ['★ 3440×1440', '2560×1440', '1920×1080']);
    // Both vendors present: the NVIDIA scaling steps.
    assert.equal(await page.locator('#uwScale .nv-n').textContent(), 'NVIDIA scaling');

    // Each change that succeeded reloads the panel before the next click.
    for (const [sel, shown, loads] of [['#pUw button:text-is("Set")', 'Display set to 2560x1440 @ 60Hz.', 3],
      ['#uwQuick >> text=★ 3440×1440', 'Display set to 3440x1440 @ 144Hz.', 4],
      ['#pUw button:text-is("Auto-optimize") >> nth=0', 'Display set to 3440x1440 @ 144Hz.', 5],
      ['#uwQuick >> text=1920×1080', "Couldn't set resolution.", 5]]) {
      await page.click(sel);
      await toastIs(page, shown);
      await until(() => disp.length === loads, `${loads} display answers`);
    }
    assert.deepEqual(sets.map(s => [s.method, s.body]), [['POST', mode(2560, 1440, 60)], ['POST', mode(3440, 1440, 144)],
      ['POST', mode(3440, 1440, 144)], ['POST', mode(1920, 1080, 60)]]);
    await shoot(page, 'uw');

    // An answer without modes and without a native size.
    await page.evaluate(() => loadDisplay());
    await textIs(page, '#uwName', '21:9 · ultrawide');
    assert.equal(await page.locator('#uwSel option').count(), 0);
    assert.equal(await page.locator('#uwQuick .btn').count(), 0);
    assert.equal(await page.locator('#uwScale .nv-n').textContent(), 'AMD scaling');
    assert.equal(await textOf(page, '#uwInfo'), 'Current: 3440×1440 @ 144Hz · aspect 21:9\u2003Native max: 0×0');
    await page.click('#pUw button:text-is("Auto-optimize") >> nth=0');
    await until(() => sets.length === 5, 'a fifth request');
    assert.deepEqual(sets[4].body, mode(0, 0, 0));
    await page.click('#pUw button:text-is("Set")');
    assert.equal(sets.length, 5, 'an empty selection sends nothing');
    assert.deepEqual(errors, []);
  });
});

test('per-game advice, Special K control and the fix lookup', async () => {
  let fixes, sk;
  await withPage(browser, {
    before: async page => {
      await answer(page, '/api/specs', { cpuName: 'CPU', threads: 8, gpuNames: ['NVIDIA GeForce RTX 4090'], ramTotalMB: 32768, os: 'Windows', admin: true, tier: 'high' });
      fixes = await answer(page, '/api/gamefix', r => ({ message: `Opening PCGamingWiki for ${r.query.game}...` }));
      sk = await answer(page, '/api/specialk', r => r.query.action === 'stop' ? 'gone' : { ok: false, message: `SKIF <${r.query.action}>` });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('uw'));
    const deck = () => page.evaluate(() => ({
      row: [...document.querySelectorAll('#uwDeck > .nv > span')].map(s => s.textContent),
      amber: !!document.querySelector('#uwDeck .chip.warnchip'),
      buttons: [...document.querySelectorAll('#uwDeck .btns .btn')].map(b => b.textContent),
      head: document.querySelector('#uwDeck .sub')?.textContent,
      rows: [...document.querySelectorAll('#uwDeck .sub ~ .nv')].map(r => r.textContent),
    }));
    await page.selectOption('#uwGame', 'mgsv');
    const mgsv = await deck();
    assert.equal(mgsv.row[0], 'Metal Gear Solid V: The Phantom Pain HARD-LOCKED');
    assert.ok(mgsv.amber);
    assert.deepEqual(mgsv.buttons, ['Auto-optimize', 'Special K (arm)', 'Flawless WS', 'WSGF fix', 'PCGamingWiki']);
    await page.click('#uwDeck >> text=PCGamingWiki');
    await toastIs(page, 'Opening PCGamingWiki for Metal Gear Solid V The Phantom Pain...');

    await page.selectOption('#uwGame', { label: 'Paradox (CK3 / Stellaris / EU4)' });
    assert.deepEqual((await deck()).buttons, ['Auto-optimize'], 'no lookup name, no PCGamingWiki');
    await page.selectOption('#uwGame', 'split');
    assert.deepEqual((await deck()).row, ['Split Fiction PARTIAL',
      'Native 21:9/32:9 gameplay. Cutscenes default to 16:9 — turn on the in-game 21:9 cutscene toggle; full cutscene ultrawide needs a small HxD hex edit.']);
    await page.selectOption('#uwGame', 'cp2077');
    const cp = await deck();
    assert.equal(cp.amber, false);
    assert.equal(cp.head, 'CYBERPUNK 2077graphics preset · high tier');
    assert.equal(cp.rows.length, 9);
    assert.equal(cp.rows[4], 'Ray tracing — high tierPath Tracing (Overdrive) ON + Frame Generation ON + Ray Reconstruction ON');
    await page.selectOption('#uwGame', '');
    assert.equal(await page.locator('#uwDeck').innerHTML(), '');

    for (const [label, shown] of [['⚡ Arm Special K (auto-stop)', 'SKIF <arm>'], ['Stop injection', 'Special K control failed.'], ['Open SKIF', 'SKIF <open>']]) {
      await page.click(`#pUw >> text=${label}`);
      await toastIs(page, shown);
    }
    assert.deepEqual(sk.map(r => r.query.action), ['arm', 'stop', 'open']);

    await page.click('text=Look up fix');
    await toastIs(page, 'Type a game name first.');
    await page.fill('#uwFix', '  Half-Life 2: "Episode" <One>  ');
    await page.press('#uwFix', 'Enter');
    await toastIs(page, 'Opening PCGamingWiki for Half-Life 2: "Episode" <One>...');
    assert.deepEqual(fixes.map(f => f.query.game), ['Metal Gear Solid V The Phantom Pain', 'Half-Life 2: "Episode" <One>']);
    assert.deepEqual(errors, []);
  });
});

test('without a hardware answer the Cyberpunk block uses the mid tier', async () => {
  await withPage(browser, { before: page => answer(page, '/api/specs', ABORT) }, async ({ page }) => {
    await page.evaluate(() => setGroup('uw'));
    await page.selectOption('#uwGame', 'cp2077');
    assert.equal(await page.locator('#uwDeck .sub').textContent(), 'CYBERPUNK 2077graphics preset · mid tier');
    assert.equal(await page.locator('#uwDeck .sub ~ .nv').nth(4).textContent(),
      'Ray tracing — mid tierRT Reflections ON, RT Lighting Medium, Frame Gen ON (RTX 40 only)');
  });
});

test('arming low latency re-reads the switch; the DSX buttons send their actions and show the answers', async () => {
  const latencies = [{ on: true, message: 'Latency Mode <on>: 1 ms timer.' }, {}, 'down'];
  let lat, dsx;
  await withPage(browser, {
    before: async page => {
      lat = await answer(page, '/api/latency', r => r.method === 'POST' ? latencies.shift() : { on: true });
      dsx = await answer(page, '/api/dsx', r => r.query.action === 'reset' ? ABORT
        : r.query.action === 'open' ? {} : { ok: true, message: `${r.query.action} ${r.query.name || r.query.on} "done" <ok>` });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('mouse'));
    const table = await page.$$eval('#aimTable .nv', rs => rs.map(r => r.firstChild.textContent));
    assert.equal(table.length, 9);
    assert.equal(await page.locator('#aimTable .nv-v').nth(2).textContent(),
      'OFF in Synapse AND Windows ("Enhance pointer precision" unchecked — Arm low-latency does the Windows side)');
    for (const shown of ['Latency Mode <on>: 1 ms timer.', 'Low-latency mode on.', "Couldn't arm latency mode."]) {
      await page.click('text=⚡ Arm low-latency mode');
      await toastIs(page, shown);
    }
    // Each answered arm re-reads the Latency switch; the failed one does not.
    const arms = lat.slice(lat.findIndex(r => r.method === 'POST'));
    assert.deepEqual(arms.map(r => [r.method, r.body]), [['POST', { on: true }], ['GET', null], ['POST', { on: true }], ['GET', null], ['POST', { on: true }]]);
    await shoot(page, 'mouse');

    await page.evaluate(() => setGroup('pad'));
    assert.deepEqual(await page.locator('#dsxPresets .btn').allTextContents(),
      ['Off', 'Soft', 'Medium', 'Hard', 'Rigid', 'Auto Rifle', 'Pistol', 'Sniper', 'Bow']);
    await page.click('#dsxPresets >> text=Auto Rifle');
    await toastIs(page, 'preset rifle "done" <ok>');
    await page.click('text=🌡️ Sync lightbar → GPU temp');
    await toastIs(page, 'sync true "done" <ok>');
    await page.click('text=🌡️ Sync lightbar → GPU temp');
    await toastIs(page, 'sync false "done" <ok>');
    await page.click('text=Reset triggers');
    await toastIs(page, 'TRAXELON API unreachable.');
    await page.click('text=Open DSX');
    await toastIs(page, 'Opening DSX...');
    assert.deepEqual(dsx.map(r => r.query), [{ action: 'preset', name: 'rifle' }, { action: 'sync', on: 'true' }, { action: 'sync', on: 'false' },
      { action: 'reset' }, { action: 'open' }]);
    assert.deepEqual(errors, []);
    await shoot(page, 'pad');
  });
});

test('on the server: a machine without display modes, arming low latency and pinning a missing game', async () => {
  await withPage(browser, {}, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('uw'));
    await until(async () => (await page.locator('#uwInfo').textContent()) !== '', 'the display answer');
    assert.equal(await textOf(page, '#uwInfo'), 'Current: 0×0 @ 0Hz · aspect ?\u2003Native max: 0×0');
    assert.equal(await page.locator('#uwName').textContent(), '—');
    assert.deepEqual([await page.locator('#uwSel option').count(), await page.locator('#uwQuick .btn').count()], [0, 0]);
    await page.click('#pUw button:text-is("Auto-optimize")');
    await toastIs(page, "Windows declined 0x0 (this display doesn't support it).");
    await textIs(page, '#refreshBox', 'No display modes reported.');

    await page.evaluate(() => setGroup('mouse'));
    await page.click('text=⚡ Arm low-latency mode');
    await toastIs(page, 'Latency Mode on: 1 ms system timer + mouse acceleration off.');

    await page.evaluate(() => setGroup('fps'));
    await page.fill('#fpsPath', 'C:\\Games\\x.exe');
    await page.click('text=Force onto discrete GPU');
    await toastIs(page, "Couldn't set GPU preference for x.exe (that .exe path doesn't exist).");
    await page.click('text=⚡ Force ALL onto RTX');
    await toastIs(page, 'Forced 0 of 0 detected games onto the discrete GPU. Relaunch them to apply.');
    await textIs(page, '#fpsGames', 'No games auto-found — paste an .exe path below.');
    assert.deepEqual(errors, []);
  });
});

test('on the server: a trigger preset goes to DSX as one datagram and its answer is shown', async () => {
  const sock = dgram.createSocket('udp4');
  const got = [];
  sock.on('message', m => got.push(m.toString()));
  await new Promise((res, rej) => { sock.once('error', rej); sock.bind(6969, '127.0.0.1', res); });
  try {
    await withPage(browser, {}, async ({ page, errors }) => {
      await page.evaluate(() => setGroup('pad'));
      await page.click('#dsxPresets >> text=Bow');
      await toastIs(page, 'Bow - draw tension then release.');
      await until(() => got.length === 1, 'the datagram');
      assert.equal(got[0], '{"instructions":[{"parameters":[0,14,"1,8,2,5"],"type":"TriggerUpdate"},{"parameters":[1,14,"1,8,2,5"],"type":"TriggerUpdate"}]}');
      await page.click('text=Reset triggers');
      await toastIs(page, 'Triggers + lightbar reset to your DSX settings.');
      assert.deepEqual(errors, []);
    });
  } finally {
    sock.close();
  }
});
