// The phone wallet's payments in Chromium against the real shop server and
// the simulated node: a payment link fills the form, the confirmation shows
// the fee at the node's relay rate, the signed transaction verifies here on
// its own (the sighash computed by this file, the signature checked with
// @noble/curves), a send that may not have arrived goes again as the same
// bytes, and a refusal or a failed integrity check sends nothing new.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { shots } from './fixture.mjs';
import { createWallet, forward, LOCAL, openWallet, p2pkhScript, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

const { secp256k1 } = await import('@noble/curves/secp256k1.js');
const { HDKey } = await import('@scure/bip32');
const { mnemonicToSeedSync } = await import('@scure/bip39');
const { addressOfPublicKey } = await import('../../phone/walletpage/keys.mjs');

walletShop();

const sha256d = (b) => createHash('sha256').update(createHash('sha256').update(b).digest()).digest();
const DEST = receivingAddress('legal winner thank year wave sausage worth useful legal winner thank yellow', 0);

// A legacy transaction read byte by byte.
function readTx(hexText) {
  const b = Buffer.from(hexText, 'hex');
  let at = 0;
  const take = (n) => b.subarray(at, (at += n));
  const varint = () => {
    const f = b[at++];
    if (f < 0xfd) return f;
    const n = f === 0xfd ? 2 : f === 0xfe ? 4 : 8;
    return Number(take(n).readUIntLE(0, Math.min(n, 6)));
  };
  const version = take(4).readUInt32LE(0);
  const vin = Array.from({ length: varint() }, () => ({
    txid: Buffer.from(take(32)).reverse().toString('hex'),
    vout: take(4).readUInt32LE(0),
    script: Buffer.from(take(varint())),
    sequence: take(4).readUInt32LE(0),
  }));
  const vout = Array.from({ length: varint() }, () => ({ sats: take(8).readBigUInt64LE(0), script: Buffer.from(take(varint())).toString('hex') }));
  const lockTime = take(4).readUInt32LE(0);
  assert.equal(at, b.length, 'nothing after the lock time: no witness');
  return { version, vin, vout, lockTime, bytes: b.length, txid: Buffer.from(sha256d(b)).reverse().toString('hex') };
}

const varintBytes = (n) => (n < 0xfd ? Buffer.from([n]) : Buffer.from([0xfd, n & 0xff, n >> 8]));
const u32 = (n) => {
  const o = Buffer.alloc(4);
  o.writeUInt32LE(n);
  return o;
};

// The legacy SIGHASH_ALL digest of input `i` spending `prevScript`.
function sighashAll(tx, i, prevScript) {
  const parts = [u32(tx.version), varintBytes(tx.vin.length)];
  tx.vin.forEach((v, k) => {
    const script = k === i ? prevScript : Buffer.alloc(0);
    parts.push(Buffer.from(v.txid, 'hex').reverse(), u32(v.vout), varintBytes(script.length), script, u32(v.sequence));
  });
  parts.push(varintBytes(tx.vout.length));
  for (const o of tx.vout) {
    const amount = Buffer.alloc(8);
    amount.writeBigUInt64LE(o.sats);
    const s = Buffer.from(o.script, 'hex');
    parts.push(amount, varintBytes(s.length), s);
  }
  parts.push(u32(tx.lockTime), u32(1));
  return sha256d(Buffer.concat(parts));
}

// Every input's signature checked over the digest computed here: pushes of
// a DER signature ending in SIGHASH_ALL and of the compressed key whose
// address the output spent pays.
function verifyInputs(tx, prevScriptOf) {
  tx.vin.forEach((v, i) => {
    const s = v.script;
    const sigLen = s[0];
    const sig = s.subarray(1, 1 + sigLen);
    const keyLen = s[1 + sigLen];
    const key = s.subarray(2 + sigLen, 2 + sigLen + keyLen);
    assert.equal(2 + sigLen + keyLen, s.length, 'the script holds the two pushes only');
    assert.equal(sig[sig.length - 1], 1, 'SIGHASH_ALL');
    const prev = prevScriptOf(v);
    assert.equal(p2pkhScript(addressOfPublicKey(key)), prev.toString('hex'), 'the key is the one the output pays');
    const ok = secp256k1.verify(sig.subarray(0, -1), sighashAll(tx, i, prev), key, { prehash: false, format: 'der' });
    assert.equal(ok, true, `input ${i} verifies`);
  });
}

const changeAddress = (words, index) => addressOfPublicKey(HDKey.fromMasterSeed(mnemonicToSeedSync(words)).derive(`m/44'/175'/0'/1/${index}`).publicKey);

async function fund(address, amount) {
  const r = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
  assert.equal(r.error, null);
  return r.result;
}

// The sends of the page: their hex. `lose(n)` says what becomes of the
// n-th: "before" it reaches the shop computer, or its answer "after" the
// node took it; nothing is lost otherwise.
function watchSends(phone, lose = () => null) {
  const sends = [];
  phone.page.route(LOCAL + '/api/chain/send', async (route) => {
    sends.push(JSON.parse(route.request().postData()).hex);
    const lost = lose(sends.length);
    if (lost === 'before') return route.abort('connectionreset');
    return forward(route, { lose: lost === 'after' });
  });
  return sends;
}

const text = (page, id) => page.locator('#' + id).textContent();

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
  // The home view adds the change in.
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-home').click();
  await page.locator('#wallet-total', { hasText: `거스름 주소까지 합친 잔액: ${(Number(tx2.vout[1].sats) / 1e8).toFixed(8).replace(/0+$/, '')} RVN` }).waitFor();
  await phone.close();
});

