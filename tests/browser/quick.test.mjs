// Quick controls: the five switches as the server decides them, the Auto-Boost status refresh, the
// boost bar and the two notices.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { POWER_PLANS, launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, textIs, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const checked = (page, id) => page.locator('#' + id).isChecked();
const flip = (page, id) => page.locator('#' + id).click({ force: true });

test('Performance, Game Mode and Latency switches stand where the server answers, not where they were clicked', async () => {
  for (const [id, path] of [['perfToggle', '/api/perfmode'], ['gameToggle', '/api/gamemode'], ['latToggle', '/api/latency']]) {
    // Start-up read, then: refused with a message holding markup characters, granted, a server
    // gone, and an answer without `on`.
    const posts = [{ on: false, message: 'Needs admin — "Restart as admin" & try again (<b>UAC</b> > 0).' }, { on: true, message: 'On.' }, ABORT, { message: 'odd' }];
    let seen;
    await withPage(browser, {
      before: async page => { seen = await answer(page, path, r => r.method === 'POST' ? posts.shift() : { on: true }); },
    }, async ({ page, errors }) => {
      await until(() => checked(page, id), id + ' read at start-up');
      await flip(page, id);                       // off: refused, the answer says on:false
      await toastIs(page, 'Needs admin — "Restart as admin" & try again (<b>UAC</b> > 0).');
      assert.equal(await checked(page, id), false);
      await flip(page, id);
      await toastIs(page, 'On.');
      assert.equal(await checked(page, id), true);
      await flip(page, id);                       // the server is gone: the user's position stays
      await toastIs(page, "Couldn't reach the server.");
      assert.equal(await checked(page, id), false);
      await flip(page, id);                       // no `on` in the answer: off
      await toastIs(page, 'odd');
      assert.equal(await checked(page, id), false);
      assert.deepEqual(seen.filter(r => r.method === 'POST').map(r => r.body), [{ on: false }, { on: true }, { on: false }, { on: true }]);
      assert.equal(await page.locator('#toast b').count(), 0, 'server text never becomes markup');
      assert.deepEqual(errors, []);
    });
  }
});

test('Auto-Boost: the server decides the switch; its status refreshes every 4 s only while it is on', async () => {
  const T0 = Date.parse('2026-01-05T10:00:00Z');
  let state = { on: false, active: '', autoClose: true, lastClosed: [] };
  let refuse = false;
  let abSeen, acSeen;
  await withPage(browser, {
    clock: T0,
    before: async page => {
      abSeen = await answer(page, '/api/autoboost', r => {
        if (r.method === 'POST' && !refuse) state = { ...state, on: r.body.on };
        return state;
      });
      acSeen = await answer(page, '/api/autoclose', r => r.body.on ? { on: true } : { on: false, reopened: 3 });
    },
  }, async ({ page, errors }) => {
    const gets = () => abSeen.filter(r => r.method === 'GET').length;
    await until(() => checked(page, 'autoCloseToggle'), 'Auto-Close set from the Auto-Boost read');
    assert.equal(await checked(page, 'autoToggle'), false);
    assert.equal(gets(), 1);
    await page.clock.runFor(12000);
    assert.equal(gets(), 1, 'no refresh while Auto-Boost is off');

    await flip(page, 'autoToggle');
    await toastIs(page, 'Auto-Boost on — watching for your profile games. Minimize TRAXELON to keep it running.');
    state = { on: true, active: 'Cyberpunk 2077', autoClose: true, lastClosed: ['chrome', 'discord'] };
    await page.clock.runFor(4000);
    await textIs(page, '#abStatus', '· boosting Cyberpunk 2077');
    await textIs(page, '#acStatus', '· last freed 2 apps');
    state = { on: true, active: '', autoClose: false };
    await page.clock.runFor(4000);
    await textIs(page, '#abStatus', '');
    await textIs(page, '#acStatus', '');
    assert.equal(await checked(page, 'autoCloseToggle'), false);

    // The server refuses to switch it off: the switch stays on and says so.
    state = { on: true, active: 'Doom', autoClose: false, lastClosed: ['x'] };
    refuse = true;
    await page.evaluate(() => { const s = document.getElementById('autoToggle'); s.checked = false; s.dispatchEvent(new Event('change')); });
    await toastIs(page, 'Auto-Boost on — watching for your profile games. Minimize TRAXELON to keep it running.');
    assert.equal(await checked(page, 'autoToggle'), true);
    await textIs(page, '#abStatus', '· boosting Doom');

    // Off for real: the texts keep their last value and nothing more is asked.
    refuse = false;
    await page.evaluate(() => { const s = document.getElementById('autoToggle'); s.checked = false; s.dispatchEvent(new Event('change')); });
    await toastIs(page, 'Auto-Boost off.');
    const before = gets();
    state = { on: false, active: 'Later', lastClosed: [] };
    await page.clock.runFor(12000);
    assert.equal(gets(), before);
    await textIs(page, '#abStatus', '· boosting Doom');

    await flip(page, 'autoCloseToggle');
    await toastIs(page, 'Auto-Close on — browsers + background hogs will close when a profiled game launches.');
    await flip(page, 'autoCloseToggle');
    await toastIs(page, 'Auto-Close off — reopened 3 app(s) that were closed.');
    assert.deepEqual(acSeen.map(r => r.body), [{ on: true }, { on: false }]);
    assert.deepEqual(errors, []);
  });
});

