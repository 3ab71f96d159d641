// The mini window's page at each size (the viewport set to the window's
// size, as the shell sets it), its notice banner for 12 seconds, the size
// cycle, the drag from the panel and the close button. Prints {tz, drags}:
// the offset the page must have sent and how many drags it started.
//   node mini_page.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots } from './browser.mjs';

const [url] = process.argv.slice(2);
const SIZES = { xs: [160, 40], s: [220, 60], m: [300, 140], l: [360, 260] };
const PARTS = ['dot', 'headline', 'mask', 'size', 'open-main', 'close', 'recent', 'node', 'extra'];
const SHOWN = {
  xs: ['dot', 'headline'],
  s: ['dot', 'headline', 'size', 'open-main', 'close'],
  m: ['dot', 'headline', 'mask', 'size', 'open-main', 'close', 'recent', 'node'],
  l: PARTS,
};
const count = (page, command) => page.evaluate((c) => window.__qsCalls.filter((x) => x === c).length, command);

async function atSize(page, size) {
  await page.locator(`#mini[data-size="${size}"]`).waitFor({ timeout: 10000 });
  // The page fits its headline to the line on its resize event: the flow
  // reads it once that has been handled, not at the first look.
  const [width, height] = SIZES[size];
  await page.evaluate(([w, h]) => {
    window.__qsResized = innerWidth === w && innerHeight === h ? null
      : new Promise((done) => addEventListener('resize', () => done(null), { once: true }));
  }, [width, height]);
  await page.setViewportSize({ width, height });
  await page.evaluate(() => window.__qsResized);
  const shown = [];
  for (const id of PARTS) if (await page.locator('#' + id).isVisible()) shown.push(id);
  assert.deepEqual(shown, SHOWN[size], `what the size ${size} shows`);
  await shots(page, `mini-${size}`);
}

const notice = { kind: 'deposit_seen', count: 1, title: 'Incoming payment', body: '2.5 RVN' };

