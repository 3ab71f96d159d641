// The phone wallet against a node that comes back from an unclean stop,
// in Chromium against the real shop server and the simulated node: until
// it can know the chain (its blocks at its headers, a peer, its tip not
// below the one the page saw, its address index not ahead of its coins)
// nothing it says of a coin counts, the home shows the balance it last
// read and offers no payment, and once it can the page settles its
// payments, the home view on its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, keptSend, paidWallet, pay, paying, readTx, sendLookupsDown, text } from './wallet_chain.mjs';
import { receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const CATCHING_UP_TEXT = '노드가 아직 블록을 따라잡는 중입니다.';
const ownKept = (page, words) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) || '[]').map((o) => o.txid), 'qs-wallet-own:' + receivingAddress(words, 0));

// A wallet that paid twice, the second send lost before it reached the
// shop computer (it spends the first one's change); then the node stops
// uncleanly: its mempool is lost and its coins were saved one block back,
// the block with the wallet's coin held but not connected.
async function lostOnRestart(behindHow) {
  const wallet = await paidWallet('5', (n) => (n === 2 ? 'before' : null));
  const { page, sends } = wallet;
  await pay(page, DEST, '1.5');
  await page.locator('#pay-home').waitFor();
  const first = readTx(sends[0]);
  await pay(page, DEST, '1');
  await page.locator('#pay-resend:enabled').waitFor();
  const second = readTx(sends[1]);
  assert.deepEqual(second.vin.map((v) => `${v.txid}:${v.vout}`), [`${first.txid}:1`]);
  await shop.nodeRpc('sim_evict', [first.txid]);
  const behind = (await shop.nodeRpc('sim_behind', [{ blocks: 1, ...behindHow }])).result;
  return { ...wallet, first, second, behind };
}

// The page opened again says the node is catching up; the payment kept is
// neither voided nor untold, the lost one not forgotten, nothing is sent.
async function nothingLost({ page, words, sends, first, second }, what) {
  await page.evaluate(() => history.replaceState(null, '', location.pathname));
  await page.reload();
  await unlock(page);
  await page.locator('#balance', { hasText: CATCHING_UP_TEXT }).waitFor();
  await page.locator('#open-pending').click();
  await page.locator('#pay-resend:enabled').waitFor();
  assert.equal(await page.locator('#pay-untold').count(), 0, what);
  assert.equal(JSON.parse(await keptSend(page, words)).txid, second.txid, `${what}: the pending payment is kept`);
  assert.deepEqual(await ownKept(page, words), [first.txid], `${what}: the lost payment is not forgotten`);
  assert.equal(sends.length, 2, `${what}: nothing sent or signed`);
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#balance', { hasText: CATCHING_UP_TEXT }).waitFor();
}

// Once the node has connected its blocks, the home view reading again
// sends the lost payment as the same bytes, once.
async function sentAgainOnce({ phone, page, words, sends, first, second }) {
  await shop.nodeRpc('sim_behind', [{ blocks: 0 }]);
  await page.locator('#home-resent .resent-txid', { hasText: first.txid }).waitFor();
  assert.deepEqual(sends.slice(2), [sends[0]]);
  assert.deepEqual(await paying(150000000n), [first.txid]);
  assert.equal(JSON.parse(await keptSend(page, words)).txid, second.txid);
  await phone.close();
}

test('a node behind its headers after an unclean stop is catching up: nothing is forgotten, dropped or signed until it connects its blocks, then the lost payment goes again once', async () => {
  const lost = await lostOnRestart({});
  assert.equal(lost.behind.headers, lost.behind.blocks + 1);
  await nothingLost(lost, 'headers ahead');
  await sentAgainOnce(lost);
});

test('a node back at the tip it last flushed, its headers there too, no peer yet and its address index ahead, is catching up until it has peers and its blocks, then the lost payment goes again once', async () => {
  // The block index knows no header past the tip and no peer has connected
  // yet; the address index, written with each block, still lists the coin.
  const lost = await lostOnRestart({ headers: false });
  assert.equal(lost.behind.headers, lost.behind.blocks);
  await shop.nodeRpc('sim_peers', [0]);
  const listed = (await shop.nodeRpc('getaddressutxos', [{ addresses: [receivingAddress(lost.words, 0)] }])).result;
  assert.deepEqual(listed.map((u) => [u.txid, u.height > lost.behind.blocks]), [[lost.first.vin[0].txid, true]], 'the index is ahead');
  await nothingLost(lost, 'no peer');
  // A peer, the node still at its old tip: below the tip the page saw.
  await shop.nodeRpc('sim_peers', [8]);
  await nothingLost(lost, 'below the tip seen');
  // A browser that never saw the later tip: the index still lists the coin.
  await lost.page.evaluate((k) => localStorage.removeItem(k), 'qs-wallet-tip:' + receivingAddress(lost.words, 0));
  await nothingLost(lost, 'the index ahead');
  await sentAgainOnce(lost);
});

test('a payment whose answer was lost while the node had no peer is settled by the home view on its own once the node can know the chain; meanwhile the home shows the balance it last read and offers no payment', async () => {
  const { phone, page, words, sends } = await paidWallet('5', (n) => (n === 1 ? 'after' : null));
  await page.locator('#reload').click();
  await page.locator('#balance', { hasText: /^5 RVN$/ }).waitFor();
  assert.equal(await page.locator('#balance-last').textContent(), '');
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1.5`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  // The node takes the payment; its answer is lost and so are the lookups
  // after it; then the node loses its peers.
  const up = await sendLookupsDown(page);
  await shop.nodeRpc('sim_peers', [0]);
  await up();
  try {
    const tx = readTx(sends[0]);
    assert.deepEqual(await paying(150000000n), [tx.txid]);
    await page.getByRole('button', { name: '돌아가기' }).click();
    await page.locator('#balance', { hasText: CATCHING_UP_TEXT }).waitFor();
    await page.locator('#home-pending').waitFor();
    assert.match(await text(page, 'balance-last'), /^마지막으로 읽은 잔액 5 RVN \(.+\)$/);
    assert.equal(await page.locator('#send').isHidden(), true, 'no payment offered');

    // Peers again: the home view's next read settles the payment.
    await shop.nodeRpc('sim_peers', [8]);
    await page.locator('#home-pending').waitFor({ state: 'detached' });
    await page.locator('#balance', { hasText: `${Number(tx.vout[1].sats) / 1e8} RVN` }).waitFor();
    assert.equal(await keptSend(page, words), null);
    assert.deepEqual(await ownKept(page, words), [tx.txid]);
    assert.equal(await text(page, 'balance-last'), '');
    assert.equal(await page.locator('#send').isVisible(), true);
    assert.equal(sends.length, 1, 'nothing sent again');
  } finally {
    await shop.nodeRpc('sim_peers', [8]);
  }
  await phone.close();
});
