// What the phone wallet's payment tests share: the transactions the page
// signs read byte by byte and their signatures checked here on their own
// (the sighash computed by this file, the signature checked with
// @noble/curves), coins paid to the wallet, and the page's sends watched.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createWallet, forward, LOCAL, openWallet, p2pkhScript, receivingAddress, shop } from './wallet_phone.mjs';

const { secp256k1 } = await import('@noble/curves/secp256k1.js');
const { HDKey } = await import('@scure/bip32');
const { mnemonicToSeedSync } = await import('@scure/bip39');
const { addressOfPublicKey } = await import('../../phone/walletpage/keys.mjs');
const { Transaction } = await import('@scure/btc-signer');
const { hex } = await import('@scure/base');

const sha256d = (b) => createHash('sha256').update(createHash('sha256').update(b).digest()).digest();
// The payee's words, so that a test can spend what the page paid it.
export const DEST_WORDS = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
export const DEST = receivingAddress(DEST_WORDS, 0);

// A legacy transaction read byte by byte.
export function readTx(hexText) {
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
export function verifyInputs(tx, prevScriptOf) {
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

export const changeAddress = (words, index) => addressOfPublicKey(HDKey.fromMasterSeed(mnemonicToSeedSync(words)).derive(`m/44'/175'/0'/1/${index}`).publicKey);

export async function fund(address, amount) {
  const r = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
  assert.equal(r.error, null);
  return r.result;
}

// The sends of the page: their hex. `lose(n)` says what becomes of the
// n-th: "before" it reaches the shop computer, or its answer "after" the
// node took it; nothing is lost otherwise.
export function watchSends(phone, lose = () => null) {
  const sends = [];
  phone.page.route(LOCAL + '/api/chain/send', async (route) => {
    sends.push(JSON.parse(route.request().postData()).hex);
    const lost = lose(sends.length);
    if (lost === 'before') return route.abort('connectionreset');
    return forward(route, { lose: lost === 'after' });
  });
  return sends;
}

// A new wallet in a tab of its own, paid `amount` RVN at its first
// address, its sends watched as watchSends watches them.
export async function paidWallet(amount, lose) {
  const phone = await openWallet();
  const words = await createWallet(phone.page);
  await fund(receivingAddress(words, 0), amount);
  return { phone, page: phone.page, words, sends: watchSends(phone, lose) };
}

// A payment from the form a payment link fills, signed and sent.
export async function pay(page, to, amount, label = '') {
  await page.evaluate((h) => (location.hash = h), `#pay?to=${to}&rvn=${amount}${label ? '&what=' + encodeURIComponent(label) : ''}`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-send').click();
}

export const text = (page, id) => page.locator('#' + id).textContent();

// Presses send at the confirmation while the node's lookups (the coin and
// transaction reads) fail, so that a send whose answer is lost stays
// unsettled; the lookups come back with the function answered.
export async function sendLookupsDown(page) {
  const lookups = (url) => ['/api/chain/coin', '/api/chain/transaction'].includes(url.pathname);
  const down = (route) => route.abort('connectionreset');
  await page.route(lookups, down);
  await page.locator('#pay-send').click();
  await page.locator('#pay-resend:enabled').waitFor();
  return () => page.unroute(lookups, down);
}

// The transactions in the node's mempool that pay DEST exactly `sats`.
export async function paying(sats) {
  const out = [];
  for (const id of (await shop.nodeRpc('getrawmempool')).result) {
    const tx = readTx((await shop.nodeRpc('getrawtransaction', [id])).result);
    if (tx.vout.some((o) => o.script === p2pkhScript(DEST) && o.sats === sats)) out.push(id);
  }
  return out;
}

// The wallet's unsettled payment as the page keeps it for all its tabs,
// or null.
export const keptSend = (page, words) => page.evaluate((k) => localStorage.getItem(k), 'qs-wallet-pending:' + receivingAddress(words, 0));

const secretAt = (words, chain, index) => HDKey.fromMasterSeed(mnemonicToSeedSync(words)).derive(`m/44'/175'/0'/${chain}/${index}`).privateKey;
const RAVENCOIN = { bech32: 'rvn', pubKeyHash: 60, scriptHash: 122, wif: 128 };

// A transaction of the wallet's words made outside the page, taken into
// the node's mempool: it spends the coin `txid`:`vout` at the wallet's
// address (chain, index) and pays `outputs` ([address, satoshis]); its txid.
export async function payOutside(words, { txid, vout = 0, chain = 0, index = 0 }, outputs) {
  const raw = (await shop.nodeRpc('getrawtransaction', [txid])).result;
  const tx = new Transaction();
  tx.addInput({ txid, index: vout, nonWitnessUtxo: hex.decode(raw) });
  for (const [address, sats] of outputs) tx.addOutputAddress(address, sats, RAVENCOIN);
  tx.signIdx(secretAt(words, chain, index), 0);
  tx.finalize();
  const sent = await shop.nodeRpc('sendrawtransaction', [tx.hex]);
  assert.equal(sent.error, null);
  return sent.result;
}

// A transaction made outside the page (as the desktop wallet of the same
// words would) that spends the coin `txid`:0 of the wallet's first address
// to another address, taken into the node's mempool; its txid.
export const spendElsewhere = (words, txid, sats) => payOutside(words, { txid }, [[receivingAddress(words, 9), sats - 1000000n]]);

// The node takes the payment's bytes and mines them; then the payee spends
// what it was paid (output 0, `sats`) and that is mined too. Its txid.
export async function minedThenSpent(hexText, sats) {
  const sent = await shop.nodeRpc('sendrawtransaction', [hexText]);
  assert.equal(sent.error, null);
  await shop.nodeRpc('sim_generate', [1]);
  await spendElsewhere(DEST_WORDS, sent.result, sats);
  await shop.nodeRpc('sim_generate', [1]);
  return sent.result;
}
