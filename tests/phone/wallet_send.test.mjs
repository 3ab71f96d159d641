// The phone wallet's one unsettled payment in Chromium against the real
// shop server and the simulated node: two tabs of one wallet, a node that
// answers after the shop's gate gave up, a payment link opened again, a
// second payment before the next block (the page's own change spent, a
// coin another transaction spent left out), a kept record that cannot be
// read, and a shop that answers a coin at every address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeAddress, DEST, fund, keptSend, paidWallet, paying, readTx, spendElsewhere, text, verifyInputs, watchSends } from './wallet_chain.mjs';
import { createWallet, LOCAL, openWallet, p2pkhScript, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const TOO_LONG_TEXT = 'The local node took too long; let it finish synchronizing and retry.';
const rvn = (sats) => `${(Number(sats) / 1e8).toFixed(8).replace(/\.?0+$/, '')} RVN`;

async function pay(page, to, amount, label = '') {
  await page.evaluate((h) => (location.hash = h), `#pay?to=${to}&rvn=${amount}${label ? '&what=' + encodeURIComponent(label) : ''}`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
}

test('two tabs of one wallet share its unsettled payment: the second shows and settles the first\'s, and nothing is paid twice', async () => {
  const first = await openWallet();
  const words = await createWallet(first.page);
  await fund(receivingAddress(words, 0), '3');
  const second = await openWallet({ context: first.context });
  await unlock(second.page);
  const sends = watchSends(first, (n) => (n === 1 ? 'before' : null));
  const sendsThere = watchSends(second);

  // The second tab is at its confirmation when the first signs.
  await second.page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1.5`);
  await second.page.locator('#pay-check').click();
  await second.page.locator('#pay-send').waitFor();
  await pay(first.page, DEST, '1');
  await first.page.locator('#pay-resend:enabled').waitFor();
  const txid = readTx(sends[0]).txid;
  await second.page.locator('#pay-txid', { hasText: txid }).waitFor();
  assert.equal(await second.page.getAttribute('#wallet', 'data-view'), 'pay-pending');

  // A new coin arrives: a fresh form in either tab still shows the one payment.
  await fund(receivingAddress(words, 0), '5');
  await second.page.evaluate(() => (location.hash = ''));
  await second.page.locator('#home-pending-txid', { hasText: txid }).waitFor();
  await second.page.locator('#open-pending').click();
  await second.page.locator('#pay-resend:enabled').click();
  await second.page.locator('#pay-home').waitFor();
  assert.equal(await text(second.page, 'pay-txid'), txid);
  assert.deepEqual(sendsThere, [sends[0]], 'the second tab sent the first\'s bytes');
  // The first tab follows: its payment is settled, its form is a new one.
  await first.page.locator('#pay-check').waitFor();
  assert.deepEqual(await paying(100000000n), [txid]);
  assert.deepEqual(await paying(150000000n), []);
  assert.equal(await keptSend(first.page, words), null);
  await second.page.close();
  await first.close();
});

test('a node that takes the bytes after the gate answered 503 is paid once: the payment stays, and settles by its txid', async () => {
  const { phone, page, words, sends } = await paidWallet('3');
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1.25`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  await shop.nodeRpc('sim_fault', [{ method: 'sendrawtransaction', kind: 'hold', seconds: 50, count: 1 }]);
  await shop.companionLimit(2000);
  try {
    await page.locator('#pay-send').click();
    await page.locator('#pay-resend:enabled').waitFor();
  } finally {
    await shop.companionLimit(null);
  }
  assert.equal(await text(page, 'pay-note'), TOO_LONG_TEXT);
  const txid = readTx(sends[0]).txid;
  assert.equal(JSON.parse(await keptSend(page, words)).txid, txid);

  // A new coin would pay it again: the form still offers only the same bytes.
  await fund(receivingAddress(words, 0), '4');
  await page.evaluate(() => (location.hash = '#pay'));
  await page.locator('#pay-resend:enabled').waitFor();
  assert.equal(await text(page, 'pay-txid'), txid);

  // The node now takes the held bytes; the kept payment settles by its txid.
  await shop.nodeRpc('sim_release', [1]);
  while (!(await shop.nodeRpc('getrawmempool')).result.includes(txid)) await new Promise((r) => setTimeout(r, 50));
  await page.reload();
  await unlock(page, undefined, '#pay-home');
  assert.equal(await text(page, 'pay-txid'), txid);
  assert.deepEqual(sends, [sends[0]], 'sent once');
  assert.deepEqual(await paying(125000000n), [txid]);
  await phone.close();
});

test('a kept payment whose coin another transaction spent can never be mined: it is dropped and the form says why', async () => {
  const { phone, page, words, sends } = await paidWallet('2', () => 'before');
  await pay(page, DEST, '0.75', '남은 것');
  await page.locator('#pay-resend:enabled').waitFor();
  const [funded] = readTx(sends[0]).vin;
  await spendElsewhere(words, funded.txid, 200000000n);
  await page.reload();
  await unlock(page, undefined, '#pay-note');
  await page.locator('#pay-note', { hasText: '이 거래가 쓰려던 코인을 다른 거래가 먼저 써서 이 거래는 나가지 않습니다.' }).waitFor();
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), [DEST, '0.75', '남은 것']);
  assert.equal(await keptSend(page, words), null);
  assert.deepEqual(await paying(75000000n), []);
  await phone.close();
});

