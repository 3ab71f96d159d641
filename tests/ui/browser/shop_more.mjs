// The shop screen's further cards against the real core: the set-up
// checklist, a profile save reaching the phone server's copy, the theme
// (a pair the core refuses, then one it keeps), the phones' keys and
// switches (one declined), the table QR sheet, a shop name checked, the
// menu's prices in RVN, the till's advice and an asset put up for sale.
// Prints what the core must confirm as one JSON line:
// {steps, doorLink, themeRefused, remoteNote, nameVerdict, counterWhy,
//  sheetSaid, offerShown}.
//   node shop_more.mjs <page url> extras <asset to sell or "-">
// The second flow: the wallet's own shop name tied to the profile, and a
// notice sent on its channel from a locked wallet with a wrong, then the
// right passphrase. Prints {mine, noticeWrong, noticeSent}.
//   node shop_more.mjs <page url> notice <shop asset> <passphrase> <ipfs hash>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, which, ...more] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

if (which === 'notice') {
  const [shopAsset, passphrase, ipfsHash] = more;
  await main(async (page, pageErrors) => {
    page.on('dialog', (d) => d.accept());
    await pastStartUp(page, url);
    const shop = await openScreen(page, 'shop');
    const chain = shop.locator('[data-card="chain"]');
    await chain.locator(`button[data-link="${shopAsset}"]`).waitFor(LONG);
    seen.mine = await chain.locator('[data-chain="mine"] dl').textContent();
    assert.equal(await chain.locator('form[data-form="shop-name"]').isHidden(), true, 'no name to check: the wallet has one');
    await chain.locator(`button[data-link="${shopAsset}"]`).click();
    await chain.locator('[data-link]').waitFor({ state: 'detached', ...LONG });

    const form = chain.locator('form[data-form="notice"]');
    await form.waitFor(LONG);
    assert.equal(await form.locator('select[name="channel"]').inputValue(), `${shopAsset}!`);
    await form.locator('input[name="ipfs-hash"]').fill(ipfsHash);
    await form.locator('input[name="passphrase"]').fill('not the passphrase');
    await form.locator('button[type="submit"]').click();
    await form.locator('p.error').waitFor(LONG);
    seen.noticeWrong = await form.locator('p.error').textContent();
    assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase left the page');
    await form.locator('input[name="passphrase"]').fill(passphrase);
    await form.locator('button[type="submit"]').click();
    await form.locator('p.ok').waitFor(LONG);
    seen.noticeSent = (await form.locator('p.ok').textContent()).replace(/^보냈습니다\. 거래 번호 /, '');
    await shots(page, 'shop-notice');
    assert.deepEqual(pageErrors, []);
    console.log(JSON.stringify(seen));
  });
  process.exit(0);
}

