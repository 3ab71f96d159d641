// The browser side of the end-to-end tests: Debian's Chromium driven by
// playwright-core (never a downloaded browser), the pages served by the test
// program's loopback server.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import { CHROMIUM, CHROMIUM_ARGS, sharedBrowser } from '../../support/browser_server.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const CONTEXT = { viewport: { width: 1120, height: 780 }, locale: 'ko-KR' };

// A context of the test run's shared browser (tests/support/browser_server.mjs),
// or of a browser of its own when there is none to reach.
async function openContext(chromium) {
  const shared = await sharedBrowser(chromium);
  if (shared) {
    const context = await shared.newContext(CONTEXT);
    return { context, close: async () => { await context.close(); await shared.close(); } };
  }
  const profile = mkdtempSync(join(tmpdir(), 'qs-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, ...CONTEXT,
  });
  return { context, close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
}

export async function openBrowser() {
  const tools = process.env.QS_UI_TOOLS;
  if (!tools) throw new Error('QS_UI_TOOLS names no folder');
  const { chromium } = createRequire(join(tools, 'package.json'))('playwright-core');
  const { context, close } = await openContext(chromium);
  await context.addInitScript({ content: readFileSync(join(here, 'shim.js'), 'utf8') });
  const online = new Map();
  context.on('page', (p) => {
    // A page closed at once takes its setting with it: no failure then.
    const set = setOnline(context, p);
    set.catch(() => {});
    online.set(p, set);
  });
  const page = context.pages()[0] || (await context.newPage());
  await (online.get(page) ?? setOnline(context, page));
  return { context, page, close };
}

// On a machine whose only network is loopback (a CI box may have no other)
// the browser reports itself offline, though the pages reach the core all
// the same: each page is told it is online, as on a shop's computer. A
// latency, however small, is what makes the browser take the setting.
async function setOnline(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0.001, downloadThroughput: -1, uploadThroughput: -1 });
}

// Screenshots for the eyes when QS_UI_SHOTS names a folder: light and dark
// at the usual size, and light at the smallest window.
export async function shots(page, name) {
  const dir = process.env.QS_UI_SHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(dir, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'light' });
  const size = page.viewportSize();
  await page.setViewportSize({ width: 720, height: 480 });
  await page.screenshot({ path: join(dir, `${name}-small.png`) });
  await page.setViewportSize(size);
}

// Runs `flow(page)`; a failure prints its reason and the page's errors and
// ends the process with 1.
export async function main(flow) {
  const b = await openBrowser();
  const pageErrors = [];
  b.page.on('pageerror', (e) => pageErrors.push(String(e)));
  b.page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(m.text());
  });
  try {
    await flow(b.page, pageErrors);
    await b.close();
  } catch (e) {
    console.error(String((e && e.stack) || e));
    if (pageErrors.length) console.error('page errors:\n' + pageErrors.join('\n'));
    console.error('page text:\n' + (await b.page.locator('body').innerText().catch(() => '')));
    await shots(b.page, 'failure').catch(() => {});
    await b.close().catch(() => {});
    process.exit(1);
  }
}

// Opens the page once a mode is chosen: waits for the start-up summary and
// puts it away.
export async function pastStartUp(page, url) {
  await page.goto(url);
  const report = page.locator('#boot-report');
  await report.waitFor({ timeout: 60000 });
  await report.locator('button').click();
}

// Opens a screen from the navigation and waits for its first load;
// answers the screen's locator.
export async function openScreen(page, id) {
  await page.locator(`#nav button[data-screen="${id}"]`).click();
  await page.locator(`[data-screen="${id}"][data-ready="true"]`).waitFor({ timeout: 30000 });
  return page.locator(`[data-screen="${id}"]`);
}

// The orders screen once it shows `order` in `state`, every question of
// the page answered yes: {orders, panel, form, field(name)} of its refund
// form.
export async function refundForm(page, url, order, state = 'paid') {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  await orders.locator(`tr[data-order="${order}"][data-state="${state}"]`).waitFor({ timeout: 30000 });
  const panel = orders.locator('[data-card="refund"]');
  const form = panel.locator('form[data-form="refund"]');
  return { orders, panel, form, field: (name) => form.locator(`input[name="${name}"]`) };
}

// The texts a refund form shows once the whole sale went back, in page
// order: its lines, notes, preview, messages but the success line, and
// buttons.
export async function refundSpentTexts(form) {
  await form.locator('[data-note="refund-figures"]').filter({ hasText: '모두 환불했습니다' }).waitFor({ timeout: 30000 });
  return form.locator('label:visible, [data-note]:visible, p.muted:visible, p.error:visible, ul.wallet-preview:visible, button:visible')
    .allTextContents();
}

// Submits a form that asks for the passphrase twice: first a wrong one, then
// the right one. Answers the error the page showed for the wrong one and
// the form's success line; the field must be empty after the refusal.
export async function wrongThenRightPassphrase(form, passphrase) {
  const field = form.locator('input[name="passphrase"]');
  await field.fill('not the passphrase');
  await form.locator('button[type="submit"]').click();
  const error = form.locator('p.error[role="alert"]');
  await error.waitFor({ timeout: 30000 });
  const wrong = await error.textContent();
  assert.equal(await field.inputValue(), '', 'the passphrase left the page');

  await field.fill(passphrase);
  await form.locator('button[type="submit"]').click();
  const done = form.locator('p.ok[role="status"]');
  await done.waitFor({ timeout: 30000 });
  return { wrong, error, done };
}

