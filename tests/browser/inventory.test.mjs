// Specs and FPS groups: the inventory grid from the system report, the bottleneck card and GPU routing.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, until, withPage } from './harness.mjs';
import { ABORT, answer, shoot, textIs, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const REPORT = {
  cpu: { name: 'AMD Ryzen 7 7800X3D 8-Core Processor', cores: 8, threads: 16, maxClockMHz: 4201, currentClockMHz: 4201, addrWidth: 64,
    socket: 'AM5', l2KB: 8192, l3KB: 98304 },
  system: { manufacturer: 'Micro-Star International Co., Ltd.', model: 'MS-7D75', systemType: 'x64-based PC', ramTotalGB: 31.1 },
  board: { manufacturer: 'Micro-Star International Co., Ltd.', product: 'MAG B650 TOMAHAWK WIFI (MS-7D75)', bios: '1.A0',
    biosDate: '20240105000000.000000+000', secureBoot: null },
  os: { caption: 'Microsoft Windows 11 Pro', version: '10.0.22631', build: '22631', arch: '64-bit', booted: '20251214081500.500000+060',
    uptimeHours: 30, installed: '20230301101010.000000+060' },
  memory: [
    { slot: 'DIMM 1', capacityGB: 16, smbType: 34, form: 8, configMHz: 6000, speedMHz: 4800, manufacturer: 'Kingston   ', part: 'KF560C36-16' },
    { slot: null, capacityGB: null, smbType: 0, form: 0, configMHz: 0, speedMHz: 4800, manufacturer: '', part: '' },
  ],
  gpus: [
    { name: 'NVIDIA GeForce RTX 4070', driver: '32.0.15.6094', driverDate: '20240913000000.000000-000', vramMB: 4095, mode: '3440 x 1440 x 4294967296 colors',
      curW: 3440, curH: 1440, refreshHz: 144 },
    { name: 'AMD Radeon(TM) <img src=x onerror="window.__xss=1">Graphics', driver: null, driverDate: '2024', vramMB: 4097,
      mode: '1920 x 1080 x 4294967296 colors', curW: null, curH: null, refreshHz: null },
  ],
  disks: [{ model: 'Samsung SSD 990 PRO 2TB', sizeGB: 1863, type: 'Fixed hard disk media' }, { model: null, sizeGB: null, type: null }],
  volumes: [{ drive: 'C:', totalGB: 930.5, freeGB: 50.2 }, { drive: 'D:', totalGB: 0, freeGB: 0 }],
  net: [{ desc: 'Intel(R) Ethernet Controller I225-V', ip: '192.168.1.20, fe80::1', gateway: '192.168.1.1', dns: '' }],
  power: { hasBattery: true, chargePct: 15, status: 2 },
};

// Every card of the grid as [title, [label, value, colour class]...]; a heading row has no value.
const grid = page => page.evaluate(() => [...document.querySelectorAll('#specsBody .sp-card')].map(c => [
  c.querySelector('.sp-t').textContent,
  ...[...c.querySelectorAll('.sp-row')].map(r => r.classList.contains('sp-head') ? [r.textContent]
    : [r.querySelector('.sp-l').textContent, r.querySelector('.sp-v').textContent, r.querySelector('.sp-v').className.replace('sp-v', '').trim()]),
]));

test('the inventory is asked again while pending, then drawn with every code translated and missing fields left out', async () => {
  // The report script answers only once the page has met the pending answer.
  const fakes = { powershell: [{ match: 'Win32_Battery', stdout: JSON.stringify(REPORT) + '\r\n', gate: 'report.go' }] };
  await withPage(browser, { fakes }, async ({ prog, page, errors }) => {
    await textIs(page, '#specsBody', 'Gathering full system inventory… (a few seconds)');
    writeFileSync(join(prog.fakedir, 'report.go'), '');
    await until(async () => (await page.locator('.sp-card').count()) > 0, 'the grid', 15000);
    assert.deepEqual(await grid(page), [
      ['Processor', ['Model', 'AMD Ryzen 7 7800X3D 8-Core Processor', ''], ['Cores / Threads', '8 cores · 16 threads', ''],
        ['Base clock', '4.20 GHz', ''], ['Current clock', '4.20 GHz', ''], ['Socket', 'AM5', ''], ['L2 / L3 cache', '8.0 MB / 96 MB', ''],
        ['Instruction set', '64-bit', '']],
      ['System', ['Manufacturer', 'Micro-Star International Co., Ltd.', ''], ['Model', 'MS-7D75', ''], ['Type', 'x64-based PC', ''],
        ['Installed RAM', '31.1 GB', '']],
      // secureBoot null (legacy firmware): no Secure Boot row.
      ['Motherboard / BIOS', ['Board', 'Micro-Star International Co., Ltd. MAG B650 TOMAHAWK WIFI (MS-7D75)', ''], ['BIOS version', '1.A0', ''],
        ['BIOS date', '2024-01-05', '']],
      ['Operating system', ['Edition', 'Microsoft Windows 11 Pro', ''], ['Version', '10.0.22631 · build 22631', ''], ['Architecture', '64-bit', ''],
        ['Uptime', '1.3 days', ''], ['Installed', '2023-03-01', '']],
      ['Memory (2 modules)', ['DIMM 1', '16 GB · DDR5 · DIMM · 6000 MHz · Kingston', ''], ['· Part', 'KF560C36-16', ''], ['DIMM', '? GB · 4800 MHz', '']],
      // A date shorter than eight characters and an unknown driver leave the driver row out.
      ['Graphics (2)', ['NVIDIA GeForce RTX 4070'], ['· Driver', '32.0.15.6094 (2024-09-13)', ''], ['· VRAM', '4095 MB *', ''],
        ['· Output', '3440×1440 @ 144 Hz', ''],
        ['AMD Radeon(TM) <img src=x onerror="window.__xss=1">Graphics'], ['· VRAM', '4097 MB', ''], ['· Output', '1920 x 1080 x 4294967296 colors', '']],
      ['Drives (2)', ['Samsung SSD 990 PRO 2TB', '1863 GB · Fixed hard disk media', ''], ['Disk', '? GB', '']],
      ['Volumes', ['C:', '50.2 GB free / 930.5 GB', 'warn'], ['D:', '0 GB free / 0 GB', '']],
      ['Battery', ['Charge', '15 %', 'warn'], ['Status', 'On AC power', '']],
      ['Network', ['Intel(R) Ethernet Controller I225-V', '192.168.1.20, fe80::1  ·  gw 192.168.1.1', '']],
    ]);
    const wide = await page.$$eval('#specsBody .sp-card', cs => cs.filter(c => c.classList.contains('wide')).map(c => c.querySelector('.sp-t').textContent));
    assert.deepEqual(wide, ['Processor', 'Memory (2 modules)', 'Graphics (2)', 'Network']);
    assert.equal(await page.locator('.sp-foot').textContent(), '* Windows under-reports VRAM ≥ 4 GB; the Live tab shows true VRAM via the GPU driver.');
    assert.equal(await page.evaluate('window.__xss'), undefined);
    assert.deepEqual(errors, []);
    await shoot(page, 'specs');
  });
});

test('the inventory drawn from odd answers, and its failure texts', async () => {
  const reply = { body: { pending: true } };
  await withPage(browser, {
    before: page => answer(page, '/api/sysinfo', () => reply.body),
  }, async ({ page, errors }) => {
    await textIs(page, '#specsBody', 'Gathering full system inventory… (a few seconds)');
    const show = async body => {
      reply.body = body;
      await page.evaluate(() => loadSysInfo());
      return grid(page);
    };
    // Everything missing: only the processor card, which always has its counts and caches.
    assert.deepEqual(await show({}), [['Processor', ['Cores / Threads', '? cores · ? threads', ''], ['L2 / L3 cache', '0.0 MB / 0 MB', '']]]);
    assert.deepEqual(await show({ cpu: null, memory: null, gpus: [{ vramMB: 8192, curW: 1920, curH: 1080 }], board: { secureBoot: false },
      os: { uptimeHours: 0, version: '10.0', installed: '2023' }, power: { hasBattery: false, chargePct: 5, status: 4 },
      volumes: [{ drive: 'E:', totalGB: 100, freeGB: 10.4 }] }), [
      ['Processor', ['Cores / Threads', '? cores · ? threads', ''], ['L2 / L3 cache', '0.0 MB / 0 MB', '']],
      ['Motherboard / BIOS', ['Secure Boot', 'Off', 'warn']],
      ['Operating system', ['Version', '10.0 · build ?', ''], ['Uptime', '0 h', '']],
      ['Graphics (1)', ['· VRAM', '8192 MB', ''], ['· Output', '1920×1080', '']],
      ['Volumes', ['E:', '10.4 GB free / 100 GB', 'warn']],
    ]);
    assert.equal(await page.locator('.sp-foot').count(), 0, 'no adapter at or under 4 GB, no footnote');
    assert.deepEqual(await show({ board: { secureBoot: true }, os: { uptimeHours: 23.9 }, power: { hasBattery: true, chargePct: 21, status: 9 } }).then(g => g.slice(1)), [
      ['Motherboard / BIOS', ['Secure Boot', 'On', 'ok']],
      ['Operating system', ['Uptime', '23.9 h', '']],
      ['Battery', ['Charge', '21 %', 'ok']],
    ]);
    for (const body of ['<html>not json</html>', null, [REPORT], ABORT]) {
      reply.body = body;
      await page.evaluate(() => loadSysInfo());
      assert.equal(await page.locator('#specsBody').textContent(), 'System info unavailable.', String(body));
    }
    assert.deepEqual(errors, []);
  });
});

test('the bottleneck card colours its loads and verdict; GPU routing scans, pins one game and forces all', async () => {
  const verdicts = [
    { cpuPct: 92, gpuPct: 31, gpuName: 'NVIDIA GeForce RTX 4070', verdict: 'CPU-bound - your CPU is maxed while the GPU coasts.' },
    { cpuPct: 85, gpuPct: 10, gpuName: '<b>x</b>', verdict: 'Both coasting, and CPU-bound too' },
    { cpuPct: 20, gpuPct: 12, gpuName: '', verdict: 'Both coasting - if this is mid-game' },
    { cpuPct: 84, gpuPct: 97, gpuName: 'RTX', verdict: 'GPU-bound - the GPU is the limit' },
    'not json',
  ];
  const games = { games: [{ name: 'Cyberpunk 2077', exe: 'C:\\Games\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe' },
    { name: `Baldur's Gate 3 <img src=x onerror="window.__xss=1">`, exe: 'C:\\Games\\BG3\\bin\\bg3 & co.exe' }] };
  const scans = [games, { games: null }, 'broken', { games: [] }];
  let bottleneck, scan, pins;
  await withPage(browser, {
    before: async page => {
      bottleneck = await answer(page, '/api/bottleneck', () => verdicts.shift());
      scan = await answer(page, '/api/scangames', () => scans.shift());
      pins = await answer(page, '/api/gpupref', r => r.query.exe.includes('BG3') ? { message: 'GPU preference set — relaunch the game.' } : {});
      await answer(page, '/api/forceallgpu', { ok: true, count: 2, total: 2, message: 'Forced 2 of 2 detected games onto the discrete GPU. Relaunch them to apply.' });
    },
  }, async ({ page, errors }) => {
    const card = () => page.evaluate(() => [...document.querySelectorAll('#fpsCard b, #fpsCard .fd-gpu, #fpsCard .fd-verdict')]
      .map(e => [e.textContent, e.style.color]));
    await page.evaluate(() => setGroup('fps'));
    const red = 'rgb(255, 93, 93)', green = 'rgb(110, 231, 168)', blue = 'rgb(124, 197, 255)', orange = 'rgb(255, 180, 84)';
    for (const want of [
      [['CPU 92%', red], ['GPU 31%', blue], ['NVIDIA GeForce RTX 4070', ''], ['CPU-bound - your CPU is maxed while the GPU coasts.', red]],
      [['CPU 85%', red], ['GPU 10%', blue], ['<b>x</b>', ''], ['Both coasting, and CPU-bound too', red]],
      [['CPU 20%', green], ['GPU 12%', blue], ['', ''], ['Both coasting - if this is mid-game', orange]],
      [['CPU 84%', green], ['GPU 97%', blue], ['RTX', ''], ['GPU-bound - the GPU is the limit', green]],
    ]) {
      await until(async () => JSON.stringify(await card(page)) === JSON.stringify(want), JSON.stringify(want));
      await page.click('text=↻ Re-check');
    }
    await textIs(page, '#fpsCard', "Couldn't read telemetry.");
    assert.equal(bottleneck.length, 5);

    await page.click('text=🔍 Scan my games');
    await until(async () => (await page.locator('#fpsGames .nv').count()) === 2, 'two games');
    assert.deepEqual(await page.locator('#fpsGames .nv-n').allTextContents(), ['Cyberpunk 2077', `Baldur's Gate 3 <img src=x onerror="window.__xss=1">`]);
    await page.locator('#fpsGames .btn').nth(1).click();
    await toastIs(page, 'GPU preference set — relaunch the game.');
    await page.locator('#fpsGames .btn').nth(0).click();
    await toastIs(page, 'Set.');
    assert.deepEqual(pins.map(p => p.query), [
      { pref: '2', exe: 'C:\\Games\\BG3\\bin\\bg3 & co.exe' },
      { pref: '2', exe: 'C:\\Games\\Cyberpunk 2077\\bin\\x64\\Cyberpunk2077.exe' },
    ]);

    await page.click('text=Force onto discrete GPU');
    await toastIs(page, 'Paste a game .exe path first.');
    await page.fill('#fpsPath', '   D:\\Games\\Doom\\doom.exe  ');
    await page.click('text=Force onto discrete GPU');
    await toastIs(page, 'Set.');
    assert.equal(pins.at(-1).query.exe, 'D:\\Games\\Doom\\doom.exe');

    // Force all toasts its own start, then the answer, then scans again (here: games null).
    await page.click('text=⚡ Force ALL onto RTX');
    await toastIs(page, 'Forced 2 of 2 detected games onto the discrete GPU. Relaunch them to apply.');
    await textIs(page, '#fpsGames', 'No games auto-found — paste an .exe path below.');
    await page.click('text=🔍 Scan my games');
    await textIs(page, '#fpsGames', 'Scan failed.');
    await page.click('text=🔍 Scan my games');
    await textIs(page, '#fpsGames', 'No games auto-found — paste an .exe path below.');
    assert.equal(scan.length, 4);
    assert.equal(await page.evaluate('window.__xss'), undefined);
    assert.deepEqual(errors, []);
    await shoot(page, 'fps');
  });
});
