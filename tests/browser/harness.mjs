// Starts the built program the way a user would, with fresh folders and fake outside programs,
// and opens its pages in headless Chromium.
//
//   const prog = await startProgram({ fakes: { 'nvidia-smi': [{ stdout: '...' }] } });
//   const { page } = await openPage(browser, prog, '/');
//   ...
//   await prog.stop();
//
// The program gets temporary APPDATA, LOCALAPPDATA and USERPROFILE, TX_FAKE_DIR with the fakes'
// rules and logs, and a PATH of tests/fakes plus the system folders. Its address comes from
// LOCALAPPDATA/TRAXELON/dashboard-url.txt and its token from the served page.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const SOURCE = process.env.TX_SOURCE || resolve(here, '..', '..');
export const BINARY = process.env.TX_BINARY || join(SOURCE, 'build', 'linux', 'traxelon');
export const OUT = process.env.TX_OUT || join(SOURCE, 'tests', 'browser', 'output');
const FAKES = join(SOURCE, 'tests', 'fakes');

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Polls fn until it returns something truthy; the limit only guards against a hang.
export async function until(fn, what = 'condition', timeout = 20000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    await sleep(50);
  }
}

// `appdata` holds files to put under APPDATA before the start ({ 'GlintMeter/x.json': text }).
export async function startProgram({ fakes = {}, binary = BINARY, appdata: files = {} } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'tx-browser-'));
  const d = name => { const p = join(dir, name); mkdirSync(p); return p; };
  const appdata = d('appdata'), localappdata = d('localappdata'), user = d('user'), fakedir = d('fakes');
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(appdata, name)), { recursive: true });
    writeFileSync(join(appdata, name), text);
  }
  const setFake = (name, rules) => writeFileSync(join(fakedir, name + '.json'), JSON.stringify(rules));
  // The opener must never start a real browser during tests.
  setFake('xdg-open', [{ exit: 0 }]);
  for (const [name, rules] of Object.entries(fakes)) setFake(name, rules);

  const proc = spawn(binary, [], {
    cwd: dir,
    env: {
      APPDATA: appdata, LOCALAPPDATA: localappdata, USERPROFILE: user, TX_FAKE_DIR: fakedir,
      PATH: `${FAKES}:/usr/bin:/bin`, HOME: user, LANG: 'C.UTF-8',
    },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const exited = new Promise(res => {
    proc.on('exit', (code, signal) => res({ code, signal }));
    proc.on('error', error => res({ code: null, signal: null, error: String(error) }));
  });
  let done = null;
  exited.then(r => { done = r; });

  const prog = {
    dir, appdata, fakedir, proc, exited, setFake,
    get status() { return done; },
    calls(name) {
      const p = join(fakedir, name + '.log');
      if (!existsSync(p)) return [];
      return readFileSync(p, 'utf8').split('\n').filter(Boolean).map(l => JSON.parse(l).argv);
    },
    async stop() {
      if (!done) { proc.kill('SIGKILL'); await exited; }
      // A fake the program started just before it ended may still be writing its log as the
      // folder goes (Node retries a non-empty folder only on Windows): try again for a while.
      for (let i = 0; ; i++) {
        try { rmSync(dir, { recursive: true, force: true }); break; } catch (e) {
          if (e.code !== 'ENOTEMPTY' || i >= 40) throw e;
          await sleep(100);
        }
      }
    },
  };
  try {
    const urlFile = join(localappdata, 'TRAXELON', 'dashboard-url.txt');
    await until(() => {
      if (done) throw new Error(`program ended early: ${JSON.stringify(done)}`);
      if (!existsSync(urlFile)) return false;
      const text = readFileSync(urlFile, 'utf8');
      return text.endsWith('\n') && text.slice(0, -1);
    }, 'dashboard-url.txt');
    prog.url = readFileSync(urlFile, 'utf8').slice(0, -1);
    const page = await (await fetch(prog.url + '/')).text();
    const m = /const TX_TOKEN = "([^"]*)";/.exec(page);
    if (!m) throw new Error('no token in the served page');
    prog.token = m[1];
  } catch (e) {
    await prog.stop();
    throw e;
  }
  return prog;
}

// A powercfg fake on a Balanced plan that lists a High performance plan and accepts switching.
export const POWER_PLAN_HIGH = '8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c';
export const POWER_PLANS = [
  { match: '/getactivescheme', stdout: 'Power Scheme GUID: 381b4222-f694-41f0-9685-ff5bb260df2e  (Balanced)\r\n' },
  { match: '/list', stdout: `Power Scheme GUID: ${POWER_PLAN_HIGH}  (High performance)\r\n` },
  { match: '/setactive', exit: 0 },
];

// scrollbars: draw them as a window would (headless Chromium hides them by default).
export async function launchBrowser({ scrollbars = false } = {}) {
  // launch() gives every run a fresh, temporary user-data-dir of its own.
  return chromium.launch({
    executablePath: process.env.TX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    ignoreDefaultArgs: scrollbars ? ['--hide-scrollbars'] : [],
  });
}

