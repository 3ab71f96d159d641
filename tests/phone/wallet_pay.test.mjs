// The phone wallet's payments in Chromium against the real shop server and
// the simulated node: a payment link fills the form, the confirmation shows
// the fee at the node's relay rate, the signed transaction verifies here on
// its own, a send that may not have arrived or that the node refused goes
// again as the same bytes, and a failed integrity check signs nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { changeAddress, DEST, fund, keptSend, paidWallet, paying, readTx, text, verifyInputs, watchSends } from './wallet_chain.mjs';
import { createWallet, LOCAL, openWallet, p2pkhScript, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

test('a payment link fills the form; the signed transaction pays the address, the amount and the change, and verifies', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  const funded = await fund(receivingAddress(words, 0), '2.5');
  const sends = watchSends(phone);

  // The link opened from outside: the vault is opened first.
  await page.goto('about:blank');
  await page.goto(LOCAL + '/wallet#pay?to=' + DEST + '&rvn=1.5&what=' + encodeURIComponent('아메리카노 두 잔'));
  await unlock(page, undefined, '#pay-to');
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), [DEST, '1.5', '아메리카노 두 잔']);
  await page.locator('#pay-check').click();
  await page.locator('#pay-confirm-fee').waitFor();
  // One input and two outputs measure at most 226 bytes: 0.01 RVN per kB.
  assert.deepEqual(await Promise.all(['pay-confirm-to', 'pay-confirm-rvn', 'pay-confirm-fee', 'pay-confirm-total', 'pay-confirm-what'].map((id) => text(page, id))), [
    DEST,
    '1.5 RVN',
    '0.00226 RVN',
    '1.50226 RVN',
    '아메리카노 두 잔',
  ]);
  await shots(page, 'w', 'wallet-pay-confirm');
  await page.locator('#pay-send').click();
  await page.locator('#pay-txid').waitFor();
  assert.equal(sends.length, 1);
  const tx = readTx(sends[0]);
  assert.equal(await text(page, 'pay-txid'), tx.txid);
  assert.deepEqual(
    tx.vin.map((v) => [v.txid, v.vout]),
    [[funded, 0]],
  );
  assert.deepEqual(tx.vout, [
    { sats: 150000000n, script: p2pkhScript(DEST) },
    { sats: 250000000n - 150000000n - 226000n, script: p2pkhScript(changeAddress(words, 0)) },
  ]);
  assert.ok(tx.bytes <= 226, 'the fee covers the signed size');
  verifyInputs(tx, () => Buffer.from(p2pkhScript(receivingAddress(words, 0)), 'hex'));
  const mempool = (await shop.nodeRpc('getrawmempool')).result;
  assert.ok(mempool.includes(tx.txid), 'the node holds it');

  // The change is found on the change chain: the next payment spends it
  // with what is left on the receiving address, and pays change to the
  // next change address.
  await shop.nodeRpc('sim_generate', [1]);
  const second = await fund(receivingAddress(words, 3), '0.5');
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1.2`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-txid').waitFor();
  const tx2 = readTx(sends[1]);
  assert.deepEqual(tx2.vin.map((v) => v.txid).sort(), [tx.txid, second].sort());
  const fee2 = BigInt(Math.floor((1000000 * (10 + 2 * 148 + 2 * 34)) / 1000));
  assert.deepEqual(tx2.vout, [
    { sats: 120000000n, script: p2pkhScript(DEST) },
    { sats: 99774000n + 50000000n - 120000000n - fee2, script: p2pkhScript(changeAddress(words, 1)) },
  ]);
  const prevScripts = { [tx.txid]: p2pkhScript(changeAddress(words, 0)), [second]: p2pkhScript(receivingAddress(words, 3)) };
  verifyInputs(tx2, (v) => Buffer.from(prevScripts[v.txid], 'hex'));
  // The home view's balance is the wallet's, the change included.
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-home').click();
  await page.locator('#balance', { hasText: `${(Number(tx2.vout[1].sats) / 1e8).toFixed(8).replace(/0+$/, '')} RVN` }).waitFor();
  await phone.close();
});

test('a link that fails a check opens the form empty with the reason, the label is cut to 60 characters, and a raven: request fills the form', async () => {
  const phone = await openWallet();
  const { page } = phone;
  await createWallet(page);
  const cases = [
    ['not an address', `#pay?to=RabcXYZ&rvn=1`, '받는 주소가 올바른 레이븐코인 주소가 아닙니다.'],
    ['a zero amount', `#pay?to=${DEST}&rvn=0`, '보낼 RVN은 0보다 큰 수로, 소수점 아래 8자리까지 적어 주세요.'],
    ['nine decimals', `#pay?to=${DEST}&rvn=1.123456789`, '보낼 RVN은 0보다 큰 수로, 소수점 아래 8자리까지 적어 주세요.'],
    ['a negative amount', `#pay?to=${DEST}&rvn=-1`, '보낼 RVN은 0보다 큰 수로, 소수점 아래 8자리까지 적어 주세요.'],
    ['dust', `#pay?to=${DEST}&rvn=0.00000545`, '보낼 RVN이 너무 적습니다. 노드는 0.00000546 RVN보다 적은 출력을 받지 않습니다.'],
  ];
  for (const [what, hash, reason] of cases) {
    await page.evaluate((h) => (location.hash = h), hash);
    await page.locator('#pay-note', { hasText: reason }).waitFor();
    assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), ['', '', ''], what);
    await page.evaluate(() => (location.hash = ''));
  }
  const long = '가'.repeat(59) + '😀나다';
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.1&what=${encodeURIComponent(long)}`);
  await page.locator('#pay-what').waitFor();
  assert.equal(await page.locator('#pay-what').inputValue(), '가'.repeat(59) + '😀');
  assert.equal(await page.locator('#pay-note').textContent(), '');
  // A "raven:" request pasted into the address fills the form through the
  // same checks; one that fails them leaves the address empty with the reason.
  await page.locator('#pay-to').fill(`raven:${DEST}?amount=2.5&label=${encodeURIComponent('케이크')}&message=x`);
  assert.deepEqual(await Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue())), [DEST, '2.5', '케이크']);
  await page.locator('#pay-to').fill(`raven:${DEST}?amount=0.000001`);
  await page.locator('#pay-note', { hasText: '보낼 RVN이 너무 적습니다.' }).waitFor();
  assert.equal(await page.locator('#pay-to').inputValue(), '');
  // Typed key by key, a request is read once it is complete (the field
  // left): nothing is refused or emptied on the way.
  const values = () => Promise.all(['pay-to', 'pay-rvn', 'pay-what'].map((id) => page.locator('#' + id).inputValue()));
  for (const [typed, filled, note] of [
    [`raven:${DEST}?amount=2.5&label=%EC%BB%A4%ED%94%BC`, [DEST, '2.5', '커피'], ''],
    [`raven:${DEST}?amount=0.000001`, ['', '', ''], '보낼 RVN이 너무 적습니다. 노드는 0.00000546 RVN보다 적은 출력을 받지 않습니다.'],
  ]) {
    for (const id of ['pay-to', 'pay-rvn', 'pay-what']) await page.locator('#' + id).fill('');
    const said = await page.locator('#pay-note').textContent();
    await page.locator('#pay-to').pressSequentially(typed);
    assert.deepEqual(await values(), [typed, '', ''], typed);
    assert.equal(await page.locator('#pay-note').textContent(), said, typed);
    await page.locator('#pay-to').press('Tab');
    assert.deepEqual(await values(), filled, typed);
    assert.equal(await page.locator('#pay-note').textContent(), note, typed);
  }
  await page.locator('#pay-to').fill(`raven:${DEST}?amount=0.1`);
  // Too little in the wallet: nothing is built.
  await page.locator('#pay-check').click();
  await page.locator('#pay-note', { hasText: '잔액이 모자랍니다.' }).waitFor();
  await phone.close();
});

test('a send that may not have arrived is offered again as the same bytes, also after a reload; one the node took settles by its txid', async () => {
  const { phone, page, words, sends } = await paidWallet('3', (n) => (n === 1 ? 'before' : n === 3 ? 'after' : null));
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1&what=lost`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-resend').waitFor();
  assert.equal(await page.locator('#pay-note').textContent(), '가게 컴퓨터에 닿지 못했습니다. 잠시 뒤 다시 읽어 주세요.');
  const txid = readTx(sends[0]).txid;
  assert.equal(await text(page, 'pay-txid'), txid);
  await shots(page, 'w', 'wallet-pay-pending');

  // The tab keeps it over a reload, and the send form builds nothing new
  // while it is unsettled: the kept send is shown instead.
  await page.reload();
  await unlock(page, undefined, '#pay-resend');
  assert.equal(await text(page, 'pay-txid'), txid);
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#send').click();
  await page.locator('#pay-resend').waitFor();
  assert.equal(await text(page, 'pay-txid'), txid);
  await page.locator('#pay-resend').click();
  await page.locator('#pay-home').waitFor();
  assert.equal(await text(page, 'pay-txid'), txid);
  assert.deepEqual(sends, [sends[0], sends[0]], 'the same bytes, twice');
  assert.deepEqual(await paying(100000000n), [txid], 'paid once');

  // Settled: the form is a new one again. Its answer is lost after the
  // node took it, and the node's word on its txid settles it.
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-home').click();
  await page.locator('#send').click();
  // A form nothing filled yet shows no error.
  await page.locator('#pay-to').waitFor();
  assert.equal(await text(page, 'pay-note'), '');
  await page.locator('#pay-rvn').fill('0.7');
  await page.locator('#pay-to').fill(DEST);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-home').waitFor();
  assert.equal(sends.length, 3);
  assert.equal(await text(page, 'pay-txid'), readTx(sends[2]).txid);
  assert.deepEqual(await paying(70000000n), [readTx(sends[2]).txid], 'in the mempool once');
  assert.equal(await keptSend(page, words), null);
  await phone.close();
});