test('boost bar: one click boosts, re-reads the three switches and scans; a failure skips the rest', async () => {
  let fail = false;
  let boosts, perf, top;
  await withPage(browser, {
    before: async page => {
      boosts = await answer(page, '/api/boost', () => fail ? ABORT : { ok: true, freedMB: 812 });
      perf = await answer(page, '/api/perfmode', { on: true });
      await answer(page, '/api/gamemode', { on: true });
      await answer(page, '/api/latency', { on: true });
      top = await answer(page, '/api/top', [{ name: 'chrome', mb: 900 }]);
    },
  }, async ({ page, errors }) => {
    await until(() => perf.length === 1, 'start-up read');
    await page.click('#boostBar .bb-title');
    await toastIs(page, '⚡ Boosted: Performance + Game Mode + Latency ON · freed 812 MB RAM. Close background hogs below for even more.');
    await until(() => perf.length === 2 && top.length === 1, 're-read and scan');
    assert.deepEqual(await Promise.all(['perfToggle', 'gameToggle', 'latToggle'].map(id => checked(page, id))), [true, true, true]);
    await page.click('#btnBoost');               // the button runs it once, not twice
    await until(() => top.length === 2, 'second scan');
    assert.equal(boosts.length, 2);
    assert.deepEqual(boosts.map(b => b.method), ['POST', 'POST']);
    fail = true;
    await page.click('#btnBoost');
    await toastIs(page, 'Boost failed.');
    assert.equal(perf.length, 3);
    assert.equal(top.length, 2);
    assert.deepEqual(errors, []);
  });
});

test('battery notice follows the power answer every 15 s; hybrid graphics needs a discrete and an integrated adapter', async () => {
  const T0 = Date.parse('2026-01-05T10:00:00Z');
  const power = [{ hasBattery: true, onAC: false, battery: 41 }, { hasBattery: false, onAC: false, battery: 0 }, ABORT, { hasBattery: true, onAC: true, battery: 99 }];
  let specs = { cpuName: 'CPU', threads: 8, gpuNames: ['NVIDIA GeForce RTX 4060 Laptop GPU', 'AMD Radeon(TM) Graphics'], ramTotalMB: 16384, os: 'Windows 11', admin: true, tier: 'mid' };
  await withPage(browser, {
    clock: T0,
    before: async page => {
      await answer(page, '/api/power', () => power.length > 1 ? power.shift() : power[0]);
      await answer(page, '/api/specs', () => specs);
    },
  }, async ({ page, errors }) => {
    const bat = () => page.locator('#batNotice').evaluate(e => e.hidden ? null : e.textContent);
    await until(async () => (await bat()) !== null, 'battery notice');
    assert.equal(await bat(), '⚠ Running on battery (41%) — laptops throttle GPU & CPU hard when unplugged. Plug in the charger for full gaming performance. This is the #1 hidden FPS killer on laptops.');
    await page.clock.runFor(15000);
    await until(async () => (await bat()) === null, 'no battery: hidden');
    await page.clock.runFor(15000);              // a failed check leaves it as it was
    assert.equal(await bat(), null);
    await page.clock.runFor(15000);
    assert.equal(await bat(), null, 'on the charger: hidden');

    assert.equal(await page.locator('#hybridNotice').isVisible(), true);
    const cases = [
      [['NVIDIA GeForce RTX 4060 Laptop GPU', 'Intel(R) UHD Graphics'], true],
      [['AMD Radeon RX Vega'], true],
      [['AMD Radeon RX 7800 XT'], false],
      [['NVIDIA GeForce RTX 4060', 'AMD Radeon(TM) 780M Graphics'], false],
      [['AMD Radeon RX 6600', 'AMD Radeon(TM) Graphics'], true],
      [['Intel(R) Iris(R) Xe Graphics'], false],
      [['NVIDIA GeForce GTX 1650', 'Intel(R) HD Graphics 630'], true],
      [['ProRX 580 adapter', 'Intel(R) UHD Graphics'], false],
      [['Radeon RX580', 'Vega 8'], true],
      [[], false],
    ];
    for (const [names, want] of cases) {
      specs = { ...specs, gpuNames: names };
      await page.evaluate(() => loadSpecs());
      await until(async () => (await page.locator('#hybridNotice').isVisible()) === want, JSON.stringify(names));
    }
    assert.deepEqual(errors, []);
  });
});

