// The phone wallet against a node that comes back from an unclean stop,
// in Chromium against the real shop server and the simulated node: until
// its blocks reach its headers nothing it says of a coin counts, and once
// they do the page settles its payments.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, keptSend, paidWallet, pay, paying, readTx } from './wallet_chain.mjs';
import { receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const CATCHING_UP_TEXT = '노드가 아직 블록을 따라잡는 중입니다.';
const ownKept = (page, words) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) || '[]').map((o) => o.txid), 'qs-wallet-own:' + receivingAddress(words, 0));

test('a node behind its headers after an unclean stop is catching up: nothing is forgotten, dropped or signed until it connects its blocks, then the lost payment goes again once', async () => {
  // The second payment's send is lost before it reaches the shop computer.
  const { phone, page, words, sends } = await paidWallet('5', (n) => (n === 2 ? 'before' : null));
  await pay(page, DEST, '1.5');
  await page.locator('#pay-home').waitFor();
  const first = readTx(sends[0]);
  await pay(page, DEST, '1');
  await page.locator('#pay-resend:enabled').waitFor();
  const second = readTx(sends[1]);
  assert.deepEqual(second.vin.map((v) => `${v.txid}:${v.vout}`), [`${first.txid}:1`]);

  // The node stops uncleanly: its mempool is lost and its coins were saved
  // one block back, the block with the wallet's coin held but not connected.
  await shop.nodeRpc('sim_evict', [first.txid]);
  const behind = (await shop.nodeRpc('sim_behind', [{ blocks: 1 }])).result;
  assert.equal(behind.headers, behind.blocks + 1);
  await page.evaluate(() => history.replaceState(null, '', location.pathname));
  await page.reload();
  await unlock(page);
  await page.locator('#balance', { hasText: CATCHING_UP_TEXT }).waitFor();
  await page.locator('#open-pending').click();
  await page.locator('#pay-resend:enabled').waitFor();
  assert.equal(await page.locator('#pay-untold').count(), 0);
  assert.equal(JSON.parse(await keptSend(page, words)).txid, second.txid, 'the pending payment is kept');
  assert.deepEqual(await ownKept(page, words), [first.txid], 'the lost payment is not forgotten');
  assert.equal(sends.length, 2, 'nothing sent or signed');

  // Once the node has connected its blocks, the home view reading again
  // sends the lost payment as the same bytes, once.
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#balance', { hasText: CATCHING_UP_TEXT }).waitFor();
  await shop.nodeRpc('sim_behind', [{ blocks: 0 }]);
  await page.locator('#home-resent .resent-txid', { hasText: first.txid }).waitFor();
  assert.deepEqual(sends.slice(2), [sends[0]]);
  assert.deepEqual(await paying(150000000n), [first.txid]);
  assert.equal(JSON.parse(await keptSend(page, words)).txid, second.txid);
  await phone.close();
});
