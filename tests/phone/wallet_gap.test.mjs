// The phone wallet's change after long runs of payments, in Chromium
// against the real shop server and the simulated node: twenty payments
// before a block, then twenty more by the page, each spending a change of
// the first run; the change chain is read on past the twenty addresses
// the second run emptied, and each payment's change goes to the first
// change address never used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeAddress, DEST, pay, payOutside, paying, readTx, text, watchSends } from './wallet_chain.mjs';
import { createWallet, openWallet, p2pkhScript, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const RUN = 20;
const COIN = 1000000000n; // 10 RVN
const PAID = 10000000n; // 0.1 RVN
const FEE = 226000n; // one input, two outputs
const rvn = (sats) => (Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '');

// `RUN` payments before a block from the wallet of `words`, each spending
// one of `coins`, their change to /1/first …; the change coins.
async function run(page, words, sends, first, coins) {
  const made = [];
  for (let k = 0; k < RUN; k++) {
    // A memo of its own: the same link again would be asked about first.
    await pay(page, DEST, rvn(PAID), `n${first + k}`);
    await page.locator('#pay-home').waitFor();
    const tx = readTx(sends.at(-1));
    assert.equal(tx.vin.length, 1);
    assert.ok(coins.has(`${tx.vin[0].txid}:${tx.vin[0].vout}`), `payment ${first + k} spends a coin of the run before`);
    assert.equal(tx.vout[1].script, p2pkhScript(changeAddress(words, first + k)), `payment ${first + k}: the first change address never used`);
    made.push(`${tx.txid}:1`);
  }
  await shop.nodeRpc('sim_generate', [1]);
  return new Set(made);
}

test('after twenty payments before a block and twenty more spending their change, the page shows and spends the whole change', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  // The first run, made as the page makes its payments (the same bytes
  // another tab of this wallet would have sent), its change at /1/0 … /1/19.
  const firstChange = new Set();
  for (let k = 0; k < RUN; k++) {
    const got = await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), amount: rvn(COIN), confirmations: 0 }]);
    const txid = got.result;
    const paid = await payOutside(words, { txid }, [
      [DEST, PAID],
      [changeAddress(words, k), COIN - PAID - FEE],
    ]);
    firstChange.add(`${paid}:1`);
  }
  await shop.nodeRpc('sim_generate', [1]);
  const sends = watchSends(phone);
  const secondChange = await run(page, words, sends, RUN, firstChange);
  // Every coin left is at /1/20 … /1/39, past twenty emptied addresses.
  const each = COIN - 2n * (PAID + FEE);
  await page.reload();
  await unlock(page);
  await page.locator('#balance', { hasText: `${rvn(each * BigInt(RUN))} RVN` }).waitFor();

  const fee = BigInt(Math.floor((1000000 * (4 + 1 + RUN * 148 + 1 + 34 + 4)) / 1000));
  const all = each * BigInt(RUN) - fee;
  await pay(page, DEST, rvn(all));
  await page.locator('#pay-home').waitFor();
  const tx = readTx(sends.at(-1));
  assert.deepEqual(new Set(tx.vin.map((v) => `${v.txid}:${v.vout}`)), secondChange);
  assert.deepEqual(tx.vout.map((o) => o.sats), [all]);
  assert.deepEqual(await paying(all), [await text(page, 'pay-txid')]);
  await phone.close();
});
