// The phone wallet after more payments than one screen of addresses, in
// Chromium against the real shop server and the simulated node: the change
// chain is read on past every used address however many there are, and
// the change of the next payment is shown and spent after a block; a
// wallet paid at many receiving addresses reads them at its open, not at
// each payment and home view after it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeAddress, DEST, pay, payOutside, readTx, watchSends } from './wallet_chain.mjs';
import { createWallet, openWallet, p2pkhScript, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

// Used change addresses in a row, past the two hundred a scan once stopped at.
const USED = 205;
const COIN = 1000000000n; // 10 RVN
const FEE = 192000n; // one input, one output
const rvn = (sats) => `${(Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '')} RVN`;

test('with more than two hundred used change addresses the page finds the coin past them, and shows and spends its next payment\'s change after a block', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  // A run of payments made elsewhere, each moving the wallet's one coin to
  // the next change address: /1/0 … /1/203 used and emptied, /1/204 holds it.
  const got = await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), amount: rvn(COIN).split(' ')[0], confirmations: 1 }]);
  let coin = { txid: got.result, chain: 0, index: 0 };
  let sats = COIN;
  for (let k = 0; k < USED; k++) {
    sats -= FEE;
    const txid = await payOutside(words, coin, [[changeAddress(words, k), sats]]);
    coin = { txid, chain: 1, index: k };
    if (k % 20 === 19 || k === USED - 1) await shop.nodeRpc('sim_generate', [1]);
  }
  // Each chain read that the page asks, by path and address or txid.
  let asked = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/chain/')) asked.push([url.pathname, url.searchParams.get('address') || url.searchParams.get('txid')]);
  });
  await page.reload();
  await unlock(page);
  await page.locator('#balance', { hasText: new RegExp(`^${rvn(sats)}$`) }).waitFor();
  const scan = asked.length;
  assert.ok(scan > USED, `the open reads every used address (${scan})`);

  // The payment and the home view after it read the coin it spends, the
  // receiving addresses and its own transaction, not the wallet again.
  const sends = watchSends(phone);
  asked = [];
  await pay(page, DEST, '1');
  await page.locator('#pay-home').click();
  await page.locator('#balance', { hasText: /RVN$/ }).waitFor();
  assert.ok(asked.length <= 2 * 21 + 12, `a payment asks ${asked.length} reads, the open ${scan}`);
  const changeRead = new Set(Array.from({ length: USED }, (_, k) => changeAddress(words, k)));
  assert.ok(asked.filter(([, a]) => changeRead.has(a)).length <= 1, 'at most the change address of the coin it spends');
  const tx = readTx(sends[0]);
  assert.deepEqual(tx.vin.map((v) => v.txid), [coin.txid]);
  assert.equal(tx.vout[1].script, p2pkhScript(changeAddress(words, USED)), 'the first change address never used');
  await shop.nodeRpc('sim_generate', [1]);
  // A later open starts from the addresses the scan found used: each change
  // address is read once.
  asked = [];
  await page.reload();
  await unlock(page);
  await page.locator('#balance', { hasText: new RegExp(`^${rvn(tx.vout[1].sats)}$`) }).waitFor();
  const times = new Map();
  for (const [, a] of asked) if (changeRead.has(a)) times.set(a, (times.get(a) || 0) + 1);
  assert.deepEqual([...new Set(times.values())], [1]);
  assert.equal(times.size, USED);
  await pay(page, DEST, '2');
  await page.locator('#pay-home').waitFor();
  assert.deepEqual(readTx(sends[1]).vin.map((v) => `${v.txid}:${v.vout}`), [`${tx.txid}:1`], 'the change spent');
  await phone.close();
});

test('with a coin on each of many receiving addresses, a payment and the home view after it read the first address and the one whose coin it spends, not the others', async () => {
  const RECEIVED = 30;
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  const paid = Array.from({ length: RECEIVED }, (_, k) => receivingAddress(words, k));
  for (const address of paid) await shop.nodeRpc('sim_receive', [{ address, amount: '1', confirmations: 0 }]);
  await shop.nodeRpc('sim_generate', [1]);
  let asked = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/chain/')) asked.push(url.searchParams.get('address'));
  });
  await page.locator('#reload').click();
  await page.locator('#balance', { hasText: new RegExp(`^${RECEIVED} RVN$`) }).waitFor();
  assert.deepEqual(paid.filter((a) => !asked.includes(a)), [], 'the open reads every receiving address');

  const sends = watchSends(phone);
  asked = [];
  await pay(page, DEST, '0.5');
  await page.locator('#pay-home').click();
  await page.locator('#balance', { hasText: /RVN$/ }).waitFor();
  await page.locator('#balance-unconfirmed', { hasText: /RVN/ }).waitFor();
  const tx = readTx(sends[0]);
  const spentAt = paid.filter((a) => asked.includes(a) && a !== paid[0]);
  assert.ok(spentAt.length <= 1, `one used receiving address but the first read: ${spentAt.length}`);
  const coins = (await shop.nodeRpc('getaddressutxos', [{ addresses: spentAt.length ? spentAt : [paid[0]] }])).result;
  assert.deepEqual(coins.map((u) => `${u.txid}:${u.outputIndex}`), tx.vin.map((v) => `${v.txid}:${v.vout}`), 'the one it spends');
  await phone.close();
});