// Answers the page's questions (window.confirm) with `q.answer` (no until
// it is set), keeping each question's text in `texts`; `q.next()` resolves
// at the next question asked.
export function answerQuestions(page, texts) {
  let asked = () => {};
  const q = { answer: false, next: () => new Promise((resolve) => (asked = resolve)) };
  page.on('dialog', (d) => {
    texts.push(d.message());
    asked();
    return q.answer ? d.accept() : d.dismiss();
  });
  return q;
}

// The window's smallest size and a full HD screen.
export const LAYOUT_SIZES = [[720, 480], [1920, 1080]];

// What of the open screen runs past its card's edge, or a table cell
// squeezed until its words break, at each of LAYOUT_SIZES: one line per
// fault ("720×480 balance: table runs 40px past the card"), none when it
// fits. The viewport is given back as it was.
export async function layoutFaults(page) {
  const screen = page.locator('#screens section[data-screen]');
  const faults = [];
  const was = page.viewportSize();
  for (const [width, height] of LAYOUT_SIZES) {
    await page.setViewportSize({ width, height });
    // Laid out again once a frame has passed at the new size.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const found = await screen.evaluate((root) => {
      const out = [];
      const shown = (el) => el.getClientRects().length > 0;
      // The window itself never scrolls sideways.
      const wide = document.documentElement.scrollWidth;
      if (wide > window.innerWidth + 1) out.push(`the page scrolls sideways (${wide}/${window.innerWidth})`);
      // Inside a box that scrolls or clips on its own, text may run on.
      const scrolls = (el, card) => {
        for (let e = el; e && e !== card; e = e.parentElement) if (getComputedStyle(e).overflowX !== 'visible') return true;
        return false;
      };
      for (const card of root.querySelectorAll('.card')) {
        if (!shown(card)) continue;
        const name = card.dataset.card || card.dataset.form || 'card';
        const box = card.getBoundingClientRect();
        const style = getComputedStyle(card);
        const right = box.right - parseFloat(style.borderRightWidth);
        for (const el of card.querySelectorAll('button, input, select, textarea, table, img, pre, dl')) {
          if (!shown(el)) continue;
          const past = el.getBoundingClientRect().right - right;
          if (past > 1) out.push(`${name}: ${el.tagName.toLowerCase()} ${(el.textContent || el.name || '').trim().slice(0, 24)} runs ${Math.round(past)}px past the card`);
        }
        // Words that run past the card's edge.
        const texts = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
        for (let t = texts.nextNode(); t; t = texts.nextNode()) {
          if (!t.textContent.trim() || !t.parentElement || !shown(t.parentElement) || scrolls(t.parentElement, card)) continue;
          const range = document.createRange();
          range.selectNodeContents(t);
          const past = Math.max(...[...range.getClientRects()].map((r) => r.right)) - right;
          if (past > 1) out.push(`${name}: text "${t.textContent.trim().slice(0, 24)}" runs ${Math.round(past)}px past the card`);
        }
        // A field holding a path that shows only its start (the folder's
        // own name is at its end), unless the whole path is shown beside it.
        for (const input of card.querySelectorAll('input[type="text"], input:not([type])')) {
          if (!shown(input) || !/^(\/|~|[A-Za-z]:\\)/.test(input.value) || input.scrollWidth <= input.clientWidth + 1) continue;
          const whole = card.querySelector(`[data-whole="${input.name}"]`);
          if (whole && shown(whole) && whole.textContent === input.value) continue;
          out.push(`${name}: field ${input.name} cuts "${input.value.slice(0, 24)}"`);
        }
        // A cell squeezed until its words break: more lines than words.
        for (const cell of card.querySelectorAll('td, th')) {
          if (!shown(cell)) continue;
          const walk = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
          for (let t = walk.nextNode(); t; t = walk.nextNode()) {
            const words = t.textContent.trim().split(/\s+/).filter(Boolean).length;
            if (!words) continue;
            const range = document.createRange();
            range.selectNodeContents(t);
            // Fragments that share height make one line (a font change
            // within a line moves its fragment's top a little).
            let lines = 0;
            let bottom = -Infinity;
            for (const r of [...range.getClientRects()].filter((x) => x.width > 0).sort((x, y) => x.top - y.top)) {
              if (r.top >= bottom - 2) lines += 1;
              bottom = Math.max(bottom, r.bottom);
            }
            const em = parseFloat(getComputedStyle(cell).fontSize);
            // A long name may break anywhere in a wide enough column.
            if (lines > words && cell.clientWidth < 8 * em) out.push(`${name}: column "${t.textContent.trim().slice(0, 16)}" broken into ${lines} lines`);
          }
        }
      }
      return out;
    });
    faults.push(...found.map((f) => `${width}×${height} ${f}`));
    if (process.env.QS_UI_SHOTS) {
      mkdirSync(process.env.QS_UI_SHOTS, { recursive: true });
      await page.screenshot({ path: join(process.env.QS_UI_SHOTS, `layout-${await screen.getAttribute('data-screen')}-${width}.png`), fullPage: true });
    }
  }
  await page.setViewportSize(was);
  return faults;
}
