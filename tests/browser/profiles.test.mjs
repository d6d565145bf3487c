// Profiles tab against the real profile store: a new profile from the machine's recommendations,
// ticks, edit and cancel, Apply, and delete.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { POWER_PLANS, POWER_PLAN_HIGH, launchBrowser, outFile, until, withPage } from './harness.mjs';
import { ABORT, answer, textIs, textOf, toastIs } from './answers.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const stored = prog => JSON.parse(readFileSync(join(prog.dir, 'appdata', 'GlintMeter', 'profiles.json'), 'utf8'));
const cards = page => page.$$eval('#profList .pcard', cs => cs.map(c => c.querySelector('.pc-title').textContent));

test('a profile is created from the recommendations, ticked, edited, applied and deleted', async () => {
  const applyAnswers = [{ ok: true, messages: ['Performance Mode ON', 'High priority set for <game>.exe & co'] }, 'not found', ABORT, {}];
  let applies, perfReads;
  await withPage(browser, {
    before: async page => {
      applies = await answer(page, '/api/applyProfile', () => applyAnswers.shift());
      perfReads = await answer(page, '/api/perfmode', { on: true });
    },
  }, async ({ prog, page, errors }) => {
    await page.click('#tab-prof');
    await textIs(page, '#profList', 'No profiles yet. Create one for a game you play often.');

    // New: defaults, and the machine's recommendations as the checklist, characters and all.
    await page.click('#btnNewProfile');
    await until(async () => (await page.locator('#edRows .ed-row').count()) > 3, 'recommended settings');
    const fields = await page.evaluate(() => ({
      fps: document.getElementById('edFps').value,
      ticks: ['edPerf', 'edGameMode', 'edLat', 'edHigh'].map(id => document.getElementById(id).checked),
      rows: Array.from(document.querySelectorAll('#edRows .ed-row'), r => [r.querySelector('.ed-n').value, r.querySelector('.ed-v').value]),
    }));
    assert.equal(fields.fps, '60');
    assert.deepEqual(fields.ticks, [true, true, true, false]);
    assert.ok(fields.rows.some(([, v]) => v === 'On if RTX 40/50 & base FPS >= 50 - else Off'), JSON.stringify(fields.rows));
    await page.click('#edSave');
    await until(async () => (await cards(page)).length === 1, 'one card');
    assert.deepEqual(await cards(page), ['Untitled']);
    let p = stored(prog)[0];
    assert.ok(p.settings.some(s => s.value === 'On if RTX 40/50 & base FPS >= 50 - else Off'), 'saved back exactly as the server sent it');
    const card = '#profList .pcard';
    assert.equal(await textOf(page, `${card} .lbl`), 'target 60 FPS');
    assert.deepEqual(await page.$$eval(`${card} .badge`, bs => bs.map(b => b.textContent)), ['Performance Mode', 'Game Mode', 'Latency']);

    // A tick restyles the row and saves the whole profile.
    await page.locator(`${card} .nv input`).nth(1).check();
    assert.equal(await page.locator(`${card} .nv`).nth(1).evaluate(r => r.classList.contains('done')), true);
    await until(() => stored(prog)[0].settings[1].done === true, 'tick saved');

    // Edit, change everything, cancel: nothing changes.
    await page.click(`${card} >> text=Edit`);
    await page.fill('#edGame', 'Changed');
    await page.locator('#edRows .ed-row .ed-v').nth(1).fill('Off');
    await page.click('#edCancel');
    assert.equal(await page.locator('#profEdit').count(), 0);
    assert.deepEqual(await cards(page), ['Untitled']);
    assert.equal(stored(prog)[0].settings[1].value, 'On if RTX 40/50 & base FPS >= 50 - else Off');

    // Edit for real: the edited row keeps its tick, an added row starts unticked, a removed one goes.
    await page.click(`${card} >> text=Edit`);
    await page.fill('#edGame', 'Cyberpunk "2077" <PL>');
    await page.fill('#edProc', 'Cyberpunk2077.exe');
    await page.fill('#edFps', '');
    await page.uncheck('#edLat');
    await page.check('#edHigh');
    await page.locator('#edRows .ed-row .ed-v').nth(1).fill('On & base FPS >= 60');
    await page.locator('#edRows .ed-row button').nth(0).click();
    await page.click('#edAdd');
    await page.locator('#edRows .ed-row .ed-n').last().fill('Film grain');
    await page.locator('#edRows .ed-row .ed-v').last().fill('Off');
    await page.fill('#edNotes', 'Patch 2.1 <notes>');
    await page.click('#edSave');
    await until(async () => (await cards(page))[0] === 'Cyberpunk "2077" <PL>', 'edited card');
    p = stored(prog)[0];
    assert.equal(p.processName, 'Cyberpunk2077.exe');
    assert.equal(p.targetFps, 0);
    assert.deepEqual([p.perfMode, p.gameMode, p.latency, p.highPriority], [true, true, false, true]);
    assert.deepEqual(p.settings[0], { name: 'Frame Generation', value: 'On & base FPS >= 60', done: true });
    assert.deepEqual(p.settings.at(-1), { name: 'Film grain', value: 'Off', done: false });
    assert.equal(p.notes, 'Patch 2.1 <notes>');
    assert.equal(await textOf(page, `${card} .lbl`), 'target — FPS');
    assert.deepEqual(await page.$$eval(`${card} .badge`, bs => bs.map(b => b.textContent)), ['Performance Mode', 'Game Mode', 'High priority', 'Cyberpunk2077.exe']);
    await page.screenshot({ path: outFile('tab-profiles.png'), fullPage: true });

    // Apply: the messages one per line, then the Performance switch is read again.
    const reads = perfReads.length;
    await page.click(`${card} >> text=Apply`);
    await until(async () => (await page.locator('#toast').innerHTML()) === 'Performance Mode ON<br>High priority set for &lt;game&gt;.exe &amp; co', 'apply toast');
    await until(() => perfReads.length === reads + 1, 'Performance Mode re-read');
    assert.deepEqual(applies[0].body, { id: p.id });
    for (const shown of ['Apply failed.', 'Apply failed.', '']) {
      await page.evaluate(() => { document.getElementById('toast').textContent = 'x'; });
      await page.click(`${card} >> text=Apply`);
      await toastIs(page, shown);
    }

    // Deleting the profile being edited leaves the editor open; saving stores it again.
    await page.click(`${card} >> text=Edit`);
    await page.click(`${card} >> text=Delete`);
    await textIs(page, '#profList', 'No profiles yet. Create one for a game you play often.');
    assert.deepEqual(stored(prog), []);
    await page.click('#edSave');
    await until(async () => (await cards(page)).length === 1, 'stored again');
    assert.equal(stored(prog)[0].id, p.id);
    assert.deepEqual(errors, []);
  });
});

