// FRAME TIMES panel of the FPS group against the real server: capture files planted in the
// captures folder of the program's temporary Documents folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, existsSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, outFile, until, withPage } from './harness.mjs';
import { textIs, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const HEADER = 'Application,ProcessID,SwapChainAddress,Runtime,SyncInterval,PresentFlags,AllowsTearing,PresentMode,' +
  'Dropped,TimeInSeconds,MsBetweenPresents,MsBetweenDisplayChange,MsInPresentAPI,MsUntilRenderComplete,MsUntilDisplayed';

// A run of n frames of base ms with every k-th frame a spike of spike ms, then the extra frames.
function capture(app, n, base, k, spike, extra = []) {
  const rows = [HEADER];
  let clock = 0;
  for (let i = 0; i < n; i++) {
    const t = i % k === k - 1 ? spike : base + (i % 7) * 0.1;
    clock += t / 1000;
    rows.push(`${app},4242,0x1F2A,DXGI,1,0,0,Hardware: Independent Flip,0,${clock.toFixed(6)},${t},${t},0.2,1.5,8.1`);
  }
  for (const t of extra) rows.push(`${app},4242,0x1F2A,DXGI,1,0,0,Hardware: Independent Flip,0,${clock.toFixed(6)},${t},${t},0.2,1.5,8.1`);
  return rows.join('\n') + '\n';
}

const folderOf = prog => join(prog.dir, 'user', 'Documents', 'TRAXELON', 'Captures');
function plant(prog, name, text, secondsAgo) {
  const dir = folderOf(prog);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), text);
  const t = Date.now() / 1000 - secondsAgo;
  utimesSync(join(dir, name), t, t);
}

const rows = page => page.evaluate(() => [...document.querySelectorAll('#ftRows tr')].map(r => [r.dataset.file, r.className]));
const colour = (page, sel) => page.locator(sel).evaluate(el => getComputedStyle(el).color);
const GREEN = 'rgb(110, 231, 168)', PINK = 'rgb(255, 79, 154)';

// Pixels of the chart that differ from its first pixel (the background): a drawn chart has many.
const inkedPixels = page => page.evaluate(() => {
  const c = document.getElementById('ftChart');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i + 3] !== 0) n++;
  return n;
});

