// The page frame: token wrapper, the refused page, hardware line, navigation, themes and quitting.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, routeStats, statsAnswer, texts, until, withPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const toastText = page => page.locator('#toast').textContent();

const SPECS_OUT = 'AMD Ryzen 7 7800X3D\r\n---\r\nNVIDIA GeForce RTX 4070\r\nAMD Radeon(TM) Graphics\r\n---\r\nMicrosoft Windows 11 Pro\r\n';

test('the token header goes to every "/api/" address and to nothing else', async () => {
  await withPage(browser, {}, async ({ prog, page }) => {
    const sent = [];
    page.on('request', r => {
      const u = new URL(r.url());
      sent.push({ at: u.pathname + u.search, token: r.headers()['x-tx-token'], extra: r.headers()['x-extra'] });
    });
    const status = await page.evaluate(async () => {
      const out = {};
      for (const u of ['/api/stats', '/?next=/api/stats', '/overlay', '/favicon.ico']) out[u] = (await fetch(u)).status;
      out.headersObject = (await fetch('/api/stats', { headers: new Headers({ 'X-Extra': 'kept' }) })).status;
      out.headersList = (await fetch('/api/stats?list', { headers: [['X-Extra', 'kept']] })).status;
      return out;
    });
    const tokenOf = at => sent.find(s => s.at === at)?.token;
    assert.equal(status['/api/stats'], 200);
    assert.equal(tokenOf('/api/stats'), prog.token);
    assert.equal(tokenOf('/?next=/api/stats'), prog.token, 'an address with "/api/" in its query carries it too');
    assert.equal(tokenOf('/overlay'), undefined);
    assert.equal(tokenOf('/favicon.ico'), undefined);
    // The caller's own headers survive whatever form they came in.
    assert.equal(status.headersObject, 200);
    assert.equal(status.headersList, 200);
    for (const s of sent.filter(s => s.extra)) assert.deepEqual([s.extra, s.token], ['kept', prog.token]);
    assert.equal(sent.filter(s => s.extra).length, 2);
  });
});

test('a page whose placeholder was never replaced is refused, shows its fallback texts and still quits on leaving', async () => {
  const answers = [];
  await withPage(browser, {
    before: async (page, prog) => {
      // The page as built, with its placeholder back in place of the token.
      const raw = (await (await fetch(prog.url + '/')).text()).replace(prog.token, '__TX_TOKEN__');
      page.on('response', r => { if (new URL(r.url()).pathname.startsWith('/api/')) answers.push([new URL(r.url()).pathname, r.status(), r.request().headers()['x-tx-token']]); });
      await page.route(url => url.pathname === '/', route => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: raw }));
    },
  }, async ({ prog, page, errors }) => {
    await until(async () => (await page.locator('#hw').textContent()) === 'hardware detection unavailable', 'specs fallback');
    await until(() => answers.filter(a => a[0] === '/api/stats').length >= 2, 'two refused ticks');

    await page.click('#btnScan');
    await until(async () => (await page.locator('#topList').textContent()) === 'scan unavailable.', 'scan fallback');
    for (const [call, shown] of [
      ['elevate()', "Couldn't request elevation."],
      ["launchTool('ddu')", "Couldn't launch that."],
      // The overlay action only needs the request to complete, whatever the answer.
      ['openOverlay()', 'Overlay opened — drag it by its top bar. It floats over windowed / borderless games (not exclusive-fullscreen).'],
    ]) {
      await page.evaluate(call);
      await until(async () => (await toastText(page)) === shown, shown);
    }
    assert.ok(answers.length >= 6);
    for (const [path, status, token] of answers) {
      assert.equal(status, 403, path);
      assert.equal(token, '__TX_TOKEN__', path);
    }
    const t = await texts(page, ['gpuName', 'cpuName', 'cpuThreads', 'ioProcs']);
    assert.deepEqual(t, { gpuName: '—', cpuName: '—', cpuThreads: '—', ioProcs: '—' });
    assert.equal(await page.locator('#adminChip').count(), 0);
    assert.deepEqual(errors, []);

    // Leaving it still ends the program: the unload beacon goes to /api/quit, which needs no token.
    assert.equal(prog.status, null, 'still running before the reload');
    await page.reload({ timeout: 5000 }).catch(() => {});
    assert.deepEqual(await until(() => prog.status, 'the unload beacon ends the program'), { code: 0, signal: null });
  });
});

