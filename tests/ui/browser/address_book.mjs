// The wallet screen's address book against the real core: an address of
// the wallet listed with what it received, a label given to it, a new
// receiving address made under a label, and an outside address put under
// watch (a wrong one refused first). Prints what the core must confirm as
// one JSON line: {row, labelled, made, refused, watched, total}.
//   node address_book.mjs <page url> <own address> <outside address>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, own, outside] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'wallet');
  const book = screen.locator('[data-card="address-book"]');
  const said = book.locator('[data-book="said"]');
  const row = book.locator(`tr[data-address="${own}"]`);
  await row.waitFor(LONG);
  seen.row = await row.locator('td').allTextContents();

  await row.locator('input[name="label"]').fill('카운터');
  await row.getByRole('button', { name: '이름표 달기' }).click();
  await said.filter({ hasText: '이름표를 달았습니다' }).waitFor(LONG);
  seen.labelled = await said.textContent();

  const made = book.locator('form[data-form="addr-new"]');
  await made.locator('input[name="new-label"]').fill('환불용');
  await made.locator('button[type="submit"]').click();
  await said.filter({ hasText: '새 받을 주소' }).waitFor(LONG);
  seen.made = await said.textContent();

  const watch = book.locator('form[data-form="watch-add"]');
  await watch.locator('input[name="watch-address"]').fill('RnotAnAddress');
  await watch.locator('button[type="submit"]').click();
  const error = book.locator('p.error');
  await error.filter({ hasText: '주소' }).waitFor(LONG);
  seen.refused = await error.textContent();
  await watch.locator('input[name="watch-address"]').fill(outside);
  await watch.locator('input[name="watch-label"]').fill('거래처');
  await watch.locator('button[type="submit"]').click();
  await said.filter({ hasText: '지켜볼 주소로 넣었습니다' }).waitFor(LONG);
  seen.watched = await said.textContent();
  seen.total = await book.locator('[data-book="total"]').textContent();

  await shots(page, 'address-book');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