test('captures: empty folder, table, chart, comparison, delete and open folder', async () => {
  await withPage(browser, {}, async ({ page, prog, errors }) => {
    await page.evaluate(() => setGroup('fps'));
    await until(() => page.locator('#ftEmpty').isVisible(), 'empty-folder note');
    assert.match(await page.locator('#ftEmpty').textContent(), /live counter.*PresentMon or CapFrameX/);
    assert.equal(await page.locator('#ftWrap').isVisible(), false);
    assert.equal(await page.locator('#ftFolder').textContent(), folderOf(prog));

    // Run A: 2 % of frames at 40 ms; run B, after a boost: half as many spikes, of 20 ms, but one
    // long hitch of 90 ms.
    plant(prog, 'cyberpunk-before.csv', capture('Cyberpunk2077.exe', 3000, 8, 50, 40), 600);
    plant(prog, 'cyberpunk-after.csv', capture('Cyberpunk2077.exe', 3000, 7, 100, 20, [90]), 300);
    plant(prog, 'notes <img src=x onerror="window.__xss=1">.csv', 'a,b\n1,2\n', 100);
    plant(prog, 'readme.txt', 'not listed', 50);
    await page.click('text=↻ Refresh');
    await until(async () => (await rows(page)).length === 3, 'three rows');
    assert.deepEqual(await rows(page), [
      ['notes <img src=x onerror="window.__xss=1">.csv', 'bad'],
      ['cyberpunk-after.csv', ''],
      ['cyberpunk-before.csv', ''],
    ]);
    assert.equal(await page.locator('#ftEmpty').isVisible(), false);
    assert.match(await page.locator('#ftRows tr.bad').innerText(), /not a frame-time capture \(no MsBetweenPresents column\)/);
    const cells = await page.locator('#ftRows tr').nth(2).locator('td').allInnerTexts();
    assert.match(cells[0], /^Cyberpunk2077\.exe\s+cyberpunk-before\.csv$/);
    assert.match(cells[1], /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    assert.deepEqual(cells.slice(2, 8), ['26.8 s', '111.9', '25.0', '25.0', '40.00', '60']);

    // One row: its chart and figures.
    await page.locator('#ftRows tr').nth(2).click();
    await until(() => page.locator('#ftDetail').isVisible(), 'detail');
    await until(async () => (await page.locator('#ftChart').getAttribute('data-drawn')) === '1', 'chart drawn');
    assert.ok(await inkedPixels(page) > 2000, 'the chart has lines and labels');
    assert.match(await page.locator('#ftHeadline').innerText(), /^Cyberpunk2077\.exe/);
    assert.match(await page.locator('#ftLegend').innerText(), /A · cyberpunk-before\.csv · p99 40\.00 ms/);
    assert.match(await page.locator('#ftFigs').innerText(), /1% low FPS\s+25\.0/);

    // A second row: the comparison, B against A.
    await page.locator('#ftRows tr').nth(1).click();
    await until(async () => (await page.locator('#ftChart').getAttribute('data-drawn')) === '2', 'two runs drawn');
    await textIs(page, '#ftHeadline .better', '1% low +100.0 %');
    assert.equal(await colour(page, '#ftHeadline .better'), GREEN);
    const change = async key => {
      const cell = page.locator(`#ftFigs tr[data-fig="${key}"] td`).nth(3);
      return [await cell.innerText(), await cell.evaluate(el => getComputedStyle(el).color)];
    };
    assert.deepEqual(await change('avgFps'), ['+19.9 %', GREEN]);
    assert.deepEqual(await change('p99Ms'), ['-50.0 %', GREEN]);  // lower ms is better
    assert.deepEqual(await change('stutters'), ['-48.3 %', GREEN]);  // 31 against 60
    assert.deepEqual(await change('maxMs'), ['+125.0 %', PINK]);  // the 90 ms hitch
    assert.equal((await change('frames'))[0], '+0.0 %');
    assert.equal(await page.locator('#ftRows tr.sel-a').getAttribute('data-file'), 'cyberpunk-before.csv');
    assert.equal(await page.locator('#ftRows tr.sel-b').getAttribute('data-file'), 'cyberpunk-after.csv');
    await page.screenshot({ path: outFile('captures-compare.png'), fullPage: true });

    // Picking the base run again lets it go: the other one is charted alone.
    await page.locator('#ftRows tr.sel-a').click();
    await until(async () => (await page.locator('#ftChart').getAttribute('data-drawn')) === '1', 'one run again');
    assert.match(await page.locator('#ftLegend').innerText(), /A · cyberpunk-after\.csv/);

    // Delete the broken file and the charted one.
    await page.locator('#ftRows tr.bad .ft-del').click();
    await toastIs(page, 'Deleted notes <img src=x onerror="window.__xss=1">.csv.');
    await until(async () => (await rows(page)).length === 2, 'two rows');
    assert.equal(existsSync(join(folderOf(prog), 'notes <img src=x onerror="window.__xss=1">.csv')), false);
    await page.locator('#ftRows tr.sel-a .ft-del').click();
    await until(async () => (await rows(page)).length === 1, 'one row');
    assert.equal(await page.locator('#ftDetail').isVisible(), false);
    assert.equal(existsSync(join(folderOf(prog), 'cyberpunk-after.csv')), false);
    assert.equal(existsSync(join(folderOf(prog), 'cyberpunk-before.csv')), true);

    await page.click('text=Open folder');
    await until(() => prog.calls('xdg-open').some(a => a[0] === folderOf(prog)), 'folder opened');

    // The panel reads the folder when the group is shown, and never on its own.
    const calls = [];
    page.on('request', r => { if (r.url().includes('/api/captures')) calls.push(r.url()); });
    await page.waitForTimeout(1500);
    assert.equal(calls.length, 0);
    await page.evaluate(() => { setGroup('live'); setGroup('fps'); });
    await until(() => calls.length === 1, 'list read on showing the group');
    assert.equal(await page.evaluate('window.__xss'), undefined);
    assert.deepEqual(errors, []);
  });
});
