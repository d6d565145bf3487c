// The page at the widths its windows give it: 520 px (the embedded window and the browser app
// window) and 1000 px. The header keeps to two rows with no button alone on one, nothing but the
// group bar runs out sideways in any group or tab, and every scrolling area has a thin scrollbar
// in the theme's tones. Screenshots of both widths go to the output folder. The header alone is
// then checked from 500 to 1920 px with machine lines of several lengths.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, outFile, until, withPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser({ scrollbars: true }); });
after(async () => { await browser?.close(); });

// A long machine line, the widest the header has to hold: long names and the admin chip.
const SPECS = { cpuName: 'AMD Ryzen 9 7950X3D 16-Core Processor', threads: 32, gpuNames: ['NVIDIA GeForce RTX 4080 SUPER'],
  ramTotalMB: 65536, os: 'Microsoft Windows 11 Pro for Workstations', tier: 'high', admin: false };

// A machine line of middling length: beside the title and the theme dots in one wrapping line it
// left room for Overlay but not for Quit.
const MID_SPECS = { cpuName: 'Intel Core i7-12700H', threads: 20, gpuNames: ['NVIDIA GeForce RTX 3060'],
  ramTotalMB: 16384, os: 'Windows 11', tier: 'mid', admin: true };
const SHORT_SPECS = { cpuName: 'Intel N100', threads: 4, gpuNames: [], ramTotalMB: 8192, os: '', tier: 'entry', admin: true };

// The header's pieces grouped into rows (pieces whose vertical extents overlap share a row).
function headerRows(page) {
  return page.evaluate(() => {
    const parts = [['title', '.brand'], ['themes', '#themeBar'], ['hardware', '#hw'], ['Overlay', '#btnOverlay'], ['Quit', '#btnQuit']]
      .map(([name, sel]) => { const r = document.querySelector(sel).getBoundingClientRect(); return { name, top: r.top, bottom: r.bottom, left: r.left, right: r.right }; });
    const rows = [];
    for (const p of parts.sort((a, b) => a.top - b.top)) {
      const row = rows.find(r => r.some(q => p.top < q.bottom && q.top < p.bottom));
      if (row) row.push(p); else rows.push([p]);
    }
    return { rows: rows.map(r => r.sort((a, b) => a.left - b.left).map(p => p.name)), parts, width: document.documentElement.clientWidth };
  });
}

