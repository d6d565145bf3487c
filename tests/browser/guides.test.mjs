// Drivers and Mods groups and the TUNING TOOLS panel: advice lists, game pickers and tool buttons.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, shoot, textIs, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const rows = (page, box) => page.$$eval(`#${box} .nv`, rs => rs.map(r => [r.querySelector('.nv-n').textContent, r.querySelector('.nv-v').textContent]));

test('driver and mod guides load at start, the two game pickers reload only their own list, and buttons launch tools', async () => {
  const guide = [{ name: 'NVIDIA — recommended tool', value: 'Open the NVIDIA App > Drivers tab — it detects your exact GPU.', done: false },
    { name: 'Why TRAXELON won\'t auto-install', value: 'A "wrong-driver" pick & <i>black</i> screens', done: false }];
  let mods, crash, launches;
  await withPage(browser, {
    before: async page => {
      await answer(page, '/api/driverupdate', guide);
      await answer(page, '/api/cleaninstall', 'not json');
      await answer(page, '/api/drivertuning', null);
      mods = await answer(page, '/api/moddedtips', r => [{ name: 'Tips for', value: r.query.game }]);
      crash = await answer(page, '/api/crashtriage', r => r.query.game === 'eldenring' ? ABORT : [{ name: 'Triage for', value: r.query.game }]);
      launches = await answer(page, '/api/launch', r => ({ message: 'Opening ' + r.body.target + ' — <b>now</b>...' }));
    },
  }, async ({ page, errors }) => {
    await until(async () => (await rows(page, 'drvUpdList')).length === 2, 'driver update list');
    assert.deepEqual(await rows(page, 'drvUpdList'), [
      ['NVIDIA — recommended tool', 'Open the NVIDIA App > Drivers tab — it detects your exact GPU.'],
      // Advice text is shown as it came: quotes, ampersands and angle brackets stay, as text.
      ["Why TRAXELON won't auto-install", 'A "wrong-driver" pick & <i>black</i> screens'],
    ]);
    // A failed load and a null list both leave their lists empty.
    assert.equal(await page.locator('#drvCleanList').innerHTML(), '');
    assert.equal(await page.locator('#drvTuneList').innerHTML(), '');

    await until(async () => (await rows(page, 'crashList')).length === 1, 'crash list');
    assert.deepEqual([await rows(page, 'modList'), await rows(page, 'crashList')], [[['Tips for', 'general']], [['Triage for', 'general']]]);
    const labels = await page.$$eval('#modGame option', os => os.map(o => [o.value, o.textContent]));
    assert.equal(labels.length, 22);
    assert.deepEqual(labels.slice(16, 18), [['rimworld', 'RimWorld'], ['bannerlord', 'Mount & Blade II: Bannerlord']]);
    assert.deepEqual(await page.$$eval('#crashGame option', os => os.map(o => o.value)), labels.map(l => l[0]));

    await page.evaluate(() => setGroup('mods'));
    await page.selectOption('#modGame', { label: 'Fallout: New Vegas' });
    await until(async () => (await rows(page, 'modList'))[0]?.[1] === 'falloutnv', 'the New Vegas tips');
    await page.selectOption('#crashGame', 'bannerlord');
    await until(async () => (await rows(page, 'crashList'))[0]?.[1] === 'bannerlord', 'the Bannerlord triage');
    assert.deepEqual(mods.map(r => r.query.game), ['general', 'falloutnv']);
    assert.deepEqual(crash.map(r => r.query.game), ['general', 'bannerlord']);
    await page.selectOption('#crashGame', 'eldenring');
    await until(async () => (await page.locator('#crashList').innerHTML()) === '', 'failed triage empties its list');
    assert.deepEqual(await rows(page, 'modList'), [['Tips for', 'falloutnv']]);
    await page.click('#pCrash >> text=Nexus (collections + tools)');
    await toastIs(page, 'Opening nexus — <b>now</b>...');
    await shoot(page, 'mods');

    await page.evaluate(() => setGroup('drivers'));
    for (const [panel, label, key] of [['pDrvUpd', 'Get DDU (clean install)', 'ddu'], ['pDrvUpd', 'Get Intel DSA', 'inteldsa'],
      ['pDrvClean', 'AMD driver', 'amddrivers'], ['pDrvTune', 'Open NVIDIA Control Panel', 'nvcp']]) {
      await page.click(`#${panel} >> text="${label}"`);
      await toastIs(page, `Opening ${key} — <b>now</b>...`);
    }
    assert.deepEqual(launches.map(l => [l.method, l.body]), [['POST', { target: 'nexus' }], ['POST', { target: 'ddu' }],
      ['POST', { target: 'inteldsa' }], ['POST', { target: 'amddrivers' }], ['POST', { target: 'nvcp' }]]);
    assert.deepEqual(errors, []);
    await shoot(page, 'drivers');
  });
});