await main(async (page) => {
  await page.clock.install({ time: new Date(2024, 2, 5, 12, 0, 0) });
  await page.setViewportSize({ width: 160, height: 40 });
  await page.goto(url);
  await page.locator('#headline', { hasText: '2 new' }).waitFor({ timeout: 30000 });
  await atSize(page, 'xs');
  assert.equal(await page.locator('#headline').getAttribute('aria-label'), 'Balance: 2 new · click to expand');

  // The headline grows the chip to one line.
  await page.locator('#headline').click();
  await atSize(page, 's');
  assert.equal(await page.locator('#headline').textContent(), '2 new');
  // A notice at one line: the headline is marked, no banner, for 12 s.
  await page.evaluate((n) => window.__qsEmit('mini-notice', n), notice);
  await page.locator('#mini.has-notice').waitFor({ timeout: 10000 });
  assert.equal(await page.locator('#notice').isVisible(), false);
  assert.equal(await page.locator('#notice-body').textContent(), '');
  await page.clock.runFor(12100);
  assert.equal(await page.locator('#mini.has-notice').count(), 0);

  await page.locator('#size').click();
  await atSize(page, 'm');
  assert.equal(await page.locator('#headline').textContent(), '1,234.5 RVN');
  assert.equal(await page.locator('#mask').textContent(), 'Hide amounts');
  const rows = await page.locator('#recent li').allTextContents();
  assert.deepEqual(rows.length, 3);
  // The newest send paid a refund: it says so.
  assert.equal(rows[0], 'Refund−1.0 RVNnow');
  assert.equal(rows[1], 'Sale+1.1 RVN1/3 conf · 1m ago');
  assert.equal(await page.locator('#node').textContent(), 'Node OK · 8 peers');
  // The banner stays 12 s after the last notice.
  await page.evaluate((n) => window.__qsEmit('mini-notice', n), notice);
  await page.locator('#notice', { hasText: 'Incoming payment2.5 RVN' }).waitFor({ timeout: 10000 });
  await shots(page, 'mini-m-notice');
  await page.clock.runFor(11000);
  await page.evaluate((n) => window.__qsEmit('mini-notice', { ...n, title: 'Payment confirmed' }), notice);
  await page.clock.runFor(11000);
  assert.equal(await page.locator('#notice').isVisible(), true, 'a second notice restarts the 12 s');
  await page.clock.runFor(1500);
  assert.equal(await page.locator('#notice').isVisible(), false);
  // Pressed, the banner goes and the owner has looked.
  await page.evaluate((n) => window.__qsEmit('mini-notice', n), notice);
  await page.locator('#notice').click();
  assert.equal(await page.locator('#notice').isVisible(), false);
  await page.waitForFunction(() => window.__qsCalls.includes('mini_seen'));

  // Pressed on the panel the window moves with the mouse; on a button not.
  let drags = await count(page, 'plugin:window|start_dragging');
  const node = await page.locator('#node').boundingBox();
  await page.mouse.move(node.x + 5, node.y + node.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  await page.waitForFunction((n) => window.__qsCalls.filter((x) => x === 'plugin:window|start_dragging').length === n, drags + 1);
  drags += 1;
  await page.locator('#mask').hover();
  await page.mouse.down();
  await page.mouse.up();
  // A double click outside the controls is the next size.
  await page.locator('#node').dblclick({ position: { x: 5, y: 5 } });
  await atSize(page, 'l');
  drags = await count(page, 'plugin:window|start_dragging');
  assert.equal(await page.locator('#pending').textContent(), 'incoming 0.5 RVN');
  assert.equal((await page.locator('#recent li').allTextContents()).length, 4, 'four rows without a shop day');
  assert.equal(await page.locator('#lockline').textContent(), 'Wallet locked · still watching');
  assert.equal(await page.locator('#awake').textContent(), 'Keeping awake');
  assert.equal(await page.locator('#opt-notify-label').isVisible(), false, 'no notification server');
  assert.equal(await page.locator('#opt-top').isChecked(), true);
  assert.equal(await page.locator('#readonly').textContent(), 'Read-only · send from the main window');

  // Masked from the core: the headline shows the mask alone.
  await page.evaluate(() => window.__qsEmit('mini-snapshot', {
    masked: true, locale: 'ko', status: 'warn', node: { state: 'syncing', blocks: 1, peers: 2, behind: 9 },
    balance: { known: true, confirmed: null, pending: null, has_pending: true }, recent: [], lock: 'none',
    awake: { holding: false, note: '' }, seller: null, unseen: 0, need: 1, watching: true, notice: null,
  }));
  await page.locator('#headline', { hasText: '••••' }).waitFor({ timeout: 10000 });
  assert.equal(await page.locator('#headline').textContent(), '••••');
  assert.equal(await page.locator('#mask').textContent(), '금액 보이기');
  assert.equal(await page.locator('#pending').textContent(), '들어오는 중 ••••');
  assert.deepEqual(await page.locator('#recent li').allTextContents(), ['최근 변화가 없어요']);
  assert.equal(await page.locator('#node').textContent(), '따라잡는 중 · 연결 2곳');
  assert.equal(await page.locator('#lockline').textContent(), '지갑 암호 없음');
  await shots(page, 'mini-l-masked');

  // The size button goes round to one line again; the close button hides.
  await page.locator('#size').click();
  await atSize(page, 's');
  // A long balance loses decimals, never its whole digits or its unit.
  await page.evaluate(() => window.__qsEmit('mini-snapshot', {
    masked: false, locale: 'ko', status: 'ok', node: { state: 'ok', blocks: 1, peers: 2, behind: 0 },
    balance: { known: true, confirmed: '459,499.98926836', pending: '0', has_pending: false }, recent: [], lock: 'none',
    awake: { holding: false, note: '' }, seller: null, unseen: 0, need: 1, watching: true, notice: null,
  }));
  await page.locator('#headline', { hasText: '459,499' }).waitFor({ timeout: 10000 });
  const fit = await page.locator('#headline').evaluate((el) => ({ text: el.textContent, fits: el.scrollWidth <= el.clientWidth }));
  assert.equal(fit.fits, true, `"${fit.text}" fits its line`);
  assert.match(fit.text, /^459,499(\.\d+)? RVN$/);
  assert.match(await page.locator('#headline').getAttribute('aria-label'), /459,499\.98926836 RVN/);
  await shots(page, 'mini-s-long');
  await page.locator('#close').click();
  await page.waitForFunction(() => window.__qsAnswered.includes('mini_show'));

  const tz = await page.evaluate(() => -new Date().getTimezoneOffset());
  console.log(JSON.stringify({ tz, drags }));
});
