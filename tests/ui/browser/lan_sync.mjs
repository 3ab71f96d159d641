// The device connection screen against the real core: the copy switched on,
// the store number filled from the store key and saved (the status moves on
// at once), a list signed elsewhere taken in (which makes the data key and
// starts the copy), the next list made and signed here (the core's box
// answered by the test), and the first pairing QR shown; then, once the
// test hears of it (a file written at <handoff>), a device reads the QR and
// shows on the open screen, never opened again. Prints what the core must
// confirm as one JSON line: {switchSaid, storeSaid, afterStore,
// afterStoreButtons, hint, hintButtons, listSaid, afterList, renewSaid,
// offerSaid, offerClass, qr, facts, pending, scanned}.
//   node lan_sync.mjs <page url> <signed list as JSON> <handoff file>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, list, handoff] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

// The status line once it no longer reads `before` (or, after a while, as
// it still does).
async function statusAfter(page, screen, before) {
  const first = screen.locator('[data-lan="status"] dd').first();
  await page.waitForFunction(([el, was]) => el.textContent !== was, [await first.elementHandle(), before],
    { timeout: 10000 }).catch(() => {});
  return first.textContent();
}

// For each 「name」 of a text, how many buttons of the screen bear it.
async function buttonsNamed(screen, text) {
  const names = [...String(text).matchAll(/「([^」]+)」/g)].map((m) => m[1]);
  return Promise.all(names.map((name) => screen.getByRole('button', { name, exact: true }).count()));
}

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'lan_sync');
  const said = screen.locator('[data-lan="said"]');

  const toggle = screen.locator('input[name="lan-sync-on"]');
  assert.equal(await toggle.isChecked(), false, 'the copy starts switched off');
  await toggle.check();
  await screen.locator('[data-lan="said"]:has-text("가게 번호")').waitFor(LONG);
  seen.switchSaid = await said.textContent();

  const store = screen.locator('form[data-form="lan-store"]');
  await store.getByRole('button', { name: '가게 열쇠 지문으로 채우기' }).click();
  const id = store.locator('input[name="store-id"]');
  await page.waitForFunction((el) => el.value.length === 64, await id.elementHandle(), LONG);
  await store.locator('button[type="submit"]').click();
  await screen.locator('[data-lan="said"]:has-text("가게 번호를 저장했어요")').waitFor(LONG);
  seen.storeSaid = await said.textContent();
  seen.afterStore = await statusAfter(page, screen, seen.switchSaid);

  const take = screen.locator('form[data-form="lan-list"]');
  seen.hint = await take.locator('[data-lan="renew-hint"]').textContent();
  seen.hintButtons = await buttonsNamed(screen, seen.hint);
  seen.afterStoreButtons = await buttonsNamed(screen, seen.afterStore);

  await take.locator('textarea[name="revocation-list"]').fill(list);
  await take.locator('button[type="submit"]').click();
  await screen.locator('[data-lan="said"]:has-text("목록")').waitFor(LONG);
  seen.listSaid = await said.textContent();
  seen.afterList = await statusAfter(page, screen, seen.afterStore);
  assert.equal(await take.locator('textarea').inputValue(), '', 'the box is emptied once the list is taken');

  await take.getByRole('button', { name: '목록 새로 만들기' }).click();
  await screen.locator('[data-lan="said"]:has-text("번호 2")').waitFor(LONG);
  seen.renewSaid = await said.textContent();
  assert.equal(await take.locator('[data-lan="renew-hint"]').isHidden(), true, 'a fresh list needs no renewal');

  const offer = screen.locator('form[data-form="lan-offer"]');
  await offer.locator('input[name="store-name"]').fill(' 카페 본점 ');
  await offer.locator('button[type="submit"]').click();
  const qr = screen.locator('[data-lan="offer"] img');
  await qr.waitFor(LONG);
  seen.qr = (await qr.getAttribute('src')).startsWith('data:image/bmp;base64,');
  seen.offerSaid = await screen.locator('[data-lan="offer"] p').first().textContent();
  seen.offerClass = await screen.locator('[data-lan="offer"] p').first().getAttribute('class');

  await screen.locator('[data-lan="status"] dd:has-text("기기 0대")').waitFor(LONG);
  seen.facts = await screen.locator('[data-lan="status"] dd').allTextContents();
  seen.pending = await screen.locator('[data-lan="pending"] li').allTextContents();

  // A device reads the QR: it shows here while the screen stays open.
  writeFileSync(handoff, 'shown');
  const device = screen.locator('[data-lan="pending"] li[data-device-key]');
  await device.waitFor(LONG);
  seen.scanned = await device.locator('strong').textContent();
  assert.equal(await device.getByRole('button', { name: '허락' }).count(), 1, 'the waiting device can be allowed');

  await shots(page, 'lan-sync');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