test('tuning tools: picked tools first, badges by state, launch messages as text, and the list fallbacks', async () => {
  const tool = (key, installed, pick, name = key) => ({ key, name, desc: `${name} does things`, vendor: 'gpu', installed, pick });
  const catalogue = [tool('uxtu', false, false), tool('xtu', true, true), tool('armourycrate', false, false),
    tool('ryzenmaster', false, true, 'AMD <img src=x onerror="window.__xss=1">Ryzen Master'), tool('afterburner', true, false)];
  const lists = [catalogue, null, 'broken', [tool('fancontrol', false, false)]];
  let launches;
  await withPage(browser, {
    before: async page => {
      await answer(page, '/api/tools', () => lists.shift());
      launches = await answer(page, '/api/launch', r => r.body.target === 'afterburner' ? 'down' : { message: `Opening "${r.body.target}" <script>x</script>` });
    },
  }, async ({ page, errors }) => {
    await until(async () => (await page.locator('.tl-card').count()) === 5, 'five cards');
    const cards = await page.$$eval('.tl-card', cs => cs.map(c => [c.querySelector('b').textContent, c.classList.contains('pick'),
      [...c.querySelectorAll('.badge')].map(b => b.textContent + (b.classList.contains('on') ? '+' : '')), c.querySelector('.btn').textContent,
      c.querySelector('.btn').classList.contains('primary')]));
    assert.deepEqual(cards, [
      ['xtu', true, ['Your rig+', 'Installed+'], 'Launch', true],
      ['AMD <img src=x onerror="window.__xss=1">Ryzen Master', true, ['Your rig+', 'Not found'], 'Get / Launch', false],
      ['uxtu', false, ['Not found'], 'Get / Launch', false],
      ['armourycrate', false, ['Not found'], 'Get / Launch', false],
      ['afterburner', false, ['Installed+'], 'Launch', true],
    ]);
    await page.evaluate(() => setGroup('boost'));
    await page.locator('.tl-card .btn').nth(1).click();
    await toastIs(page, 'Opening "ryzenmaster" <script>x</script>');
    await page.locator('.tl-card .btn').nth(4).click();
    await toastIs(page, "Couldn't launch that.");
    assert.deepEqual(launches.map(l => l.body.target), ['ryzenmaster', 'afterburner']);
    await shoot(page, 'boost');

    for (const shown of ['No tools detected.', 'Tools list unavailable.']) {
      await page.evaluate(() => loadTools());
      await textIs(page, '#toolsList', shown);
    }
    await page.evaluate(() => loadTools());
    await until(async () => (await page.locator('.tl-card').count()) === 1, 'one card');
    assert.equal(await page.evaluate('window.__xss'), undefined);
    assert.deepEqual(errors, []);
  });
});

test('on the server: an AMD machine gets the AMD driver table and the DLSS heads-up, every character of the advice kept', async () => {
  const fakes = { powershell: [{ match: "Write-Output '---'", stdout: 'AMD Ryzen 7 7700X\r\n---\r\nAMD Radeon RX 7800 XT\r\n---\r\nMicrosoft Windows 11 Pro\r\n' }] };
  await withPage(browser, { fakes }, async ({ page, errors }) => {
    await until(async () => (await rows(page, 'drvTuneList')).length === 9 && (await rows(page, 'dlssList')).length === 8, 'both lists');
    assert.deepEqual((await rows(page, 'drvTuneList'))[0], ['Where to set these', 'AMD Software: Adrenalin > Gaming > Graphics']);
    assert.deepEqual((await rows(page, 'dlssList'))[0],
      ['Heads up', 'DLSS & Reflex are NVIDIA-only - on your GPU use FSR/XeSS upscaling + the Anti-Lag / low-latency equivalent.']);
    assert.equal((await rows(page, 'latencyList')).length, 6);
    assert.deepEqual(errors, []);
  });
});

test('switching through every group asks the server for nothing new', async () => {
  await withPage(browser, {}, async ({ page, errors }) => {
    await until(async () => (await page.locator('.sp-card').count()) > 0 && (await page.locator('#toolsList').textContent()) !== 'Detecting tools…', 'start-up loads');
    const asked = [];
    // The readings' polls (the battery's every 15 s), and the frame-time panel, which reloads its
    // captures each time the FPS group is shown and asks for the game's frames while a group
    // showing them is in view.
    const polled = new Set(['/api/stats', '/api/sysinfo', '/api/power', '/api/captures', '/api/frames']);
    page.on('request', r => { const p = new URL(r.url()).pathname; if (!polled.has(p)) asked.push(p); });
    for (const g of ['specs', 'uw', 'mouse', 'pad', 'tune', 'fps', 'boost', 'drivers', 'mods', 'live', 'specs']) {
      await page.evaluate(g => setGroup(g), g);
      await page.waitForTimeout(100);
    }
    assert.deepEqual(asked, []);
    assert.deepEqual(errors, []);
  });
});