test('hardware line from /api/specs', async () => {
  await withPage(browser, { fakes: { powershell: [{ match: "Write-Output '---'", stdout: SPECS_OUT }] } }, async ({ prog, page }) => {
    const specs = await (await fetch(prog.url + '/api/specs', { headers: { 'X-TX-Token': prog.token } })).json();
    await until(async () => (await page.locator('#hw b').count()) > 0, 'hardware line');
    const hw = await page.locator('#hw').evaluate(el => ({
      text: el.innerText.replace(/\s+/g, ' ').trim(),
      bold: [...el.querySelectorAll('b')].map(b => b.textContent),
      chip: el.querySelector('#adminChip')?.title,
    }));
    const gb = (specs.ramTotalMB / 1024).toFixed(1);
    // The Linux build counts root as elevated, so the chip follows what the server reports.
    const chip = specs.admin === false ? ' Restart as admin ↗' : '';
    assert.equal(hw.text, `AMD Ryzen 7 7800X3D · ${specs.threads} threads NVIDIA GeForce RTX 4070 · ${gb} GB RAM · Microsoft Windows 11 Pro tier: mid${chip}`);
    assert.deepEqual(hw.bold, ['AMD Ryzen 7 7800X3D', 'NVIDIA GeForce RTX 4070', `${gb} GB`]);
    assert.equal(hw.chip, chip ? 'Relaunch TRAXELON with admin rights for Performance Mode' : undefined);
    assert.deepEqual(await texts(page, ['cpuName', 'cpuThreads']), { cpuName: 'AMD Ryzen 7 7800X3D', cpuThreads: String(specs.threads) });
    assert.equal(await page.evaluate('SPECS.tier'), 'mid');
  });
});

test('hardware line defaults, markup in names, and the elevation answers', async () => {
  const specs = { cpuName: '<b>Fast</b> "CPU" & co', threads: 8, gpuNames: ['<img src=x onerror="window.__xss=1">Card'], ramTotalMB: 16236, os: '', admin: false, tier: '' };
  const elevations = [{ ok: true }, { ok: false, message: 'Already <i>running</i> elevated.' }, { ok: false }, 'not json'];
  await withPage(browser, {
    before: async page => {
      await page.route('**/api/specs', r => r.fulfill({ contentType: 'application/json', body: JSON.stringify(specs) }));
      await page.route('**/api/elevate', r => {
        const a = elevations.shift();
        return r.fulfill({ contentType: 'application/json', body: typeof a === 'string' ? a : JSON.stringify(a) });
      });
    },
  }, async ({ page }) => {
    await until(async () => (await page.locator('#adminChip').count()) === 1, 'admin chip');
    const hw = await page.locator('#hw').evaluate(el => ({ text: el.innerText.replace(/\s+/g, ' ').trim(), imgs: el.querySelectorAll('img').length, bold: el.querySelectorAll('b').length }));
    assert.equal(hw.text, '<b>Fast</b> "CPU" & co · 8 threads <img src=x onerror="window.__xss=1">Card · 15.9 GB RAM · Windows tier: ? Restart as admin ↗');
    assert.equal(hw.imgs, 0);
    assert.equal(hw.bold, 3);
    // The name reads exactly as the server sent it.
    assert.equal(await page.locator('#cpuName').textContent(), '<b>Fast</b> "CPU" & co');
    for (const shown of ['Approve the Windows prompt — TRAXELON will reopen with admin rights.',
      'Already <i>running</i> elevated.', "Couldn't request elevation.", "Couldn't request elevation."]) {
      await page.click('#adminChip');
      await until(async () => (await toastText(page)) === shown, shown);
      await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    }
    assert.equal(await page.evaluate('window.__xss'), undefined);
  });
});

