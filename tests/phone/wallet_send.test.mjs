// The phone wallet's one unsettled payment in Chromium against the real
// shop server and the simulated node (no transaction index: a mined
// transaction is found only while an output of it is unspent): two tabs of
// one wallet, a node that answers after the shop's gate gave up, a payment
// another transaction made impossible or that was mined and spent on since,
// a payment link opened again and a kept record that cannot be read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, fund, keptSend, minedThenSpent, paidWallet, pay, paying, readTx, spendElsewhere, text, watchSends } from './wallet_chain.mjs';
import { createWallet, LOCAL, openWallet, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const TOO_LONG_TEXT = 'The local node took too long; let it finish synchronizing and retry.';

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

test('a kept payment mined and its payee output spent since is paid', async () => {
  const { phone, page, words, sends } = await paidWallet('2', () => 'before');
  await pay(page, DEST, '0.75', '남은 것');
  await page.locator('#pay-resend:enabled').waitFor();
  const tx = { ...readTx(sends[0]), hex: sends[0] };
  assert.equal(tx.vout.length, 2, 'it pays change');
  await minedThenSpent(tx.hex, 75000000n);
  await page.reload();
  await unlock(page, undefined, '#pay-home');
  assert.equal(await text(page, 'pay-txid'), tx.txid);
  assert.equal(await keptSend(page, words), null);
  await phone.close();
});

test('a kept payment whose coin another transaction spends stays not yet known until that transaction is in a block, then it is void, however many transactions its address has after it', async () => {
  const { phone, page, words, sends } = await paidWallet('2', () => 'before');
  await pay(page, DEST, '0.75', '남은 것');
  await page.locator('#pay-resend:enabled').waitFor();
  const tx = readTx(sends[0]);
  // The coin read null and no spender known: the other transaction is only
  // in the mempool, and either may be the one mined.
  await spendElsewhere(words, tx.vin[0].txid, 200000000n);
  await page.reload();
  await unlock(page, undefined, '#pay-untold');
  assert.match(await text(page, 'pay-untold'), /이 거래가 나갔는지 이 지갑은 알 수 없습니다\./);
  assert.equal(JSON.parse(await keptSend(page, words)).txid, tx.txid, 'not voided');

  // The conflicting spend mined, and more transactions of the coin's
  // address after it than the newest fifty: the payment can never be, and
  // says so.
  await shop.nodeRpc('sim_generate', [1]);
  for (let k = 0; k < 55; k++) await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), amount: '0.01', confirmations: 0 }]);
  await shop.nodeRpc('sim_generate', [1]);
  await page.reload();
  await unlock(page, undefined, '#pay-check');
  await page.locator('#pay-note', { hasText: '이 거래가 쓰려던 코인을 다른 거래가 먼저 써서 이 거래는 나가지 않습니다.' }).waitFor();
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), [DEST, '0.75', '남은 것']);
  assert.deepEqual(await paying(75000000n), []);
  assert.equal(await keptSend(page, words), null);
  assert.equal(sends.length, 1);
  await phone.close();
});

test('a payment with no change mined and spent on since reads as never mined: it stays, the owner is told it may have gone, it is let go only on confirmation, and a new payment to the payee names it first', async () => {
  // The whole balance less the fee of one input and one output (192 bytes).
  const { phone, page, words, sends } = await paidWallet('2', (n) => (n === 1 ? 'before' : null));
  await pay(page, DEST, '1.99808');
  await page.locator('#pay-resend:enabled').waitFor();
  assert.equal(readTx(sends[0]).vout.length, 1, 'no change');
  const txid = await minedThenSpent(sends[0], 199808000n);
  assert.equal(txid, readTx(sends[0]).txid);
  assert.equal((await shop.nodeRpc('getrawtransaction', [txid])).error.code, -5);

  await page.reload();
  await unlock(page, undefined, '#pay-untold');
  assert.equal(await text(page, 'pay-txid'), txid);
  assert.match(await text(page, 'pay-untold'), /이 거래가 나갔는지 이 지갑은 알 수 없습니다\. 나갔을 수 있으니/);
  assert.equal(await page.locator('#pay-resend').count(), 0, 'nothing to send again');
  // A new coin and a new link still show the one payment.
  await fund(receivingAddress(words, 0), '3');
  await page.evaluate(() => (location.hash = ''));
  await page.locator('#home-pending-txid', { hasText: txid }).waitFor();
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.5`);
  await page.locator('#pay-untold').waitFor();
  await page.locator('#pay-release').click();
  await page.locator('#pay-release-ask').waitFor();
  await page.locator('#pay-release-no').click();
  await page.locator('#pay-release-ask').waitFor({ state: 'hidden' });
  assert.equal(JSON.parse(await keptSend(page, words)).txid, txid, 'kept until confirmed');

  await page.locator('#pay-release').click();
  await page.locator('#pay-release-yes').click();
  await page.locator('#address').waitFor();
  assert.equal(await keptSend(page, words), null);
  // A new payment to the same payee names the one let go first.
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.45`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-earlier-txid', { hasText: txid }).waitFor();
  assert.equal(await text(page, 'pay-earlier-rvn'), '1.99808 RVN');
  assert.notEqual(await text(page, 'pay-earlier-at'), '');
  assert.equal(sends.length, 1, 'nothing signed before the owner answers');
  await page.locator('#pay-earlier-yes').click();
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-home').waitFor();
  assert.deepEqual(await paying(45000000n), [await text(page, 'pay-txid')]);
  assert.equal(sends.length, 2);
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
