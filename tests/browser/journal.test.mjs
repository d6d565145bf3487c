// The last-session notice against the real program: a restore journal left by a run that was
// killed mid-boost is undone at start, told in one toast, and its closed apps are offered back
// with Reopen and Dismiss.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, until, withPage } from './harness.mjs';
import { toastIs } from './answers.mjs';

const BALANCED = '381b4222-f694-41f0-9685-ff5bb260df2e';
const HIGH = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
const fakes = {
  powercfg: [{ model: 'powercfg', schemes: [[BALANCED, 'Balanced'], [HIGH, 'High performance']], active: HIGH }],
  sc: [{ model: 'sc', services: { SysMain: 'STOPPED' } }],
};

let browser, apps;
before(async () => {
  browser = await launchBrowser();
  apps = mkdtempSync(join(tmpdir(), 'tx-journal-apps-'));
});
after(async () => {
  await browser?.close();
  if (apps) rmSync(apps, { recursive: true, force: true });
});

// A program that notes its name in the fakes' folder when started.
function makeApp(name) {
  const path = join(apps, name);
  writeFileSync(path, `#!/bin/sh\necho ${name} >> "$TX_FAKE_DIR/started.log"\n`);
  chmodSync(path, 0o755);
  return path;
}
const startedApps = prog => {
  const log = join(prog.fakedir, 'started.log');
  return existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).sort() : [];
};
const journalFile = prog => JSON.parse(readFileSync(join(prog.appdata, 'GlintMeter', 'journal.json'), 'utf8'));
const notice = page => page.locator('#journalNotice');

test('a killed boost: start-up puts the plan and services back in one toast, and Reopen starts each app once', async () => {
  const one = makeApp('one'), two = makeApp('two');
  const left = { powerScheme: BALANCED, closedApps: [one, two, one], stoppedServices: ['SysMain'] };
  await withPage(browser, { fakes, appdata: { 'GlintMeter/journal.json': JSON.stringify(left) } }, async ({ prog, page, errors }) => {
    await toastIs(page, 'The last session ended without cleaning up — put back your power plan and the stopped services (SysMain).');
    await until(() => notice(page).isVisible(), 'the notice');
    assert.equal(await page.locator('#journalText').textContent(), 'Last session closed 2 app(s) that were not reopened.');
    assert.deepEqual(startedApps(prog), []);

    await page.click('#btnJournalReopen');
    await toastIs(page, 'Reopened 2 app(s), and restored Balanced power + normal timers.');
    assert.equal(await notice(page).isHidden(), true);
    await until(() => startedApps(prog).length === 2, 'both apps started');
    assert.deepEqual(startedApps(prog), ['one', 'two']);
    assert.deepEqual(journalFile(prog).closedApps, []);
    assert.deepEqual(errors, []);
  });
});

test('Restore in the Boost group reopens the offered apps and takes the notice along', async () => {
  const app = makeApp('four');
  await withPage(browser, { fakes, appdata: { 'GlintMeter/journal.json': JSON.stringify({ closedApps: [app] }) } }, async ({ prog, page, errors }) => {
    await until(() => notice(page).isVisible(), 'the notice');
    await page.evaluate(() => setGroup('boost'));
    await page.click('#btnRestore');
    await toastIs(page, 'Reopened 1 app(s), and restored Balanced power + normal timers.');
    assert.equal(await notice(page).isHidden(), true);
    await until(() => startedApps(prog).length === 1, 'the app started');
    assert.deepEqual(errors, []);
  });
});

test('Dismiss forgets the apps without starting them; nothing restored means no toast', async () => {
  const one = makeApp('three');
  await withPage(browser, { fakes, appdata: { 'GlintMeter/journal.json': JSON.stringify({ closedApps: [one] }) } }, async ({ prog, page, errors }) => {
    await until(() => notice(page).isVisible(), 'the notice');
    assert.equal(await page.locator('#journalText').textContent(), 'Last session closed 1 app(s) that were not reopened.');
    assert.equal(await page.locator('#toast').textContent(), '');
    const dismissed = page.waitForResponse(r => new URL(r.url()).pathname === '/api/journal' && r.request().method() === 'POST');
    await page.click('#btnJournalDismiss');
    assert.deepEqual(await (await dismissed).json(), { ok: true });
    await until(() => notice(page).isHidden(), 'the notice gone');
    assert.deepEqual(journalFile(prog).closedApps, []);
    assert.deepEqual(startedApps(prog), []);
    assert.deepEqual(errors, []);
  });
});