// Elements shown that reach past either side of the page, outside the group bar.
function sidewaysOverflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth, out = [];
    for (const el of document.querySelectorAll('body *')) {
      if (el.closest('#gbar') || !el.getClientRects().length) continue;
      const r = el.getBoundingClientRect();
      if (r.width && (r.right > width + 0.5 || r.left < -0.5))
        out.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${el.className} ${Math.round(r.left)}..${Math.round(r.right)}`);
    }
    return { out: out.slice(0, 10), pageScrolls: document.documentElement.scrollWidth > width };
  });
}

// The scrollbar style of the root and of every element that scrolls.
function scrollbars(page) {
  return page.evaluate(() => {
    const body = getComputedStyle(document.body);
    const probe = document.createElement('i');
    const rgb = v => { probe.style.color = v; document.body.append(probe); const c = getComputedStyle(probe).color; probe.remove(); return c; };
    const tones = { stroke: rgb(body.getPropertyValue('--stroke')), bg: rgb(body.getPropertyValue('--bg')) };
    const list = [document.documentElement, ...Array.from(document.querySelectorAll('body *')).filter(el => {
      const s = getComputedStyle(el);
      return /auto|scroll/.test(s.overflowX + s.overflowY);
    })];
    return { tones, areas: list.map(el => { const s = getComputedStyle(el);
      return { el: el.id || el.className || el.tagName, width: s.scrollbarWidth, color: s.scrollbarColor }; }) };
  });
}

for (const width of [520, 1000]) {
  test(`at ${width} px the header keeps two rows, only the group bar runs out sideways, scrollbars are thin and themed`, async () => {
    await withPage(browser, {
      viewport: { width, height: 1000 },
      before: page => page.route('**/api/specs', r => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(SPECS) })),
    }, async ({ page, errors }) => {
      await until(async () => (await page.locator('#hw').textContent()).includes('threads'), 'the hardware line');
      await page.screenshot({ path: outFile(`width-${width}.png`) });

      const { rows, parts, width: inner } = await headerRows(page);
      assert.ok(rows.length <= 2, `header rows: ${JSON.stringify(rows)}`);
      for (const row of rows) assert.ok(row.length > 1, `a piece alone on a row: ${JSON.stringify(rows)}`);
      for (const p of parts) assert.ok(p.left >= 0 && p.right <= inner + 0.5, `${p.name} runs out: ${JSON.stringify(p)}`);

      const groups = await page.$$eval('#gbar .gbtn', bs => bs.map(b => b.dataset.group));
      for (const g of groups) {
        await page.evaluate(g => setGroup(g), g);
        const o = await sidewaysOverflow(page);
        assert.deepEqual(o, { out: [], pageScrolls: false }, `group ${g}`);
      }
      await page.evaluate(() => showTab('prof'));
      assert.deepEqual(await sidewaysOverflow(page), { out: [], pageScrolls: false }, 'Profiles tab');
      await page.evaluate(() => showTab('mon'));
      if (width === 520) {
        const bar = await page.$eval('#gbar', b => [b.scrollWidth, b.clientWidth]);
        assert.ok(bar[0] > bar[1], `the group bar scrolls sideways at 520 px: ${bar}`);
      }

      // Every scrolling area, the page's own included, follows the theme, also after a change.
      for (const theme of ['cyber', 'toxic']) {
        await page.evaluate(t => chooseTheme(t), theme);
        const { tones, areas } = await scrollbars(page);
        assert.ok(areas.length >= 3, JSON.stringify(areas));
        for (const a of areas) {
          assert.equal(a.width, 'thin', JSON.stringify(a));
          assert.ok(a.color.startsWith(tones.stroke + ' '), `${theme}: ${JSON.stringify(a)} (stroke ${tones.stroke})`);
        }
        assert.equal(areas[0].color, `${tones.stroke} ${tones.bg}`, `${theme}: the page's own scrollbar`);
      }
      assert.deepEqual(errors, []);
    });
  });
}

// Header pieces whose boxes overlap, as "a/b" pairs.
function overlaps(parts) {
  const out = [];
  for (let i = 0; i < parts.length; i++)
    for (let j = i + 1; j < parts.length; j++) {
      const a = parts[i], b = parts[j];
      if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
        out.push(`${a.name}/${b.name}`);
    }
  return out;
}

test('from 500 to 1920 px the header keeps two rows, no piece alone on one, nothing overlapping', async () => {
  let specs = SPECS;
  await withPage(browser, {
    viewport: { width: 1180, height: 900 },
    before: page => page.route('**/api/specs', r => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(specs) })),
  }, async ({ page, errors }) => {
    for (const [name, s] of [['longest', SPECS], ['middling', MID_SPECS], ['short', SHORT_SPECS]]) {
      specs = s;
      await page.evaluate(() => loadSpecs());
      await until(async () => (await page.locator('#hw').textContent()).includes('threads'), 'the hardware line');
      for (const width of [500, 760, 1100, 1180, 1250, 1320, 1400, 1920]) {
        await page.setViewportSize({ width, height: 900 });
        const { rows, parts, width: inner } = await headerRows(page);
        const at = `${name} machine line at ${width} px: ${JSON.stringify(rows)}`;
        assert.ok(rows.length <= 2, at);
        for (const row of rows) assert.ok(row.length > 1, `a piece alone on a row, ${at}`);
        assert.deepEqual(overlaps(parts), [], at);
        for (const p of parts) assert.ok(p.left >= 0 && p.right <= inner + 0.5, `${p.name} runs out, ${at}`);
        if (name === 'longest' && [1180, 1920].includes(width)) await page.screenshot({ path: outFile(`header-${width}.png`) });
      }
    }
    assert.deepEqual(errors, []);
  });
});