test('with the server gone, every action of the advice groups shows its failure text and nothing throws', async () => {
  await withPage(browser, {}, async ({ prog, page, errors }) => {
    await until(async () => (await page.locator('.sp-card').count()) > 0, 'the inventory');
    prog.proc.kill('SIGKILL');
    await prog.exited;
    await page.evaluate(() => { UWNATIVE = { w: 3440, h: 1440, hz: 144 }; });
    for (const [group, act, shown] of [
      ['fps', () => page.click('text=↻ Re-check'), ['#fpsCard', "Couldn't read telemetry."]],
      ['fps', () => page.click('text=🔍 Scan my games'), ['#fpsGames', 'Scan failed.']],
      ['fps', () => page.click('text=⚡ Force ALL onto RTX'), 'Failed.'],
      ['fps', async () => { await page.fill('#fpsPath', 'C:\\g.exe'); await page.click('text=Force onto discrete GPU'); }, 'Failed.'],
      ['specs', () => page.evaluate(() => loadSysInfo()), ['#specsBody', 'System info unavailable.']],
      ['boost', () => page.evaluate(() => loadTools()), ['#toolsList', 'Tools list unavailable.']],
      ['uw', () => page.click('#pUw button:text-is("Auto-optimize")'), "Couldn't set resolution."],
      ['uw', () => page.click('text=Stop injection'), 'Special K control failed.'],
      ['uw', async () => { await page.fill('#uwFix', 'Doom'); await page.click('text=Look up fix'); }, "Couldn't open the lookup."],
      ['mouse', () => page.click('text=⚡ Arm low-latency mode'), "Couldn't arm latency mode."],
      ['pad', () => page.click('#dsxPresets >> text=Bow'), 'TRAXELON API unreachable.'],
      ['tune', () => page.evaluate(() => loadRefresh()), ['#refreshBox', 'Display info unavailable.']],
      ['tune', () => page.click('text=Save config'), 'Could not save config.'],
      ['tune', () => page.click('text=💡 Ray + Path Tracing'), ['#rtxOut', 'Failed.']],
      ['drivers', () => page.click('#pDrvClean >> text=Get DDU'), "Couldn't launch that."],
    ]) {
      await page.evaluate(g => setGroup(g), group);
      await act();
      if (Array.isArray(shown)) await textIs(page, ...shown);
      else await toastIs(page, shown);
    }
    assert.deepEqual(errors, []);
  });
});

test('on the server: guides shown exactly as served, mod pickers, a tool launch, Special K, the fix lookup and the game scan', async () => {
  const fakes = {
    powershell: [{ match: "Write-Output '---'", stdout: 'AMD Ryzen 7 7800X3D\r\n---\r\nNVIDIA GeForce RTX 4070\r\n---\r\nMicrosoft Windows 11 Pro\r\n' }],
    'nvidia-smi': [{ match: '--query-gpu=driver_version', stdout: '566.36\n' }],
  };
  await withPage(browser, { fakes }, async ({ prog, page, errors }) => {
    const served = async path => (await (await fetch(prog.url + path, { headers: { 'X-TX-Token': prog.token } })).json()).map(r => [r.name, r.value]);
    for (const [box, path] of [['drvUpdList', '/api/driverupdate'], ['drvCleanList', '/api/cleaninstall'], ['crashList', '/api/crashtriage?game=general']]) {
      const want = await served(path);
      await until(async () => (await rows(page, box)).length === want.length, `${box} drawn`);
      assert.deepEqual(await rows(page, box), want, box);
    }
    assert.deepEqual((await rows(page, 'drvUpdList'))[0], ['NVIDIA — recommended tool',
      "Open the NVIDIA App > Drivers tab > Check for updates. It detects your exact GPU and installs the signed driver. (you're on 566.36)"]);

    await page.evaluate(() => setGroup('mods'));
    await page.selectOption('#modGame', { label: 'Elden Ring' });
    const elden = await served('/api/moddedtips?game=eldenring');
    await until(async () => JSON.stringify(await rows(page, 'modList')) === JSON.stringify(elden), 'the Elden Ring tips');
    assert.equal(elden[0][0], 'Mod OFFLINE only');

    await page.evaluate(() => setGroup('boost'));
    await until(async () => (await page.locator('.tl-card').count()) === 8, 'the catalogue');
    await page.click('.tl-card:has-text("FanControl") .btn');
    await toastIs(page, 'FanControl not found - opened its download page.');
    // On Linux pages open through xdg-open (faked by the harness), which also opened the dashboard.
    const opened = n => until(() => prog.calls('xdg-open').length === n && prog.calls('xdg-open')[n - 1][0], `page ${n} opened`);
    assert.match(await opened(2), /^https:\/\//);

    await page.evaluate(() => setGroup('uw'));
    await page.click('text=⚡ Arm Special K (auto-stop)');
    await toastIs(page, "Couldn't find SKIF.exe. Open Special K (SKIF) once, then try again.");
    await page.fill('#uwFix', '  Doom Eternal ');
    await page.click('text=Look up fix');
    await toastIs(page, 'Opening PCGamingWiki for Doom Eternal...');
    assert.match(await opened(3), /pcgamingwiki\.com.*Doom\+Eternal/);

    await page.evaluate(() => setGroup('fps'));
    await page.click('text=🔍 Scan my games');
    await textIs(page, '#fpsGames', 'No games auto-found — paste an .exe path below.');
    assert.deepEqual(errors, []);
  });
});