test('groups switch by button, arrow keys and brackets, wrapping at both ends, and are remembered', async () => {
  await withPage(browser, {}, async ({ page }) => {
    const state = () => page.evaluate(() => ({
      active: [...document.querySelectorAll('#gbar .gbtn.active')].map(b => b.dataset.group),
      shown: [...new Set([...document.querySelectorAll('#panels > .panel')].filter(p => !p.hidden).map(p => p.dataset.group))],
      stored: localStorage.getItem('tx_group'),
    }));
    const expect = async group => assert.deepEqual(await state(), { active: [group], shown: [group], stored: group });

    await until(async () => (await state()).active.length === 1, 'a group at start');
    assert.deepEqual((await state()).active, ['live']);
    await page.click('#gbar [data-group="boost"]');
    await expect('boost');
    assert.equal(await page.locator('#panels > .panel:not([hidden])').count(), 4, 'all four Boost panels');

    for (const [key, group] of [['ArrowRight', 'drivers'], [']', 'mods'], [']', 'live'], ['ArrowLeft', 'mods'], ['[', 'drivers'],
      ['ArrowLeft', 'boost']]) {
      await page.keyboard.press(key);
      await expect(group);
    }
    // Keys typed into a text field, or pressed with Ctrl, leave the group alone.
    await page.evaluate(() => document.body.insertAdjacentHTML('beforeend', '<input id="probe">'));
    await page.focus('#probe');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press(']');
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Control+]');
    await expect('boost');
    assert.equal(await page.inputValue('#probe'), ']');
    // With no active button the first one counts as the active one.
    await page.evaluate(() => document.querySelectorAll('.gbtn.active').forEach(b => b.classList.remove('active')));
    await page.keyboard.press(']');
    await expect('specs');
  });
});

test('stored group and theme are applied at start; unknown ones fall back to Live and cyber', async () => {
  for (const c of [
    { storage: { tx_group: 'boost', tx_theme: 'ice' }, group: 'boost', theme: 'ice' },
    { storage: { tx_group: 'gone', tx_theme: 'neon-pink' }, group: 'live', theme: 'cyber' },
    { storage: {}, group: 'live', theme: 'cyber' },
  ]) {
    await withPage(browser, { storage: c.storage }, async ({ page }) => {
      await until(() => page.evaluate(() => !!document.querySelector('.gbtn.active')), 'a group at start');
      const s = await page.evaluate(() => ({
        group: document.querySelector('.gbtn.active').dataset.group,
        theme: document.body.getAttribute('data-theme'),
        ringed: [...document.querySelectorAll('#themeBar .tdot.cur')].map(d => d.dataset.themeId),
        dots: document.querySelectorAll('#themeBar .tdot').length,
        monitor: !document.getElementById('mon').hidden && document.getElementById('prof').hidden,
      }));
      assert.deepEqual(s, { group: c.group, theme: c.theme, ringed: [c.theme], dots: 13, monitor: true }, JSON.stringify(c.storage));
    });
  }
});

test('choosing a theme stores it and restyles the page, while data colours keep the default palette', async () => {
  const ans = { body: statsAnswer() };
  await withPage(browser, { before: page => routeStats(page, ans) }, async ({ page }) => {
    await until(async () => (await page.locator('#gpuName').textContent()) !== '—', 'first tick');
    await page.click('#themeBar [data-theme-id="toxic"]');
    assert.equal(await page.locator('#toast').textContent(), 'Theme: toxic');
    const s = await page.evaluate(() => ({
      theme: document.body.getAttribute('data-theme'),
      stored: localStorage.getItem('tx_theme'),
      ringed: [...document.querySelectorAll('#themeBar .tdot.cur')].map(d => d.dataset.themeId),
      panel: getComputedStyle(document.getElementById('pGpu')).backgroundColor,
    }));
    assert.deepEqual(s, { theme: 'toxic', stored: 'toxic', ringed: ['toxic'], panel: 'rgb(8, 17, 10)' });
    // A later tick still draws the gauge arc in the default accent, not the theme's green.
    ans.body = statsAnswer({ cpu: { totalPct: 33, cores: [33] } });
    await until(async () => (await page.locator('[data-gauge="gCpu"] .g-txt').textContent()) === '33', 'tick after theme');
    assert.equal(await page.locator('[data-gauge="gCpu"] .g-arc').evaluate(e => getComputedStyle(e).color), 'rgb(0, 240, 255)');
  });
});