test('a paid link opened again says it was paid with its txid and asks first; a kept record that cannot be read is dropped with a line', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  await fund(receivingAddress(words, 0), '2');
  const link = `#pay?to=${DEST}&rvn=0.5&what=${encodeURIComponent('라떼')}`;
  await page.goto('about:blank');
  await page.goto(LOCAL + '/wallet' + link);
  await unlock(page, undefined, '#pay-check');
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-home').waitFor();
  const txid = await text(page, 'pay-txid');
  assert.equal(new URL(page.url()).hash, '', 'the link leaves the address bar');
  await page.reload();
  await unlock(page);

  await page.goto('about:blank');
  await page.goto(LOCAL + '/wallet' + link);
  await unlock(page, undefined, '#pay-paid-txid');
  assert.equal(await text(page, 'pay-paid-txid'), txid);
  assert.equal(await text(page, 'pay-confirm-what'), '라떼');
  await page.locator('#pay-again').click();
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), [DEST, '0.5', '라떼']);
  // Another amount is another payment: its form opens at once.
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.6&what=${encodeURIComponent('라떼')}`);
  await page.locator('#pay-check').waitFor();
  assert.deepEqual(await paying(50000000n), [txid]);

  // A kept payment whose members are not whole is dropped, and said so.
  const broken = JSON.stringify({ hex: 'zz', txid: 'ab'.repeat(32), to: DEST, sats: 'many', fee: '1', label: '' });
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), ['qs-wallet-pending:' + receivingAddress(words, 0), broken]);
  await page.evaluate(() => (location.hash = '#pay'));
  await page.locator('#pay-broken', { hasText: 'ab'.repeat(32) }).waitFor();
  assert.match(await text(page, 'pay-broken'), /^이 브라우저에 남아 있던 보낼 거래 기록이 망가져 지웠습니다\./);
  assert.equal(await keptSend(page, words), null);
  await page.locator('#pay-check').waitFor();
  await phone.close();
});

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
    await createWallet(page);
    const asked = new Set();
    await page.route((url) => url.pathname === '/api/chain/address', (route) => {
      const address = new URL(route.request().url()).searchParams.get('address');
      asked.add(address);
      const utxo = { address, assetName: 'RVN', txid: 'cd'.repeat(32), outputIndex: 0, script: scriptOf(address), satoshis: 100000000, height: 10 };
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ address, rvn: 1, assets: {}, utxos: [utxo], source: 'test' }) });
    });
    await page.locator('#reload').click();
    await page.locator('#balance', { hasText: new RegExp(`^${what === cases[0][0] ? most : 0} RVN$`) }).waitFor();
    assert.equal(asked.size, most, what);
    await phone.close();
  }
});
