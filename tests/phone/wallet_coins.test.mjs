// The phone wallet's coins in Chromium against the real shop server and
// the simulated node: a second payment before the next block (the page's
// own change spent; a coin another transaction spends holds payments until
// a block), the balance with the change in it, and money on its way to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeAddress, DEST, fund, paidWallet, pay, paying, readTx, spendElsewhere, verifyInputs } from './wallet_chain.mjs';
import { createWallet, openWallet, p2pkhScript, receivingAddress, shop, walletShop } from './wallet_phone.mjs';


walletShop();

const ON_ITS_WAY_TEXT = '이 지갑에서 보낸 다른 결제가 아직 가는 중입니다.';
const rvn = (sats) => `${(Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '')} RVN`;

test('before the next block a payment spends the change of the last; a coin a transaction the page does not know spends holds every payment until a block', async () => {
  const { phone, page, words, sends } = await paidWallet('5');
  await pay(page, DEST, '1.5');
  await page.locator('#pay-home').waitFor();
  const tx1 = readTx(sends[0]);
  const change1 = tx1.vout[1].sats;
  await page.locator('#pay-home').click();
  await page.locator('#balance', { hasText: rvn(change1) }).waitFor();
  await page.locator('#balance-unconfirmed', { hasText: rvn(change1) }).waitFor();

  // The only coin is the change no block holds yet.
  await pay(page, DEST, '1');
  await page.locator('#pay-home').waitFor();
  const tx2 = readTx(sends[1]);
  assert.deepEqual(tx2.vin.map((v) => [v.txid, v.vout]), [[tx1.txid, 1]]);
  assert.deepEqual(tx2.vout[1].script, p2pkhScript(changeAddress(words, 1)));
  verifyInputs(tx2, () => Buffer.from(p2pkhScript(changeAddress(words, 0)), 'hex'));
  const mempool = (await shop.nodeRpc('getrawmempool')).result;
  assert.ok(mempool.includes(tx1.txid) && mempool.includes(tx2.txid), 'the node holds both');

  // After a block, a coin is listed that a transaction the page does not
  // know spends in the mempool (a payment of the same words from elsewhere):
  // nothing is signed until a block holds it, whatever coin a payment would
  // choose.
  await shop.nodeRpc('sim_generate', [1]);
  const other = await fund(receivingAddress(words, 0), '3');
  const elsewhere = await spendElsewhere(words, other, 300000000n);
  for (const rvn of ['0.5', '2']) {
    await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=${rvn}`);
    await page.locator('#pay-check').click();
    await page.locator('#pay-note', { hasText: ON_ITS_WAY_TEXT }).waitFor();
    assert.equal(await page.locator('#pay-send').count(), 0, rvn);
  }
  assert.equal(sends.length, 2);
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-home').waitFor();
  const tx3 = readTx(sends[2]);
  assert.deepEqual(tx3.vin.map((v) => [v.txid, v.vout]), [[elsewhere, 0]], 'the largest coin, now confirmed');
  assert.deepEqual(await paying(200000000n), [tx3.txid]);
  await phone.close();
});

test('money on its way to the wallet is shown beside the balance as incoming, and spent only once a block holds it', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), amount: '5', confirmations: 0 }]);
  await page.locator('#reload').click();
  await page.locator('#balance-incoming', { hasText: '들어오는 중 5 RVN' }).waitFor();
  assert.equal(await page.locator('#balance').textContent(), '0 RVN');
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-note', { hasText: '잔액이 모자랍니다.' }).waitFor();
  await shop.nodeRpc('sim_generate', [1]);
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#balance', { hasText: /^5 RVN$/ }).waitFor();
  assert.equal(await page.locator('#balance-incoming').textContent(), '');
  await phone.close();
});