test('the Quit button and a reload both end the program with status 0', async () => {
  for (const [how, act] of [
    ['Quit button', page => page.click('#btnQuit')],
    ['reload', page => page.reload({ timeout: 5000 }).catch(() => {})],
  ]) {
    await withPage(browser, {}, async ({ prog, page }) => {
      await until(async () => (await page.locator('#gpuName').count()) === 1, 'page');
      assert.equal(prog.status, null, 'still running before ' + how);
      await act(page);
      const st = await until(() => prog.status, how + ' ends the program');
      assert.deepEqual(st, { code: 0, signal: null }, how);
    });
  }
});

test('shared actions: launchTool and the Overlay button, answered and failed; reduced motion stops the flicker', async () => {
  const launches = [];
  let overlayFails = false;
  await withPage(browser, {
    reducedMotion: 'reduce',
    before: async page => {
      await page.route('**/api/launch', r => {
        launches.push([r.request().method(), r.request().headers()['content-type'], r.request().postData()]);
        return r.fulfill({ contentType: 'application/json', body: JSON.stringify(launches.length === 1 ? { ok: true, message: 'Opening <b>DDU</b> & friends.' } : {}) });
      });
      await page.route('**/api/overlay', r => overlayFails ? r.abort() : r.fulfill({ contentType: 'application/json', body: '{"ok":true}' }));
    },
  }, async ({ page }) => {
    const toastIs = want => until(async () => (await toastText(page)) === want, want);
    await page.evaluate("launchTool('ddu')");
    await toastIs('Opening <b>DDU</b> & friends.');
    await page.evaluate(() => { document.getElementById('toast').textContent = 'x'; });
    await page.evaluate("launchTool('nvapp')");
    await toastIs('');
    assert.deepEqual(launches, [['POST', 'application/json', '{"target":"ddu"}'], ['POST', 'application/json', '{"target":"nvapp"}']]);

    await page.click('#btnOverlay');
    await toastIs('Overlay opened — drag it by its top bar. It floats over windowed / borderless games (not exclusive-fullscreen).');
    overlayFails = true;
    await page.click('#btnOverlay');
    await toastIs('Could not open overlay.');

    // Nothing moves: no flicker, and ticks turn the gauges and fill the bars without animating.
    // (The toast stays up meanwhile: on a busy machine its fade-out could fall into the look.)
    await page.evaluate('clearTimeout(toastTimer)');
    await page.waitForTimeout(1200);
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.querySelector('.scan')).animationName,
      document.getAnimations().map(a => a.animationName || a.transitionProperty || a.effect.target.className)]), ['none', []]);
  });
});

test('start-up asks for everything at once: with no answer coming back, every first request is already out', async () => {
  const asked = {};
  for (const mode of ['answered', 'held']) {
    await withPage(browser, {
      before: async page => {
        const seen = asked[mode] = new Set();
        page.on('request', r => { const u = new URL(r.url()); if (u.pathname.startsWith('/api/')) seen.add(u.pathname + u.search); });
        if (mode === 'held') await page.route(u => u.pathname.startsWith('/api/'), () => {});
      },
    }, async ({ page, errors }) => {
      await until(() => asked[mode].has('/api/stats'), 'the first tick');
      // Answered, the graphics plan follows its settings' answer, which a busy machine delays.
      if (mode === 'answered') await until(() => asked[mode].has('/api/gfxplan'), 'the graphics plan');
      await page.waitForTimeout(2500);
      assert.deepEqual(errors, []);
    });
  }
  // The first graphics plan is the one request that needs an answer first: it is asked for with
  // the saved graphics settings.
  const held = [...asked.held].sort();
  assert.deepEqual(held, [...asked.answered].filter(p => p !== '/api/gfxplan').sort());
  assert.ok(asked.answered.has('/api/gfxplan'));
  for (const p of ['/api/perfmode', '/api/autoboost', '/api/cputune?preset=status', '/api/boostprefs', '/api/runningapps',
    '/api/services', '/api/setups', '/api/power', '/api/profiles']) assert.ok(held.includes(p), p);
});