test('a send the node refused stays the one payment and goes again as the same bytes; a failed integrity check signs nothing', async () => {
  const { phone, page, words, sends } = await paidWallet('1');
  await shop.nodeRpc('sim_fault', [{ method: 'sendrawtransaction', kind: 'error', code: -26, message: '66: min relay fee not met', count: 1 }]);
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.5`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-note', { hasText: '서버가 거래를 거부했습니다. 서명·잔액·수수료를 폰에서 다시 확인하세요.' }).waitFor();
  await page.locator('#pay-resend:enabled').waitFor();
  const txid = readTx(sends[0]).txid;
  assert.equal(JSON.parse(await keptSend(page, words)).txid, txid);
  await page.locator('#pay-resend').click();
  await page.locator('#pay-home').waitFor();
  assert.deepEqual(sends, [sends[0], sends[0]], 'the same bytes, twice');
  assert.deepEqual(await paying(50000000n), [txid]);
  assert.equal(await keptSend(page, words), null);

  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.2`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('wallet-integrity-failed', { detail: { reason: 'integrity' } })));
  await page.locator('#pay-send').click();
  await page.locator('#pay-note', { hasText: '지갑이 잠겨 서명하지 않았습니다.' }).waitFor();
  assert.equal(sends.length, 2, 'nothing more was sent');
  assert.equal(await keptSend(page, words), null);
  await phone.close();
});