// Opens path of the program in a fresh context. `storage` is put into the page's local storage
// before its script runs (what an earlier visit would have left); `clock` installs the fake clock
// at that time first; `before(page, prog)` runs before the navigation (routes, listeners).
export async function openPage(browser, prog, path = '/', { storage, clock, before, viewport, reducedMotion } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 1180, height: 900 }, reducedMotion: reducedMotion || 'no-preference' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(String(e)));
  if (storage) {
    await context.addInitScript(s => {
      if (!sessionStorage.getItem('__seeded')) {
        for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
        sessionStorage.setItem('__seeded', '1');
      }
    }, storage);
  }
  if (clock !== undefined) await page.clock.install({ time: clock });
  if (before) await before(page, prog);
  await page.goto(prog.url + path);
  return { context, page, errors };
}

// Answers /api/stats from the test: set `answer.body` (any JSON value, or a string sent as is).
export async function routeStats(page, answer, path = '**/api/stats') {
  answer.count = 0;
  await page.route(path, route => {
    answer.count++;
    const b = answer.body;
    return route.fulfill({
      status: 200,
      contentType: typeof b === 'string' ? 'text/html' : 'application/json',
      body: typeof b === 'string' ? b : JSON.stringify(b),
    });
  });
}

// Counts the page's own calls for /api/stats inside the page: window.__stats.calls (fetches made)
// and window.__stats.done (their answers arrived or failed). Installed before the page's script,
// so the page's token wrapper captures this one as its native fetch. The page calls fetch
// synchronously in its timer callbacks, so after page.clock.runFor() the count of calls is exact.
export async function countStatsFetches(page) {
  await page.addInitScript(() => {
    const stats = window.__stats = { calls: 0, done: 0 };
    const inner = window.fetch;
    window.fetch = function (input, init) {
      const p = inner.call(window, input, init);
      if (String(typeof input === 'string' ? input : input && input.url).includes('/api/stats')) {
        stats.calls++;
        p.then(() => { stats.done++; }, () => { stats.done++; });
      }
      return p;
    };
  });
}
export const statsFetches = page => page.evaluate(() => window.__stats.calls);
// Resolves once every stats request the page has made has been answered.
export const statsIdle = page => until(() => page.evaluate(() => window.__stats.calls === window.__stats.done), 'no stats request in flight');

export function outFile(name) {
  mkdirSync(OUT, { recursive: true });
  return join(OUT, name);
}

// A stats answer as the server writes it; parts replace whole records.
export function statsAnswer(parts = {}) {
  return Object.assign({
    time: '14:03:27',
    gpu: { present: true, name: 'NVIDIA GeForce RTX 4070', tempC: 52, loadPct: 37, vramUsedMB: 2310, vramTotalMB: 12282,
      coreClkMHz: 2610, memClkMHz: 10501, powerW: 63.47, fanPct: 30, source: 'nvidia' },
    cpu: { totalPct: 25, cores: [10, 20, 30, 40] },
    ram: { usedMB: 8192, totalMB: 16384 },
    extra: { cpuClockMHz: 4032, cpuPerfPct: 112, diskReadMBs: 1, diskWriteMBs: 0, netDownMbps: 1, netUpMbps: 0.25, procs: 250 },
  }, parts);
}

export const text = (page, sel) => page.locator(sel).first().textContent();

// Runs fn against one fresh program and one page of it. Leaving a page sends the quit beacon,
// which ends the program, so every page gets a program of its own.
export async function withPage(browser, opts, fn) {
  const prog = await startProgram({ fakes: opts.fakes, appdata: opts.appdata });
  let context;
  try {
    const o = await openPage(browser, prog, opts.path || '/', opts);
    context = o.context;
    try {
      await fn({ prog, ...o });
    } catch (e) {
      // What the page showed when the test failed, for the reviewer.
      const name = `failed-${new Date().toISOString().replace(/[:.]/g, '-')}.png`;
      await o.page.screenshot({ path: outFile(name), fullPage: true }).catch(() => {});
      throw e;
    }
  } finally {
    await context?.close().catch(() => {});
    await prog.stop();
  }
}

// Reads a gauge of the dashboard: its text, unit, value-arc colour and arc length (in the units of
// its 120-unit box).
export function gauge(page, id) {
  return page.evaluate(id => {
    const g = document.querySelector(`[data-gauge="${id}"]`);
    return { text: g.querySelector('.g-txt').textContent, unit: g.querySelector('.g-unit').textContent,
      color: g.querySelector('.g-arc').style.color, arc: g.querySelector('.g-arc').dataset.len };
  }, id);
}

// Text of each element id given.
export function texts(page, ids) {
  return page.evaluate(ids => Object.fromEntries(ids.map(id => [id, document.getElementById(id).textContent])), ids);
}

// A `before` for pages whose timers the test drives: /api/stats answered from ans, the page's
// stats fetches counted, document.hidden decided by window.__hidden, and the clock stopped at `at`.
export function pausedWithVisibility(ans, at) {
  return async page => {
    await page.addInitScript(() => {
      window.__hidden = false;
      Object.defineProperty(Document.prototype, 'hidden', { configurable: true, get: () => window.__hidden });
    });
    await countStatsFetches(page);
    await routeStats(page, ans);
    await page.clock.pauseAt(at);
  };
}