test('a link that fails a check opens the form empty with the reason; the label is cut to 60 characters', async () => {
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
  // Too little in the wallet: nothing is built.
  await page.locator('#pay-check').click();
  await page.locator('#pay-note', { hasText: '잔액이 모자랍니다.' }).waitFor();
  await phone.close();
});

test('a send that may not have arrived is offered again as the same bytes, also after a reload; one the node took settles by its txid', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  await fund(receivingAddress(words, 0), '3');
  const sends = watchSends(phone, (n) => (n === 1 ? 'before' : n === 3 ? 'after' : null));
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
  const paying = async (sats) => {
    const out = [];
    for (const id of (await shop.nodeRpc('getrawmempool')).result) {
      const tx = readTx((await shop.nodeRpc('getrawtransaction', [id])).result);
      if (tx.vout.some((o) => o.script === p2pkhScript(DEST) && o.sats === sats)) out.push(id);
    }
    return out;
  };
  assert.deepEqual(await paying(100000000n), [txid], 'paid once');

  // Settled: the form is a new one again. Its answer is lost after the
  // node took it, and the node's word on its txid settles it.
  await shop.nodeRpc('sim_generate', [1]);
  await page.locator('#pay-home').click();
  await page.locator('#send').click();
  await page.locator('#pay-rvn').fill('0.7');
  await page.locator('#pay-to').fill(DEST);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-home').waitFor();
  assert.equal(sends.length, 3);
  assert.equal(await text(page, 'pay-txid'), readTx(sends[2]).txid);
  assert.deepEqual(await paying(70000000n), [readTx(sends[2]).txid], 'in the mempool once');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('qs-wallet-pending')), null);
  await phone.close();
});

test('a refused send clears the kept bytes and shows the node\'s reason; a failed integrity check signs nothing', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  await fund(receivingAddress(words, 0), '1');
  const sends = watchSends(phone);
  await shop.nodeRpc('sim_fault', [{ method: 'sendrawtransaction', kind: 'error', code: -26, message: '66: min relay fee not met', count: 1 }]);
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.5`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
  await page.locator('#pay-note', { hasText: '서버가 거래를 거부했습니다. 서명·잔액·수수료를 폰에서 다시 확인하세요.' }).waitFor();
  assert.equal(await page.locator('#pay-to').inputValue(), DEST);
  assert.equal(await page.evaluate(() => sessionStorage.getItem('qs-wallet-pending')), null);
  assert.equal(sends.length, 1);

  await page.locator('#pay-check').click();
  await page.locator('#pay-send').waitFor();
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('wallet-integrity-failed', { detail: { reason: 'integrity' } })));
  await page.locator('#pay-send').click();
  await page.locator('#pay-note', { hasText: '지갑이 잠겨 서명하지 않았습니다.' }).waitFor();
  assert.equal(sends.length, 1, 'nothing more was sent');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('qs-wallet-pending')), null);
  await phone.close();
});
