// Paying from the wallet: the payment fragment, amounts in satoshis, the
// coins to spend, the fee and dust as ravend 4.6.1 counts them by default,
// a legacy pay-to-key transaction signed with SIGHASH_ALL, and the signed
// send kept until its outcome is known, so that nothing is paid twice.
import { Address, OutScript, SigHash, Transaction } from '@scure/btc-signer';
import { hex } from '@scure/base';
import { addressValid } from './keys.mjs';

export const RAVENCOIN = Object.freeze({ bech32: 'rvn', pubKeyHash: 60, scriptHash: 122, wif: 128 });
// ravend's -minrelaytxfee (0.01 RVN/kB) and -dustrelayfee (0.00003 RVN/kB)
// defaults, in satoshis per 1,000 bytes.
export const MIN_RELAY_FEE_PER_KB = 1_000_000n;
export const DUST_RELAY_FEE_PER_KB = 3_000n;
// Largest input of a pay-to-key spend: outpoint, script length, a push of
// a DER signature with its hash type (73) and one of a compressed key (34),
// sequence.
const P2PKH_INPUT_BYTES = 32 + 4 + 1 + 107 + 4;
const MAX_INPUTS = 600;
export const LABEL_CHARS = 60;
export const PENDING_KEY = 'qs-wallet-pending';

const RVN_TEXT = /^(\d{1,11})(?:\.(\d{1,8}))?$/;

// The satoshis of an RVN amount text with at most 8 decimals, or null.
export function rvnToSats(text) {
  const m = RVN_TEXT.exec(String(text).trim());
  if (!m) return null;
  return BigInt(m[1]) * 100_000_000n + BigInt((m[2] || '').padEnd(8, '0'));
}

export function satsText(sats) {
  const s = BigInt(sats);
  const whole = s / 100_000_000n;
  const frac = (s % 100_000_000n).toString().padStart(8, '0').replace(/0+$/, '');
  return frac ? `${whole}.${frac}` : `${whole}`;
}

export const cutLabel = (text) => Array.from(String(text || '').trim()).slice(0, LABEL_CHARS).join('');

// The form's first problem, or null: {to, sats, label} when it passes.
export function payProblem(to, rvn) {
  if (!addressValid(to)) return '받는 주소가 올바른 레이븐코인 주소가 아닙니다.';
  const sats = rvnToSats(rvn);
  if (sats === null || sats <= 0n) return '보낼 RVN은 0보다 큰 수로, 소수점 아래 8자리까지 적어 주세요.';
  if (sats < dustThreshold(scriptOf(to))) return `보낼 RVN이 너무 적습니다. 노드는 ${satsText(dustThreshold(scriptOf(to)))} RVN보다 적은 출력을 받지 않습니다.`;
  return null;
}

