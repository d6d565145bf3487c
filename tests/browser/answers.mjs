// Stand-ins for API answers in browser tests, for shapes the Linux build cannot produce (display
// modes, a failing or vanished server, markup in names) and for what the page sends.
import { outFile, until } from './harness.mjs';

export const ABORT = Symbol('abort');

// Answers requests for `path` from `reply` (a value, a raw string sent as text/html, ABORT, or a
// function of the request giving one of those) and returns the list of requests seen:
// { method, query, body } with body parsed as JSON when it is JSON.
export async function answer(page, path, reply) {
  const seen = [];
  await page.route(url => url.pathname === path, route => {
    const req = route.request();
    let body = req.postData();
    try { body = JSON.parse(body); } catch (e) { /* kept as text */ }
    const r = { method: req.method(), query: Object.fromEntries(new URL(req.url()).searchParams), body };
    seen.push(r);
    const b = typeof reply === 'function' ? reply(r) : reply;
    if (b === ABORT) return route.abort();
    return route.fulfill({
      status: 200,
      contentType: typeof b === 'string' ? 'text/html' : 'application/json',
      body: typeof b === 'string' ? b : JSON.stringify(b),
    });
  });
  return seen;
}

export const toastText = page => page.locator('#toast').textContent();
export async function toastIs(page, shown) {
  await until(async () => (await toastText(page)) === shown, `toast ${JSON.stringify(shown)}`);
  await page.evaluate(() => { document.getElementById('toast').textContent = ''; });
}
export const textOf = (page, sel) => page.locator(sel).first().evaluate(el => el.innerText.replace(/[ \t]+\n/g, '\n').trim());
export const textIs = (page, sel, want) =>
  until(async () => (await page.locator(sel).first().textContent()) === want, `${sel} reads ${JSON.stringify(want)}`);

// Shows a group and keeps a picture of it for the reviewer, on every run.
export async function shoot(page, group) {
  await page.evaluate(g => { setGroup(g); document.getElementById('toast').classList.remove('show'); }, group);
  await page.waitForTimeout(350);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: outFile(`group-${group}.png`), fullPage: true });
}
