// The market screen and the refund of an order: the chain line, an asset
// search, a lot the wallet does not hold, an offer the node cannot read; an
// offer made from a lot the wallet holds, and an outside offer checked and
// taken; then a paid order refunded from the orders screen with a wrong and
// then the right passphrase.
// Prints {chain, lotWhy, notOffer, offer, taken, amountOffered, wrong,
// refunded, rowState, refundButtonsAfter, foreign}.
//   node market.mjs <page url> <order address> <refund address> <passphrase> <lot asset> <outside offer>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, order, refundTo, passphrase, lotAsset, outsideOffer] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const market = await openScreen(page, 'market');

  const chain = market.locator('.market-chain');
  await page.waitForFunction(() => document.querySelector('.market-chain')?.textContent !== '', null, { timeout: 20000 });
  seen.chain = await chain.textContent();

  const search = market.locator('form[data-form="search"]');
  await search.locator('input[name="pattern"]').fill('a-b');
  await search.getByRole('button', { name: '찾기' }).click();
  assert.match(await market.locator('[data-card="search"] p.error').textContent(), /이름은/);
  await search.locator('input[name="pattern"]').fill('coffee');
  await search.getByRole('button', { name: '찾기' }).click();
  await market.locator('[data-card="search"] table, [data-card="search"] p.muted').first().waitFor({ timeout: 20000 });
  assert.equal(await market.locator('[data-card="search"] p.error').isHidden(), true);

  const sell = market.locator('form[data-form="sell"]');
  await sell.locator('input[name="asset"]').fill('QS.CUP');
  await sell.locator('input[name="amount"]').fill('1');
  await sell.getByRole('button', { name: '묶음 확인' }).click();
  const lot = sell.locator('[data-ready="false"]');
  await lot.waitFor({ timeout: 20000 });
  seen.lotWhy = await lot.textContent();

  const take = market.locator('form[data-form="take"]');
  await take.locator('textarea[name="offer"]').fill('0 0');
  await take.getByRole('button', { name: '제안 확인' }).click();
  const refused = take.locator('p.error[role="alert"]');
  await refused.waitFor({ timeout: 20000 });
  seen.notOffer = await refused.textContent();
  // Without a checked offer nothing is taken.
  await take.getByRole('button', { name: '사기' }).click();
  assert.match(await refused.textContent(), /제안 확인/);

  // A lot the wallet holds exactly: the offer is made and shown once.
  await sell.locator('input[name="asset"]').fill(lotAsset);
  await sell.locator('input[name="amount"]').fill('3');
  await sell.getByRole('button', { name: '묶음 확인' }).click();
  await sell.locator('[data-ready="true"]').waitFor({ timeout: 20000 });
  await sell.locator('input[name="price"]').fill('7');
  await sell.locator('input[name="passphrase"]').fill(passphrase);
  await sell.getByRole('button', { name: '제안 만들기' }).click();
  const made = sell.locator('textarea[name="offer"]');
  await made.waitFor({ timeout: 30000 });
  seen.offer = await made.inputValue();
  assert.equal(await sell.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase leaves its field');

  // An outside offer: checked, then taken with the passphrase.
  await take.locator('textarea[name="offer"]').fill(outsideOffer);
  await take.getByRole('button', { name: '제안 확인' }).click();
  await take.locator('dl.facts').waitFor({ timeout: 20000 });
  assert.equal(await take.locator('dt:has-text("자산") + dd').first().textContent(), 'QS.CUP');
  await take.locator('input[name="passphrase"]').fill(passphrase);
  await take.getByRole('button', { name: '사기' }).click();
  const taken = take.locator('p.ok[role="status"]');
  await taken.waitFor({ timeout: 30000 });
  seen.taken = await taken.textContent();
  await shots(page, 'market');

  // The paid order offers a refund; the payer lookup runs first.
  const orders = await openScreen(page, 'orders');
  await orders.locator(`tr[data-order="${order}"] button[data-refund]`).click();
  const panel = orders.locator('[data-card="refund"]');
  await panel.waitFor({ timeout: 20000 });
  await panel.locator('p.muted:visible, p.error:visible').first().waitFor({ timeout: 30000 });
  const form = panel.locator('form[data-form="refund"]');
  await form.locator('input[name="refund-to"]').fill(refundTo);
  // The form opens with what the order's sale booked.
  seen.amountOffered = await form.locator('input[name="refund-amount"]').inputValue();
  await form.locator('input[name="refund-amount"]').fill('1.25');
  await form.getByRole('button', { name: '환불 보내기' }).click();
  assert.match(await form.locator('p.error').textContent(), /까닭/);
  await form.locator('input[name="refund-reason"]').fill('주문이 잘못 들어감');
  await form.locator('input[name="passphrase"]').fill('not the passphrase');
  await form.getByRole('button', { name: '환불 보내기' }).click();
  const wrong = form.locator('p.error[role="alert"]');
  await page.waitForFunction(() => {
    const e = document.querySelector('form[data-form="refund"] p.error');
    return e && !e.hidden && !/까닭/.test(e.textContent);
  }, null, { timeout: 30000 });
  seen.wrong = await wrong.textContent();
  assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase leaves its field');
  await form.locator('input[name="passphrase"]').fill(passphrase);
  await form.getByRole('button', { name: '환불 보내기' }).click();
  const done = form.locator('p.ok[role="status"]');
  await done.waitFor({ timeout: 30000 });
  seen.refunded = await done.textContent();
  assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '');
  // The board shows the order refunded, with no refund left to press.
  const row = orders.locator(`tr[data-order="${order}"][data-state="refunded"]`);
  await row.waitFor({ timeout: 30000 });
  seen.rowState = await row.locator('td.state').textContent();
  seen.refundButtonsAfter = await row.locator('button').count();
  await shots(page, 'orders-refund');

  // The refund is this program's own spend: it is not among the foreign ones.
  const foreign = orders.locator('[data-card="foreign-spends"]');
  await foreign.getByRole('button', { name: '찾아보기' }).click();
  await foreign.locator('table, [data-empty="true"]').first().waitFor({ timeout: 30000 });
  seen.foreign = await foreign.locator('tr[data-txid]').evaluateAll((rows) => rows.map((r) => r.dataset.txid));
});

console.log(JSON.stringify(seen));
