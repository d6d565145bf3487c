// Boost group: the boost modes and their confirmations, CPU power, the RyzenAdj status table and
// buttons, saved setups, and the Boost Manager dialog.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { SOURCE, launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, shoot, textIs, textOf, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const GAME_ASK = 'Game Mode will FORCE-CLOSE all background apps in your session — browsers, launchers, chat, office, and other open windows. Save your work first.' +
  '\n\nYour foreground app and TRAXELON stay open. Closed apps can be reopened.\n\nContinue?';
const STREAM_ASK = 'Stream Mode will force-close background apps but KEEP OBS, Discord, browsers and audio alive. Save your work first.\n\nContinue?';

test('Game, Stream and Restore: a dismissed confirmation sends nothing; results, kept apps and failures', async () => {
  const answers = {
    game: [{ mode: 'game', freedMB: 1536, closed: ['chrome', 'discord', '<b>x</b>'], ram: {} }],
    stream: [{ mode: 'stream', freedMB: 0, closed: [], protected: ['obs64', 'discord'] }, ABORT],
    restore: [{ ok: true, message: 'Reopened 3 apps & restarted 1 service.' }, {}],
  };
  let seen;
  await withPage(browser, {
    before: async page => { seen = await answer(page, '/api/mode', r => answers[r.query.action].shift()); },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('boost'));
    const dialogs = [];
    let accept = false;
    page.on('dialog', d => { dialogs.push(d.message()); return accept ? d.accept() : d.dismiss(); });
    await page.click('#btnGame');
    await page.click('#btnStream');
    await until(() => dialogs.length === 2, 'two confirmations');
    assert.deepEqual(dialogs, [GAME_ASK, STREAM_ASK]);
    assert.equal(seen.length, 0, 'dismissed: nothing sent');
    assert.equal(await textOf(page, '#modeResult'), '');

    accept = true;
    await page.click('#btnGame');
    await toastIs(page, 'Game mode armed — freed 1536 MB.');
    assert.equal(await textOf(page, '#modeResult'), 'Freed 1536 MB · closed 3 apps\nClosed: chrome, discord, <b>x</b>');
    await page.click('#btnStream');
    await toastIs(page, 'Stream mode armed — freed 0 MB.');
    assert.equal(await textOf(page, '#modeResult'), 'Freed 0 MB · closed 0 apps\nKept alive: obs64, discord');
    await page.click('#btnStream');
    await textIs(page, '#modeResult', 'Mode failed.');
    await page.click('#btnRestore');
    await toastIs(page, 'Reopened 3 apps & restarted 1 service.');
    assert.equal(await textOf(page, '#modeResult'), 'Reopened 3 apps & restarted 1 service.');
    await page.click('#btnRestore');
    await toastIs(page, 'Restored.');
    assert.equal(dialogs.length, 5, 'Restore asks nothing');
    assert.deepEqual(seen.map(r => [r.method, r.query.action]), [['GET', 'game'], ['GET', 'stream'], ['GET', 'stream'], ['GET', 'restore'], ['GET', 'restore']]);
    assert.deepEqual(errors, []);
  });
});

