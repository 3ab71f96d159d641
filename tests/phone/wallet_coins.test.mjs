// The phone wallet's coins in Chromium against the real shop server and
// the simulated node: a second payment before the next block (the page's
// own change spent, a coin another transaction spent left out), the
// balance with the change in it, and a shop that answers a coin at every
// address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeAddress, DEST, fund, paidWallet, pay, paying, readTx, spendElsewhere, verifyInputs } from './wallet_chain.mjs';
import { createWallet, openWallet, p2pkhScript, receivingAddress, shop, walletShop } from './wallet_phone.mjs';

walletShop();

const rvn = (sats) => `${(Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '')} RVN`;

test('before the next block a payment spends the change of the last, and a coin another transaction spent is left out', async () => {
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

  // After a block, a larger coin is listed that another transaction spends
  // in the mempool: its check fails, and the choice is made again.
  await shop.nodeRpc('sim_generate', [1]);
  const other = await fund(receivingAddress(words, 0), '3');
  await spendElsewhere(words, other, 300000000n);
  await pay(page, DEST, '0.5');
  await page.locator('#pay-home').waitFor();
  const tx3 = readTx(sends[2]);
  assert.deepEqual(tx3.vin.map((v) => [v.txid, v.vout]), [[tx2.txid, 1]], 'the confirmed change, not the spent coin');
  assert.deepEqual(await paying(50000000n), [tx3.txid]);
  await phone.close();
});

test('a shop that answers a coin at every address is read to a fixed most, and coins of another script are no coins', async () => {
  const stranger = p2pkhScript(DEST);
  const cases = [
    ['coins of the address\'s own script', (a) => p2pkhScript(a), 2 * 200],
    ['coins of another script', () => stranger, 2 * 20],
  ];
  for (const [what, scriptOf, most] of cases) {
    const phone = await openWallet();
    const { page } = phone;
    const asked = new Set();
    await page.route((url) => url.pathname === '/api/chain/address', (route) => {
      const address = new URL(route.request().url()).searchParams.get('address');
      asked.add(address);
      const utxo = { address, assetName: 'RVN', txid: 'cd'.repeat(32), outputIndex: 0, script: scriptOf(address), satoshis: 100000000, height: 10 };
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ address, rvn: 1, assets: {}, utxos: [utxo], source: 'test' }) });
    });
    // The home view of the new wallet reads it from this shop alone.
    await createWallet(page);
    await page.locator('#balance', { hasText: new RegExp(`^${what === cases[0][0] ? most : 0} RVN$`) }).waitFor();
    assert.equal(asked.size, most, what);
    await phone.close();
  }
});
