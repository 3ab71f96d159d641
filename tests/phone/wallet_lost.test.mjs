// The phone wallet against a node that forgets, in Chromium against the
// real shop server and the simulated node: a payment of the page the node
// lost goes again as the same bytes (or is dropped once another
// transaction spending its coin is in a block), also when another tab sent
// it again while this one read it and the node forgot it twice, and a
// browser whose records were cleared signs nothing while a payment of the
// wallet is on its way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, fund, keptSend, paidWallet, pay, paying, readTx, sendLookupsDown, spendElsewhere, text, watchSends } from './wallet_chain.mjs';
import { forward, fillPasswords, LOCAL, openWallet, PASSWORD, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const ON_ITS_WAY_TEXT = '이 지갑에서 보낸 다른 결제가 아직 가는 중입니다.';
const ownKept = (page, words) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) || '[]').map((o) => o.txid), 'qs-wallet-own:' + receivingAddress(words, 0));
const rvn = (sats) => `${(Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '')} RVN`;

test('a payment the node forgot goes again as the same bytes once, its change counted; one whose coin another transaction spent is dropped once a block holds that one', async () => {
  const cases = [
    ['its coin still unspent', async () => null],
    ['its coin spent by another transaction', async (words, coin) => spendElsewhere(words, coin, 300000000n)],
  ];
  for (const [what, meanwhile] of cases) {
    const { phone, page, words, sends } = await paidWallet('3');
    const [coin] = (await shop.nodeRpc('getaddressutxos', [{ addresses: [receivingAddress(words, 0)] }])).result.map((u) => u.txid);
    await pay(page, DEST, '1.5');
    await page.locator('#pay-home').waitFor();
    const tx = readTx(sends[0]);
    // The shop's node restarts without its mempool: it knows the payment no more.
    await shop.nodeRpc('sim_evict', [tx.txid]);
    assert.deepEqual(await paying(150000000n), [], what);
    const other = await meanwhile(words, coin);

    await page.locator('#pay-home').click();
    await page.locator('#balance.balance').waitFor();
    if (!other) {
      await page.locator('#home-resent .resent-txid', { hasText: tx.txid }).waitFor();
      assert.deepEqual(sends, [sends[0], sends[0]], `${what}: the same bytes again`);
      assert.deepEqual(await paying(150000000n), [tx.txid]);
      assert.equal(await text(page, 'balance'), rvn(tx.vout[1].sats), `${what}: the change counted`);
      // The node holds it again: a second reading sends nothing.
      await page.reload();
      await unlock(page);
      await page.locator('#balance.balance').waitFor();
      assert.equal(await text(page, 'balance'), rvn(tx.vout[1].sats));
      assert.equal(await text(page, 'home-resent'), '');
      assert.equal(sends.length, 2);
      assert.deepEqual(await ownKept(page, words), [tx.txid]);
    } else {
      // The other spend is in the mempool alone: either may be mined.
      assert.deepEqual(await ownKept(page, words), [tx.txid], `${what}: kept while only the mempool spends its coin`);
      assert.equal(await text(page, 'home-resent'), '');
      assert.equal(sends.length, 1, `${what}: not sent again`);
      await shop.nodeRpc('sim_generate', [1]);
      await page.locator('#reload').click();
      await page.waitForFunction((k) => localStorage.getItem(k) === '[]', 'qs-wallet-own:' + receivingAddress(words, 0));
      assert.equal(sends.length, 1, `${what}: not sent again`);
      assert.deepEqual(await paying(150000000n), []);
    }
    await phone.close();
  }
});

test('a payment the node forgot, sent again by another tab while this one reads it, is kept by both and sent again when the node forgets it once more', async () => {
  const { phone, page, words, sends } = await paidWallet('3');
  const other = await openWallet({ context: phone.context });
  await unlock(other.page);
  const sentThere = watchSends(other);
  await pay(page, DEST, '1.5');
  await page.locator('#pay-home').waitFor();
  const tx = readTx(sends[0]);
  // The node is killed and comes back without its mempool.
  await shop.nodeRpc('sim_evict', [tx.txid]);
  // The other tab reads the payment as unknown; before it reads the coin,
  // this tab sends the same bytes again and the node holds them.
  let resentMeanwhile = false;
  await other.page.route(
    (url) => url.pathname === '/api/chain/transaction' && url.searchParams.get('txid') === tx.txid,
    (route) =>
      forward(route, {
        meanwhile: async (body) => {
          if (resentMeanwhile || JSON.parse(body).state !== 'unknown') return;
          resentMeanwhile = true;
          assert.equal((await shop.nodeRpc('sendrawtransaction', [sends[0]])).error, null);
        },
      }),
  );
  await other.page.locator('#reload').click();
  await other.page.locator('#balance.balance').waitFor();
  assert.equal(resentMeanwhile, true);
  assert.deepEqual(await ownKept(other.page, words), [tx.txid], 'not forgotten: the coin is spent by the payment itself');
  assert.equal(await text(other.page, 'balance'), rvn(tx.vout[1].sats), 'its coin not spendable again, its change counted');

  // Killed again before a block: the next read sends the same bytes, once.
  await shop.nodeRpc('sim_evict', [tx.txid]);
  await other.page.locator('#reload').click();
  await other.page.locator('#home-resent .resent-txid', { hasText: tx.txid }).waitFor();
  assert.deepEqual(sentThere, [sends[0]], 'the same bytes');
  assert.deepEqual(await paying(150000000n), [tx.txid]);
  await shop.nodeRpc('sim_generate', [1]);
  assert.ok((await shop.nodeRpc('getrawtransaction', [tx.txid, true])).result.confirmations >= 1, 'the payee is paid');
  assert.equal(sends.length, 1, 'nothing new signed');
  await other.page.close();
  await phone.close();
});

test('a browser whose records were cleared while a payment\'s outcome was unknown signs no second payment before the block', async () => {
  const { phone, page, words, sends } = await paidWallet('3', (n) => (n === 1 ? 'after' : null));
  await fund(receivingAddress(words, 0), '3');
  const link = `#pay?to=${DEST}&rvn=1.5`;
  await page.goto('about:blank');
  await page.goto(LOCAL + '/wallet' + link);
  await page.locator('#password').fill(PASSWORD);
  await page.locator('#open').click();
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  // The send's answer is lost after the node took it, and the lookups are down.
  const up = await sendLookupsDown(page);
  const first = readTx(sends[0]).txid;
  assert.deepEqual(await paying(150000000n), [first]);

  // The site's data is cleared, the vault with it; the owner restores the
  // same words with the link still in the address bar.
  await page.evaluate(() => {
    localStorage.clear();
    sessionStorage.clear();
  });
  await up();
  await page.reload();
  await page.locator('#restore').click();
  await page.locator('#words').fill(words);
  await fillPasswords(page, PASSWORD);
  await page.locator('#save').click();
  await page.locator('#pay-to').waitFor();
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn'].map((id) => page.locator('#' + id).inputValue())), [DEST, '1.5']);
  assert.equal(await keptSend(page, words), null);
  await page.locator('#pay-check').click();
  await page.locator('#pay-note', { hasText: ON_ITS_WAY_TEXT }).waitFor();
  assert.equal(await page.locator('#pay-send').count(), 0);
  assert.equal(sends.length, 1, 'no second payment signed');

  // A block holds the first payment: the payment is offered again.
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  assert.equal(sends.length, 1);
  assert.deepEqual(await paying(150000000n), []);
  await phone.close();
});