await main(async (page, pageErrors) => {
  // Each confirmation is answered as the flow says next; unasked, yes.
  const answers = [];
  page.on('dialog', (d) => (answers.length && answers.shift() === false ? d.dismiss() : d.accept()));
  await pastStartUp(page, url);
  const shop = await openScreen(page, 'shop');

  // --- the checklist: three steps; the door has no screen yet, so no link
  const setup = shop.locator('#shop-setup');
  if (await setup.isVisible()) {
    await setup.locator('li[data-step]').nth(2).waitFor(LONG);
    seen.steps = await setup.locator('li[data-step]').evaluateAll((els) => els.map((e) => e.dataset.step));
    seen.doorLink = await setup.locator('li[data-step="door"] button').count();
    // The name step leads to the card where a shop name is checked, in
    // view below the top bar.
    await setup.locator('li[data-step="asset"] button').click();
    await page.waitForFunction(() => {
      const r = document.querySelector('input[name="shop-name"]').getBoundingClientRect();
      return r.height > 0 && r.top > 60 && r.bottom < window.innerHeight;
    }, null, LONG);
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  // The hours card says what the phones' orders are checked against.
  await page.waitForFunction(() => /주문을 받/.test(document.querySelector('[data-card="hours"] .open-now').textContent), null, LONG);

  // --- a saved profile reaches the phones' copy
  const profile = shop.locator('form[data-form="profile"]');
  await profile.locator('input[name="name"]').fill('별빛 분식');
  await profile.locator('button[type="submit"]').click();
  await profile.locator('.ok').waitFor(LONG);

  // --- the theme: too bright an accent is refused in the core's words
  const theme = shop.locator('form[data-form="theme"]');
  await theme.locator('input[name="accent"]').fill('#eeeeee');
  await theme.locator('button[type="submit"]').click();
  const refused = theme.locator('p.error[role="alert"]');
  await refused.waitFor(LONG);
  seen.themeRefused = await refused.textContent();
  await theme.locator('input[name="accent"]').fill('#1a3d5c');
  await theme.locator('input[name="tint"]').fill('#fdf6e3');
  await theme.locator('button[type="submit"]').click();
  await theme.locator('p.ok').waitFor(LONG);
  assert.equal(await refused.isHidden(), true);

  // --- the phones: the outside switch on, the scanner's key anew, and
  // "all phones out" declined
  const phones = shop.locator('[data-card="phones"]');
  answers.push(true);
  await phones.locator('input[name="remote-admin"]').check();
  const note = phones.locator('[data-note="remote-admin"]');
  await page.waitForFunction(() => document.querySelector('[data-note="remote-admin"]').textContent !== '', null, LONG);
  seen.remoteNote = await note.textContent();
  assert.equal(await phones.locator('input[name="remote-admin"]').isChecked(), true);
  answers.push(true);
  await phones.locator('button[data-role="scanner"]').click();
  await phones.locator('p.ok').waitFor(LONG);
  assert.match(await phones.locator('p.ok').textContent(), /^스캐너 폰의 연결 열쇠를 새로 만들었습니다/);
  answers.push(false);
  await phones.getByRole('button', { name: '모든 폰 로그아웃' }).click();
  await phones.locator('input[name="block-plain"]').check();
  await page.waitForFunction(() => /막습니다/.test(document.querySelector('[data-card="phones"] p.ok').textContent), null, LONG);

  // --- the table QR sheet
  const tables = shop.locator('form[data-form="tables"]');
  await page.waitForFunction(() => document.querySelector('input[name="ip"]').value !== '', null, LONG);
  await tables.locator('textarea[name="tables"]').fill('5-3');
  await tables.locator('button[type="submit"]').click();
  assert.match(await tables.locator('p.error').textContent(), /^"5-3"/);
  await tables.locator('textarea[name="tables"]').fill('1-3, 창가');
  await tables.locator('button[type="submit"]').click();
  await tables.locator('p.ok').waitFor(LONG);
  seen.sheetSaid = await tables.locator('p.ok').textContent();

  // --- a shop name checked on the chain
  const name = shop.locator('form[data-form="shop-name"]');
  if (await name.isVisible()) {
    await name.locator('input[name="shop-name"]').fill('cafe one');
    await page.waitForFunction(() => /QS\.S\.CAFE_ONE$/.test(document.querySelector('[data-chain="asset-name"]').textContent), null, LONG);
    await name.locator('button[type="submit"]').click();
    await page.waitForFunction(() => {
      const v = document.querySelector('[data-chain="verdict"]').textContent;
      const e = document.querySelector('[data-card="chain"] p.error');
      return v !== '' || (e && !e.hidden);
    }, null, LONG);
    seen.nameVerdict = (await name.locator('[data-chain="verdict"]').textContent())
      || (await shop.locator('[data-card="chain"] p.error').first().textContent());
  }

  // --- the menu's prices in RVN: the rate for the rows, the core's quote
  // for a price typed afresh
  const menu = shop.locator('form[data-form="menu"]');
  await menu.getByRole('button', { name: 'RVN 값 보기' }).click();
  await page.waitForFunction(() => document.querySelector('[data-rate]').textContent !== '', null, LONG);
  assert.match(await menu.locator('[data-rate]').textContent(), /^지금 시세: 1 RVN ≈ /);
  const price = menu.locator('input[name="item-price"]').first();
  await menu.locator('input[name="item-name"]').first().fill('떡볶이');
  await price.fill('4500');
  await price.dispatchEvent('change');
  await page.waitForFunction(() => /^≈ [\d,.]+ RVN/.test(document.querySelector('td[data-rvn]').textContent), null, LONG);
  seen.menuQuote = await menu.locator('td[data-rvn]').first().textContent();

  // --- the till's advice for a small sale
  const counter = shop.locator('form[data-form="counter"]');
  await counter.locator('input[name="sale-amount"]').fill('4,500');
  await counter.locator('button[type="submit"]').click();
  await counter.locator('[data-counter="why"]').waitFor(LONG);
  seen.counterWhy = await counter.locator('[data-counter="why"]').textContent();
  assert.match(await counter.locator('[data-counter="advice"]').textContent(), /가게 몫/);

  // --- an asset put up for sale on the phone pages
  const [sellAsset] = more;
  if (sellAsset !== '-') {
    const offer = shop.locator('form[data-form="offer"]');
    await offer.locator(`select[name="offer-asset"] option[value="${sellAsset}"]`).waitFor({ state: 'attached', ...LONG });
    await offer.locator('select[name="offer-asset"]').selectOption(sellAsset);
    await offer.locator('input[name="offer-price"]').fill('10,000');
    await offer.locator('input[name="offer-cap"]').fill('5');
    answers.push(true);
    await offer.locator('button[type="submit"]').click();
    const row = shop.locator('tr[data-offer]');
    await row.waitFor(LONG);
    seen.offerShown = await row.getAttribute('data-offer');
  }
  await shots(page, 'shop-more');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