// The fragment "#pay?to=...&rvn=...&what=...": the filled form, and the
// reason when a check fails (the form then opens empty).
export function payFragment(hash) {
  const q = new URLSearchParams(String(hash).replace(/^#pay\??/, ''));
  const to = (q.get('to') || '').trim();
  const rvn = (q.get('rvn') || '').trim();
  const label = cutLabel(q.get('what'));
  const problem = payProblem(to, rvn);
  return problem ? { to: '', rvn: '', label: '', problem } : { to, rvn, label, problem: null };
}

export const scriptOf = (address) => OutScript.encode(Address(RAVENCOIN).decode(address));

const feeAt = (perKb, bytes) => {
  const fee = (perKb * BigInt(bytes)) / 1000n;
  return fee === 0n && bytes > 0 ? 1n : fee;
};

const sizeOfLength = (n) => (n < 0xfd ? 1 : n <= 0xffff ? 3 : 5);
const outputBytes = (script) => 8 + sizeOfLength(script.length) + script.length;

// Below this an output is dust to the node (GetDustThreshold).
export const dustThreshold = (script) => feeAt(DUST_RELAY_FEE_PER_KB, outputBytes(script) + P2PKH_INPUT_BYTES);

// The most a transaction of `inputs` pay-to-key inputs and these output
// scripts can measure once signed.
export function txBytes(inputs, scripts) {
  return 4 + sizeOfLength(inputs) + inputs * P2PKH_INPUT_BYTES + sizeOfLength(scripts.length) + scripts.reduce((n, s) => n + outputBytes(s), 0) + 4;
}

export const relayFee = (bytes) => feeAt(MIN_RELAY_FEE_PER_KB, bytes);

// The coins to spend for `sats` to `toScript`, largest first, with the fee
// and the change: {coins, fee, change} (change 0n when it would be dust and
// goes to the fee), or {problem}.
export function chooseCoins(coins, sats, toScript, changeScript) {
  const sorted = [...coins].sort((a, b) => (b.sats > a.sats ? 1 : b.sats < a.sats ? -1 : 0));
  let total = 0n;
  for (let n = 1; n <= Math.min(sorted.length, MAX_INPUTS); n++) {
    total += sorted[n - 1].sats;
    const withChange = relayFee(txBytes(n, [toScript, changeScript]));
    const change = total - sats - withChange;
    if (change >= dustThreshold(changeScript)) return { coins: sorted.slice(0, n), fee: withChange, change };
    if (total >= sats + relayFee(txBytes(n, [toScript]))) return { coins: sorted.slice(0, n), fee: total - sats, change: 0n };
  }
  if (sorted.length > MAX_INPUTS) return { problem: '작은 금액이 너무 많이 나뉘어 있어 한 번에 보낼 수 없습니다. 금액을 줄여 보내 주세요.' };
  return { problem: '잔액이 모자랍니다. 수수료까지 합쳐 보낼 수 있는 만큼만 적어 주세요.' };
}

// The previous transaction of a coin, checked against what the address
// lookup said of it: the bytes hash to its txid, and the output pays the
// wallet's script the same RVN.
export function provenCoin(coin, proof) {
  if (!proof || typeof proof !== 'object' || typeof proof.rawTransaction !== 'string' || proof.assetName !== undefined) return null;
  let prev;
  try {
    prev = Transaction.fromRaw(hex.decode(proof.rawTransaction), { allowUnknownOutputs: true, disableScriptCheck: true });
  } catch {
    return null;
  }
  if (prev.id !== coin.txid || coin.vout >= prev.outputsLength) return null;
  const out = prev.getOutput(coin.vout);
  if (out.amount !== coin.sats || hex.encode(out.script) !== hex.encode(coin.script)) return null;
  return { ...coin, raw: hex.decode(proof.rawTransaction) };
}

// The signed transaction: one legacy input per coin (each signed with
// SIGHASH_ALL by the key `keyOf(coin)` gives), the payment, then the change.
// Every secret key is wiped before returning.
export function signPayment({ coins, toScript, sats, changeScript, change }, keyOf) {
  const tx = new Transaction({ version: 2, allowUnknownOutputs: true, disableScriptCheck: true });
  for (const c of coins) tx.addInput({ txid: c.txid, index: c.vout, nonWitnessUtxo: c.raw, sighashType: SigHash.ALL });
  tx.addOutput({ script: toScript, amount: sats });
  if (change > 0n) tx.addOutput({ script: changeScript, amount: change });
  coins.forEach((c, i) => {
    const secret = keyOf(c);
    try {
      tx.signIdx(secret, i, [SigHash.ALL]);
    } finally {
      secret.fill(0);
    }
  });
  tx.finalize();
  return { hex: tx.hex, txid: tx.id };
}

// The signed send not yet settled, kept in the tab's session storage.
export function readPending(storage) {
  try {
    const p = JSON.parse(storage.getItem(PENDING_KEY));
    return p && typeof p.hex === 'string' && /^[0-9a-f]{64}$/.test(p.txid) ? p : null;
  } catch {
    return null;
  }
}

export const keepPending = (storage, pending) => storage.setItem(PENDING_KEY, JSON.stringify(pending));
export const dropPending = (storage) => storage.removeItem(PENDING_KEY);

// What a send's answer settles, by the transaction's identity: "paid" when
// the node took it or holds it (in the mempool or a block, as its lookup
// by txid says), "refused" when the send route answered and the node does
// not know the transaction, "unsettled" otherwise (no answer, or none that
// can be told apart from a lost one): the same bytes are offered again.
export function sendOutcome(answer, txid, state) {
  if (answer && answer.status === 200 && answer.body && answer.body.txid === txid) return 'paid';
  if (state === 'mempool' || state === 'confirmed') return 'paid';
  if (state === 'unknown' && answer && (answer.status === 400 || answer.status === 503)) return 'refused';
  return 'unsettled';
}