test('RyzenAdj status table, its buttons, and the CPU power profiles', async () => {
  const statuses = [
    [ABORT, "Couldn't check RyzenAdj.", '', ''],
    [{ amd: false, found: false }, '⚠ Non-AMD CPU — this tuner is RyzenAdj (AMD only).', '0.4', 'For Intel, use Intel XTU or ThrottleStop.'],
    [{ amd: true, found: false, dir: 'C:\\Users\\Me & Co\\AppData\\Local\\TRAXELON\\ryzenadj' }, '⚙ RyzenAdj engine not found.', '0.5',
      'RyzenAdj is 4 files, not one. Download the Windows zip from github.com/FlyGoat/RyzenAdj/releases, then extract all of ryzenadj.exe + libryzenadj.dll + WinRing0x64.dll + WinRing0x64.sys into:\nC:\\Users\\Me & Co\\AppData\\Local\\TRAXELON\\ryzenadj'],
    [{ amd: true, found: true, missing: ['WinRing0x64.sys', 'libryzenadj.dll'] }, '⚠ RyzenAdj found, but missing: WinRing0x64.sys, libryzenadj.dll', '0.5',
      'Those ship inside the same RyzenAdj zip — extract ALL files into %LOCALAPPDATA%\\TRAXELON\\ryzenadj. If your antivirus deleted WinRing0x64.sys (it flags it as a "vulnerable driver"), restore it from quarantine and add that folder as an exclusion.'],
    [{ amd: true, found: true, missing: [], memInt: true }, '⛔ RyzenAdj installed, but Memory Integrity is blocking its driver.', '0.5', null],
    [{ amd: true, found: true, missing: null, memInt: false, admin: false }, '✅ RyzenAdj ready (run TRAXELON as admin to apply)', '1',
      'Presets set real power limits in Watts. Hit Restart-as-admin up top first. Start at Balanced; drop to Eco if anything feels unstable.'],
    [{ amd: true, found: true, admin: true }, '✅ RyzenAdj ready — presets live.', '1', 'Presets set real power limits in Watts. Start at Balanced; drop to Eco if anything feels unstable.'],
  ];
  let i = 0;
  let tune, install, power;
  await withPage(browser, {
    before: async page => {
      tune = await answer(page, '/api/cputune', r => r.query.preset === 'status' ? statuses[Math.min(i, statuses.length - 1)][0] : r.query.preset === 'max' ? ABORT : { message: 'Preset ' + r.query.preset + ' sent.' });
      install = await answer(page, '/api/installra', r => r.query.action === 'open' ? {} : { ok: true, message: 'Installed from ryzenadj-win64.zip.' });
      power = await answer(page, '/api/cpupower', r => r.query.profile === 'default' ? ABORT : r.query.profile === 'cool' ? { message: 'Cool & Quiet on.' } : {});
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('boost'));
    await textIs(page, '#raStatus', "Couldn't check RyzenAdj.");
    for (i = 1; i < statuses.length; i++) {
      const [, status, opacity, note] = statuses[i];
      await page.evaluate(() => loadCpuTune());
      await textIs(page, '#raStatus', status);
      assert.equal(await page.locator('#raPresets').evaluate(e => e.style.opacity), opacity, status);
      if (note) assert.equal(await textOf(page, '#raNote'), note);
      else assert.match(await textOf(page, '#raNote'), /"Core Isolation → Memory Integrity" is ON.*\(Note: this lowers a security protection — your call\.\)$/s);
    }
    const statusReads = () => tune.filter(r => r.query.preset === 'status').length;
    let reads = statusReads();
    await page.click('#raPresets >> text=Eco');
    await toastIs(page, 'Preset eco sent.');
    await until(() => statusReads() === reads + 1, 'status re-read after a preset');
    await page.click('#raPresets >> text=Max');
    await toastIs(page, 'Failed.');
    await page.click('text=⬇ Get RyzenAdj');
    await toastIs(page, 'Opened the RyzenAdj page.');
    reads = statusReads();
    await page.click('text=📦 Auto-install from Downloads');
    await toastIs(page, 'Installed from ryzenadj-win64.zip.');
    await until(() => statusReads() === reads + 1, 'status re-read after installing');
    assert.deepEqual(install.map(r => r.query.action), ['open', 'install']);

    for (const [label, shown] of [['❄️ Cool & Quiet', 'Cool & Quiet on.'], ['⚖ Balanced', 'Applied.'], ['↩ Reset', 'CPU profile failed.']]) {
      await page.click(`#cpuPower >> text="${label}"`);
      await toastIs(page, shown);
    }
    assert.deepEqual(power.map(r => r.query.profile), ['cool', 'balanced', 'default']);
    assert.deepEqual(errors, []);
  });
});

const PREFS = { mode: 'aggressive', keepApps: ['Discord', 'steam'], closeApps: ['chrome'], closeServices: ['SysMain'] };
const APPS = [{ name: 'chrome', ramMB: 912, count: 14 }, { name: 'discord', ramMB: 310, count: 4 }, { name: 'spotify' }];
const SVCS = [{ name: 'SysMain', display: 'SysMain (Superfetch)', desc: 'Preloads apps.', status: 'Running', stop: true },
  { name: 'WSearch', display: '', desc: 'Windows Search indexer.', status: 'Stopped', stop: false }, { name: 'Spooler', desc: 'Print spooler.' }];