test('the list survives odd answers: null, not JSON, and a server that has gone away', async () => {
  const lists = [null, 'not json', ABORT, [{ id: 'a', game: '<img src=x onerror="window.__xss=1">', targetFps: 144, settings: null }]];
  await withPage(browser, {
    before: async page => { await answer(page, '/api/profiles', r => r.method === 'GET' ? lists.shift() : {}); },
  }, async ({ page, errors }) => {
    // Start-up read the null; every switch to the tab reads the list again.
    for (let i = 0; i < 2; i++) {
      await page.click('#tab-prof');
      await textIs(page, '#profList', 'No profiles yet. Create one for a game you play often.');
      await page.click('#tab-mon');
    }
    await page.click('#tab-prof');
    await until(async () => (await cards(page)).length === 1, 'one card');
    assert.deepEqual(await cards(page), ['<img src=x onerror="window.__xss=1">']);
    assert.equal(await textOf(page, '#profList .pcard .badge'), 'no system actions');
    assert.equal(await page.evaluate('window.__xss'), undefined);
    assert.deepEqual(errors, []);
  });
});

test('against the program: Apply shows the program\'s own messages and the Performance switch follows', async () => {
  const fakes = {
    powercfg: POWER_PLANS,
    reg: [{ exit: 0 }],
    powershell: [{ match: 'PriorityClass', stdout: 'notrunning\r\n' }],
  };
  let firstRead;
  const before = page => { firstRead = page.waitForResponse(r => new URL(r.url()).pathname === '/api/perfmode'); };
  await withPage(browser, { fakes, before }, async ({ prog, page, errors }) => {
    await firstRead;
    assert.equal(await page.locator('#perfToggle').isChecked(), false);
    await page.click('#tab-prof');
    await page.click('#btnNewProfile');
    await page.fill('#edGame', 'TX Game');
    await page.fill('#edProc', 'TXGame.exe');
    await page.check('#edHigh');
    await page.click('#edSave');
    await until(async () => (await cards(page)).length === 1, 'the saved card');

    await page.click('#profList .pcard >> text=Apply');
    await until(async () => (await page.locator('#toast').innerHTML()) === [
      'Performance Mode on (high-performance power plan).',
      'Windows Game Mode on.',
      'Latency Mode on: 1 ms system timer + mouse acceleration off.',
      "txgame isn't running yet - re-apply once it's open.",
    ].join('<br>'), 'the program\'s messages, one per line');
    await until(() => page.locator('#perfToggle').isChecked(), 'Performance Mode read again: on');
    assert.ok(prog.calls('powercfg').some(a => a.join(' ') === '/setactive ' + POWER_PLAN_HIGH));
    assert.deepEqual(errors, []);
  });
});
