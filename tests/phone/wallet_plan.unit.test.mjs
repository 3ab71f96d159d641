// A payment's plan in Node against the stand-in shop computer: the coins
// it proves, the change address it may pay, a view read before the wallet
// reached the scan's bound, a coin of an old view spent since, money on its
// way beside the wallet's own change, and the highest tip the reads saw.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './seal_modules.mjs';

const { COIN, DEST, StandInShop, pageOf, rawTx, useShop, walletAddress, walletOf } = await import('./wallet_standin.mjs');
const { BOUND_TEXT, read } = await import('../../phone/walletpage/chainread.mjs');
const { scriptOf } = await import('../../phone/walletpage/pay.mjs');
const payment = await import('../../phone/walletpage/payment.mjs');
// Another tab of the same browser: the page's payment module of its own.
const otherTab = await import('../../phone/walletpage/payment.mjs?tab=2');

const coinReads = (shop) => shop.byPath.get('/api/chain/coin') || 0;

// Moves the wallet's one coin (in a block at /1/`from` − 1, or /0/0) along
// the change chain to /1/`to` − 1, each step a payment made elsewhere.
function moveAlong(shop, coin, from, to) {
  let at = coin;
  for (let k = from; k < to; k++) at = [shop.add(rawTx([at], [[scriptOf(walletAddress(1, k)), COIN - BigInt(k + 1) * 200_000n]]).hex, true), 0];
  return at;
}

test('a payment proves the coins it spends, not every coin the wallet holds', async () => {
  for (const [used, sats, spends] of [
    [2, 150_000_000n, 1],
    [60, 150_000_000n, 1],
    [60, COIN + COIN / 2n, 2],
  ]) {
    const shop = useShop(walletOf(used, 'a coin on each'));
    const ctx = pageOf();
    assert.equal((await payment.walletBalance(ctx, true)).sats, BigInt(used) * COIN);
    shop.byPath.clear();
    const plan = await payment.planPayment(ctx, DEST, sats);
    assert.equal(plan.problem, undefined, plan.problem);
    assert.equal(plan.coins.length, spends, `${used} used`);
    assert.equal(coinReads(shop), spends, `${used} used: one read for each coin spent`);
  }
});

test('change that the next scan would not read is never paid: past index 479 of the change chain the payment stops', async () => {
  const shop = useShop(walletOf(1));
  moveAlong(shop, [[...shop.txs.keys()][0], 0], 0, 480);
  const plan = await payment.planPayment(pageOf(), DEST, 100_000_000n, true);
  assert.equal(plan.problem, BOUND_TEXT);
  assert.equal(coinReads(shop), 0, 'nothing proved, nothing signed');
});

test('a scan that ends at the bound ends the view: neither this tab nor one that read the wallet before plans from an earlier view', async () => {
  const shop = useShop(walletOf(3));
  const ctx = pageOf();
  const before = await payment.walletBalance(ctx, true);
  assert.equal(before.problem, undefined);
  assert.equal((await otherTab.walletBalance(ctx, true)).problem, undefined);
  // Another device moves the coin along the change chain to the scan's bound.
  const coin = [...shop.txs.keys()].at(-1);
  moveAlong(shop, [coin, 0], 2, 485);
  assert.equal((await payment.walletBalance(ctx, true)).problem, BOUND_TEXT);
  for (const [tab, pay] of [
    ['this tab', payment],
    ['the other tab', otherTab],
  ]) {
    const reads = coinReads(shop);
    const plan = await pay.planPayment(ctx, DEST, 100_000_000n);
    assert.equal(plan.problem, BOUND_TEXT, tab);
    assert.equal(coinReads(shop), reads, `${tab}: nothing proved, nothing signed`);
  }
});

test('money on its way to the receiving addresses is incoming; the wallet\'s own change on its way is not', async () => {
  const shop = useShop(walletOf(1));
  shop.pay(walletAddress(0, 0), 500_000_000n, false);
  shop.pay(walletAddress(1, 0), 700_000_000n, false);
  const found = await payment.walletBalance(pageOf(), true);
  assert.equal(found.problem, undefined);
  assert.equal(found.incoming, 500_000_000n);
});

test('a coin of an old view found spent when the payment proves it reads the wallet again, and the payment spends what the read finds', async () => {
  const shop = useShop(new StandInShop());
  const coin = shop.pay(walletAddress(1, 0), COIN);
  const ctx = pageOf();
  assert.equal((await payment.walletBalance(ctx, true)).sats, COIN);
  // Another device moves the coin to a change address the old view never
  // read again, and a block holds that.
  const moved = shop.add(rawTx([[coin, 0]], [[scriptOf(walletAddress(1, 5)), COIN - 200_000n]]).hex, true);
  const plan = await payment.planPayment(ctx, DEST, COIN / 2n);
  assert.equal(plan.problem, undefined, plan.problem);
  assert.deepEqual(plan.coins.map((c) => `${c.txid}:${c.vout}`), [`${moved}:0`]);
  assert.equal(plan.foreign, false);
});

test('every read sends the highest tip the wallet\'s reads have seen, a lower one never written over it: a node come back below it is catching up', async () => {
  const shop = useShop(walletOf(1));
  shop.height = 12;
  const ctx = pageOf();
  const tipKey = 'qs-wallet-tip:' + walletAddress(0, 0);
  assert.equal((await payment.walletBalance(ctx, true)).problem, undefined);
  assert.equal(localStorage.getItem(tipKey), '12');
  // An address's coins show the block that holds them, lower than the tip.
  const coins = await read('/api/chain/address?address=' + walletAddress(0, 0));
  assert.equal(coins.body.utxos[0].height, 1);
  assert.equal(localStorage.getItem(tipKey), '12');
  shop.asked.length = 0;
  assert.equal((await payment.walletBalance(ctx, false)).problem, undefined);
  assert.ok(shop.asked.length > 0 && shop.asked.every((p) => new URL(p, 'http://x').searchParams.get('seen') === '12'), shop.asked[0]);
  // The node restarts one block back.
  shop.height = 11;
  const found = await payment.walletBalance(ctx, false);
  assert.equal(found.catchingUp, true, found.problem);
  assert.equal(localStorage.getItem(tipKey), '12');
});