test('Boost Manager: rows from the three answers, mode switches keep positions, Save sends the choices, closing saves nothing', async () => {
  let prefs = PREFS, fail = false;
  let saved;
  await withPage(browser, {
    before: async page => {
      saved = await answer(page, '/api/boostprefs', r => r.method === 'POST' ? (prefs = { ...r.body, mode: r.body.mode }) : fail ? ABORT : prefs);
      await answer(page, '/api/runningapps', APPS);
      await answer(page, '/api/services', SVCS);
    },
  }, async ({ page, errors }) => {
    const rows = () => page.$$eval('#bmApps .row', rs => rs.map(r => [r.querySelector('input').checked, r.innerText.replace(/\s+/g, ' ').trim()]));
    await page.evaluate(() => setGroup('boost'));
    await page.click('#btnBoostMgr');
    await until(async () => (await page.locator('#bmApps .row').count()) === 3, 'app rows');
    assert.equal(await textOf(page, '#bmHint'), 'ON = keep running · OFF = shut in boost');
    assert.deepEqual(await rows(), [[false, 'chrome 912 MB · 14 proc shut'], [true, 'discord 310 MB · 4 proc keep'], [false, 'spotify 0 MB · 1 proc shut']]);
    assert.deepEqual(await page.$$eval('#bmSvcs .row', rs => rs.map(r => [r.querySelector('input').checked, r.innerText.replace(/\s+/g, ' ').trim()])),
      [[true, 'SysMain (Superfetch) running Preloads apps.'], [false, 'WSearch Stopped Windows Search indexer.'], [false, 'Spooler stopped Print spooler.']]);
    assert.equal(await page.locator('#bmAggressive').evaluate(b => b.classList.contains('primary')), true);

    // The label follows the switch at once; Selective and back keeps every row where it was.
    await page.locator('#bmApps .row').nth(2).locator('input').click({ force: true });
    assert.equal(await page.locator('#bmApps .row').nth(2).locator('.state').textContent(), 'keep');
    await page.click('#bmSelective');
    assert.deepEqual((await rows()).map(r => r[0]), [false, true, true]);
    await page.click('#bmAggressive');
    await page.click('#bmSelective');
    assert.deepEqual((await rows()).map(r => r[0]), [false, true, true]);
    assert.equal(await page.locator('#bmSelective').evaluate(b => b.classList.contains('primary')), true);

    // Backdrop, ✕ and Cancel close without saving.
    for (const how of ['#bmClose', '#bmCancel']) {
      await page.click(how);
      assert.equal(await page.locator('#bmModal').isHidden(), true);
      await page.click('#btnBoostMgr');
      await until(async () => (await page.locator('#bmApps .row').count()) === 3, 'rows again');
    }
    await page.mouse.click(5, 5);
    assert.equal(await page.locator('#bmModal').isHidden(), true);
    assert.equal(saved.filter(r => r.method === 'POST').length, 0);

    await page.click('#btnBoostMgr');
    await until(async () => (await page.locator('#bmApps .row').count()) === 3, 'rows again');
    await page.locator('#bmApps .row').nth(0).locator('input').click({ force: true });
    await page.locator('#bmSvcs .row').nth(1).locator('input').click();
    await page.click('#bmSelective');
    await page.click('#bmSave');
    await toastIs(page, 'Boost choices saved — selective mode.');
    assert.equal(await page.locator('#bmModal').isHidden(), true);
    // Steam is not running, so it drops out of both lists.
    assert.deepEqual(saved.filter(r => r.method === 'POST').map(r => r.body),
      [{ mode: 'selective', keepApps: ['chrome', 'discord'], closeApps: ['spotify'], closeServices: ['SysMain', 'WSearch'] }]);

    fail = true;
    await page.evaluate(() => bmLoad());
    await textIs(page, '#bmApps', 'Boost Manager unavailable.');
    assert.deepEqual(errors, []);
  });
});

