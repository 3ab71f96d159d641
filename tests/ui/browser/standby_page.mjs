// The standby page on a clock of the flow's own: the clock and date, the
// night dimming from 22:00, the burn-in shift of each minute, a masked
// snapshot from an event, and leaving on any key. Prints {} once its
// checks held.
//   node standby_page.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots } from './browser.mjs';
import { shiftOffset } from '../../../ui/src/mini_text.js';

const [url] = process.argv.slice(2);

const offset = (page) => page.evaluate(() => getComputedStyle(document.getElementById('stage')).transform);
const text = (page, id) => page.locator('#' + id).textContent();
const dim = (page) => page.evaluate(() => document.documentElement.classList.contains('dim'));
// The matrix the shift of a minute gives.
const matrixOf = ({ dx, dy }) => `matrix(1, 0, 0, 1, ${dx}, ${dy})`;

await main(async (page) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const start = new Date(2024, 2, 5, 21, 59, 50);
  await page.clock.install({ time: start });
  await page.goto(url);
  await page.locator('#balance', { hasText: '1,234.5 RVN' }).waitFor({ timeout: 30000 });

  assert.equal(await text(page, 'clock'), '21:59');
  assert.equal(await text(page, 'date'), start.toLocaleDateString('ko-KR', { month: 'long', day: 'numeric', weekday: 'long' }));
  assert.equal(await dim(page), false, 'not yet night');
  assert.equal(await offset(page), matrixOf(shiftOffset(Math.floor(start.getTime() / 60000))));
  assert.equal(await text(page, 'incoming'), '들어오는 중 0.5 RVN');
  // Four deposits among two sends: the first three deposits.
  const rows = await page.locator('#recent li').allTextContents();
  assert.equal(rows.length, 3, rows.join(' | '));
  assert.match(rows[0], /^판매\+1\.1 RVN확인 1\/3 · 1분 전$/);
  assert.match(rows[2], /^입금\+1\.4 RVN확인됨 · 6분 전$/);
  assert.equal(await text(page, 'sales'), '2건 · 3 RVN');
  assert.equal(await text(page, 'deposits'), '입금 1건 · 확인 전 1');
  assert.equal(await text(page, 'node'), '노드 정상 · 연결 8곳');
  await shots(page, 'standby');

  // Past the minute: the night has come and the content moved.
  await page.clock.runFor(11000);
  assert.equal(await text(page, 'clock'), '22:00');
  assert.equal(await dim(page), true, 'dimmed from 22:00');
  const next = Math.floor(start.getTime() / 60000) + 1;
  assert.equal(await offset(page), matrixOf(shiftOffset(next)));
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).color), 'rgb(163, 163, 173)');
  await shots(page, 'standby-dimmed');

  // A masked snapshot in English words for the node; the page's own words
  // stay in the settings' language.
  await page.evaluate(() => window.__qsEmit('standby-snapshot', {
    masked: true, locale: 'en', status: 'bad', node: { state: 'down', blocks: null, peers: 0, behind: null },
    balance: { known: true, confirmed: null, pending: null, has_pending: false }, recent: [], lock: 'unknown',
    awake: { holding: false, note: '' }, seller: null, unseen: 0, need: 1, watching: true, notice: null,
  }));
  await page.locator('#balance', { hasText: '••••' }).waitFor({ timeout: 10000 });
  assert.equal(await text(page, 'balance-label'), '잔액 · 금액 가림');
  assert.equal(await page.locator('#incoming').isHidden(), true);
  assert.equal(await text(page, 'node'), 'Node not responding');
  assert.deepEqual(await page.locator('#recent li').allTextContents(), ['최근 입금이 없어요']);
  assert.equal(await page.locator('#seller').isHidden(), true);

  // Any key asks to leave; the first ask fails and the next press tries
  // again; a press while leaving asks nothing more.
  const exits = () => page.evaluate(() => window.__qsCalls.filter((c) => c === 'standby_exit').length);
  await page.keyboard.press('a');
  await page.waitForFunction(() => window.__qsCalls.filter((c) => c === 'standby_exit').length === 1);
  // Presses until the failure came back and one went through.
  for (let i = 0; i < 100 && (await exits()) < 2; i += 1) {
    await page.mouse.click(200, 200);
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(await exits(), 2);
  await page.keyboard.press('Escape');
  await page.clock.runFor(100);
  assert.equal(await exits(), 2);
  // Both asks reached the core before the page goes.
  await page.waitForFunction(() => window.__qsAnswered.filter((c) => c === 'standby_exit').length === 2);
});

console.log(JSON.stringify({}));