test('against the program: Game Mode through reg, a Performance Mode the system refuses, and the boost bar', async () => {
  const fakes = {
    reg: [{ match: 'add', exit: 0 },
      { match: 'GameBar', times: 1, stdout: '    AllowAutoGameMode    REG_DWORD    0x0\r\n', then: { stdout: '    AllowAutoGameMode    REG_DWORD    0x1\r\n' } }],
  };
  let reads = 0;
  const before = page => page.on('requestfinished', r => { if (r.method() === 'GET' && new URL(r.url()).pathname === '/api/gamemode') reads++; });
  await withPage(browser, { fakes, before }, async ({ prog, page, errors }) => {
    // The start-up read answered and taken in (a frame later) before the switch is flipped.
    await until(() => reads >= 1, 'Game Mode read at start-up');
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 50))));
    assert.equal(await checked(page, 'gameToggle'), false, JSON.stringify(prog.calls('reg')));
    await flip(page, 'gameToggle');
    await toastIs(page, 'Windows Game Mode on.');
    assert.equal(await checked(page, 'gameToggle'), true);
    assert.ok(prog.calls('reg').some(a => a.join(' ') === 'add HKCU\\Software\\Microsoft\\GameBar /v AllowAutoGameMode /t REG_DWORD /d 1 /f'));

    // No power plan can be set here: the switch goes back off with the program's own sentence.
    await flip(page, 'perfToggle');
    await until(async () => /^(Performance Mode needs admin - click 'Restart as admin' up top, then try again\.|Couldn't switch the power plan on this system\.)$/
      .test(await page.locator('#toast').textContent()), 'the refusal');
    assert.equal(await checked(page, 'perfToggle'), false);

    await page.click('#btnBoost');
    await until(async () => /^⚡ Boosted: Performance \+ Game Mode \+ Latency ON · freed \d+ MB RAM\. Close background hogs below for even more\.$/
      .test(await page.locator('#toast').textContent()), 'boosted');
    assert.equal(await page.locator('#batNotice').isHidden(), true);
    assert.deepEqual(errors, []);
  });
});

test('against the program: Auto-Boost picks up a running profile game, and the status line follows it', async () => {
  const fakes = {
    powercfg: POWER_PLANS,
    reg: [{ exit: 0, stdout: 'The operation completed successfully.\r\n' }],
    powershell: [{ match: 'Stop-Process', stdout: 'spotify|C:\\Apps\\Spotify.exe\r\n' }],
  };
  let game, firstRead;
  const before = page => { firstRead = page.waitForResponse(r => new URL(r.url()).pathname === '/api/autoboost'); };
  await withPage(browser, { fakes, before }, async ({ prog, page, errors }) => {
    const saved = await fetch(prog.url + '/api/profiles', {
      method: 'POST', headers: { 'X-TX-Token': prog.token, 'Content-Type': 'application/json' },
      body: JSON.stringify({ game: 'TX <Game> & co', processName: 'TXGame', perfMode: true }),
    });
    assert.equal(saved.status, 200);
    await firstRead;   // the switches stand as the program says before they are flipped
    await flip(page, 'autoCloseToggle');
    await toastIs(page, 'Auto-Close on — browsers + background hogs will close when a profiled game launches.');
    await flip(page, 'autoToggle');
    await toastIs(page, 'Auto-Boost on — watching for your profile games. Minimize TRAXELON to keep it running.');
    assert.equal(await checked(page, 'autoToggle'), true);

    // A real process named like the profile's program, with the ending the profile leaves out.
    const exe = join(prog.dir, 'txgame.exe');
    copyFileSync('/bin/sleep', exe);
    game = spawn(exe, ['60'], { stdio: 'ignore' });
    await until(async () => (await page.locator('#abStatus').textContent()) === '· boosting TX <Game> & co', 'the game boosted, its name shown as text', 30000);
    await until(async () => (await page.locator('#acStatus').textContent()) === '· last freed 1 apps', 'the closed apps counted', 30000);

    game.kill();
    await until(async () => (await page.locator('#abStatus').textContent()) === '', 'the boost undone', 30000);
    await flip(page, 'autoToggle');
    await toastIs(page, 'Auto-Boost off.');
    assert.equal(await checked(page, 'autoToggle'), false);
    assert.deepEqual(errors, []);
  }).finally(() => game?.kill());
});