test('saved setups: empty list, name required, save captures the page, apply shows the server\'s switches and theme, delete', async () => {
  let setups = null;
  let saves, applies, deletes;
  await withPage(browser, {
    before: async page => {
      await answer(page, '/api/boostprefs', PREFS);
      await answer(page, '/api/runningapps', APPS);
      await answer(page, '/api/services', SVCS);
      await answer(page, '/api/autoboost', { on: false, autoClose: false });
      await answer(page, '/api/setups', () => setups);
      saves = await answer(page, '/api/setups/save', r => { setups = [r.body]; return { ok: true, message: 'Saved "' + r.body.name + '".' }; });
      applies = await answer(page, '/api/setups/apply', r => r.body.name === 'FPS <1>' ? { ...setups[0], theme: 'toxic', autoClose: true, autoBoost: true } : { ok: false, message: 'Setup not found.' });
      deletes = await answer(page, '/api/setups/delete', () => { setups = []; return {}; });
    },
  }, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('boost'));
    await textIs(page, '#setupList', 'No saved setups yet — tweak things, then Save.');
    await page.click('#btnSaveSetup');
    await toastIs(page, 'Name your setup first.');
    await page.fill('#setupName', '  FPS <1>  ');
    await page.click('#btnSaveSetup');
    await toastIs(page, 'Saved "FPS <1>".');
    // The dialog was never opened: its rows, loaded at start-up, still give the choices.
    assert.deepEqual(saves.map(r => r.body), [{ name: 'FPS <1>', theme: 'cyber', mode: 'aggressive', keepApps: ['discord'], closeApps: ['chrome', 'spotify'],
      closeServices: ['SysMain'], autoClose: false, autoBoost: false }]);
    await until(async () => (await textOf(page, '#setupList')).startsWith('FPS <1>\ncyber · aggressive'), 'the saved setup listed');

    await page.click('#setupList >> text=Apply');
    await toastIs(page, 'Applied setup: FPS <1>');
    assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, localStorage.getItem('tx_theme'),
      document.getElementById('autoToggle').checked, document.getElementById('autoCloseToggle').checked]), ['toxic', 'toxic', true, true]);
    assert.deepEqual(applies.map(r => r.body), [{ name: 'FPS <1>' }]);

    // A setup the server no longer has: both switches off, the theme stays, the toast still shows.
    await page.evaluate(() => { SETUPS[0].name = 'gone'; });
    await page.click('#setupList >> text=Apply');
    await toastIs(page, 'Applied setup: gone');
    assert.deepEqual(await page.evaluate(() => [document.body.dataset.theme, document.getElementById('autoToggle').checked,
      document.getElementById('autoCloseToggle').checked]), ['toxic', false, false]);

    await page.click('#setupList >> text=✕');
    await textIs(page, '#setupList', 'No saved setups yet — tweak things, then Save.');
    assert.deepEqual(deletes.map(r => r.body), [{ name: 'gone' }]);
    await shoot(page, 'boost');
    assert.deepEqual(errors, []);
  });
});

test('against the program: the Boost Manager round trip changes boostprefs.json', async () => {
  const apps = JSON.stringify([{ name: 'chrome', ramMB: 912, count: 14 }, { name: 'discord', ramMB: 310, count: 4 }]);
  const fakes = { powershell: [{ match: 'Group-Object ProcessName', stdout: apps + '\r\n' }] };
  await withPage(browser, { fakes }, async ({ prog, page, errors }) => {
    const prefs = () => JSON.parse(readFileSync(join(prog.dir, 'appdata', 'GlintMeter', 'boostprefs.json'), 'utf8'));
    // Opening reloads the dialog: wait for that load, not for the rows drawn at start-up.
    // The hint is written once a load is complete.
    const open = async () => {
      await page.evaluate(() => { document.getElementById('bmHint').textContent = ''; });
      await page.click('#btnBoostMgr');
      await textIs(page, '#bmHint', 'ON = keep running · OFF = shut in boost');
      assert.equal(await page.locator('#bmApps .row').count(), 2);
    };
    await page.evaluate(() => setGroup('boost'));
    await textIs(page, '#bmHint', 'ON = keep running · OFF = shut in boost');
    await open();
    const services = await page.locator('#bmSvcs .row').count();
    assert.ok(services > 0, 'the service catalogue');
    await page.locator('#bmApps .row').nth(1).locator('input').click({ force: true });
    await page.locator('#bmSvcs .row').nth(0).locator('input').check();
    await page.click('#bmSave');
    await toastIs(page, 'Boost choices saved — aggressive mode.');
    let p = prefs();
    assert.deepEqual([p.mode, p.keepApps, p.closeApps, p.closeServices.length], ['aggressive', ['discord'], ['chrome'], 1]);

    await open();
    assert.equal(await page.locator('#bmApps .row').nth(1).locator('input').isChecked(), true, 'the stored choice read back');
    await page.click('#bmSelective');
    await page.click('#bmSave');
    await toastIs(page, 'Boost choices saved — selective mode.');
    p = prefs();
    assert.deepEqual([p.mode, p.keepApps, p.closeApps], ['selective', ['discord'], ['chrome']]);
    assert.deepEqual(errors, []);
  });
});

test('against the program: Restore shows the program\'s own sentence', async () => {
  await withPage(browser, {}, async ({ page, errors }) => {
    await page.evaluate(() => setGroup('boost'));
    await page.click('#btnRestore');
    await toastIs(page, 'Back to Balanced power + normal timers. Reopen any apps you still want.');
    assert.equal(await textOf(page, '#modeResult .ok'), 'Back to Balanced power + normal timers. Reopen any apps you still want.');
    assert.deepEqual(errors, []);
  });
});

// An AMD machine as the inventory reads it, and an engine folder filled step by step with a fake
// RyzenAdj that crashes the way it does when its driver cannot load.
const AMD_INVENTORY = 'AMD Ryzen 7 7840HS w/ Radeon 780M Graphics\r\n---\r\nAMD Radeon 780M Graphics\r\n---\r\nMicrosoft Windows 11 Pro\r\n';
const memIntFake = on => [{ match: 'HypervisorEnforcedCodeIntegrity', stdout: `    Enabled    REG_DWORD    0x${on ? 1 : 0}\r\n` }];
const CRASHED = "RyzenAdj crashed (0xC0000005 = access violation). That's not a tuning issue — its WinRing0 kernel driver couldn't load.";

test('against the program: the RyzenAdj status table follows the engine folder, and a crashing engine is explained', async () => {
  const fakes = {
    powershell: [{ match: '(Get-CimInstance Win32_VideoController).Name', stdout: AMD_INVENTORY }],
    net: [{ match: 'session', stdout: 'There are no entries in the list.\r\n' }],
    reg: memIntFake(true),
    ryzenadj: [{ stderr: 'Exception code 0xC0000005\n', exit: 1 }],
  };
  await withPage(browser, { fakes }, async ({ prog, page, errors }) => {
    const dir = join(prog.dir, 'localappdata', 'TRAXELON', 'ryzenadj');
    const put = names => {
      mkdirSync(dir, { recursive: true });
      for (const name of names) {
        const engine = name === 'ryzenadj.exe';
        writeFileSync(join(dir, name), engine ? `#!/bin/sh\nexec python3 "${join(SOURCE, 'tests', 'fakes', 'fake.py')}" ryzenadj "$@"\n` : 'MZ');
        if (engine) chmodSync(join(dir, name), 0o755);
      }
    };
    const reload = async status => { await page.evaluate(() => loadCpuTune()); await textIs(page, '#raStatus', status); };
    await page.evaluate(() => setGroup('boost'));
    await textIs(page, '#raStatus', '⚙ RyzenAdj engine not found.');
    assert.ok((await textOf(page, '#raNote')).endsWith('into:\n' + dir), 'the program\'s own folder is shown');

    put(['ryzenadj.exe', 'libryzenadj.dll', 'WinRing0x64.dll']);
    await reload('⚠ RyzenAdj found, but missing: WinRing0x64.sys');
    put(['WinRing0x64.sys']);
    await reload('⛔ RyzenAdj installed, but Memory Integrity is blocking its driver.');
    assert.equal(await page.locator('#raPresets').evaluate(e => e.style.opacity), '0.5');

    // A preset still runs the engine; its crash is explained, and the table is read again.
    await page.click('#raPresets >> text=Eco');
    await toastIs(page, CRASHED + ' FOUND IT: Windows Memory Integrity (Core Isolation) is ON and blocks WinRing0. ' +
      'Fix: Windows Security > Device security > Core isolation > Memory integrity > OFF, then reboot and retry.');
    assert.deepEqual(prog.calls('ryzenadj'), [['--stapm-limit=12000', '--fast-limit=15000', '--slow-limit=12000', '--tctl-temp=85']]);

    prog.setFake('reg', memIntFake(false));
    await page.click('#raPresets >> text=Max');
    await toastIs(page, CRASHED + ' Memory Integrity is off, so likely: (1) your antivirus is blocking the driver from loading — exclude ' +
      dir + "; or (2) this CPU isn't supported by RyzenAdj (it targets AMD APUs / mobile Ryzen).");
    await textIs(page, '#raStatus', '✅ RyzenAdj ready — presets live.');
    assert.equal(await page.locator('#raPresets').evaluate(e => e.style.opacity), '1');
    assert.equal(prog.calls('ryzenadj').length, 2);
    assert.deepEqual(errors, []);
  });
});
