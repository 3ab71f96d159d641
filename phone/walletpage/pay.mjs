// Paying from the wallet: the payment fragment and "raven:" requests,
// amounts in satoshis, the coins to spend (the page's own unconfirmed
// change among them), the fee and dust as ravend 4.6.1 counts them by
// default, a legacy pay-to-key transaction signed with SIGHASH_ALL, and the
// signed send kept until its outcome is known, so that nothing is paid
// twice.
import { Address, OutScript, SigHash, Transaction } from '@scure/btc-signer';
import { hex } from '@scure/base';
import { addressValid } from './keys.mjs';
import { tr } from './view.mjs';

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
  if (sats < dustThreshold(scriptOf(to))) return tr('보낼 RVN이 너무 적습니다. 노드는 {0} RVN보다 적은 출력을 받지 않습니다.', satsText(dustThreshold(scriptOf(to))));
  return null;
}

// The fragment "#pay?to=...&rvn=...&what=...": the filled form, and the
// reason when a check fails (the form then opens empty).
export function payFragment(hash) {
  const q = new URLSearchParams(String(hash).replace(/^#pay\??/, ''));
  return checkedFill((q.get('to') || '').trim(), (q.get('rvn') || '').trim(), q.get('what'));
}

function checkedFill(to, rvn, what) {
  const label = cutLabel(what);
  // Nothing filled yet: an empty form, no error.
  if (!to && !rvn) return { to: '', rvn: '', label, problem: null };
  const problem = payProblem(to, rvn);
  return problem ? { to: '', rvn: '', label: '', problem } : { to, rvn, label, problem: null };
}

export const REQUEST_TEXT = '결제 요청을 읽지 못했습니다. 받는 주소를 다시 넣어 주세요.';

// A payment request as Raven's wallets write it, "raven:ADDRESS?amount=
// 2.5&label=...&message=...": null when the text is not one, else the form
// it fills (the amount may be absent; the memo is the label, else the
// message) through the same checks as the payment fragment. A request
// with a "req-" member this page does not know is refused whole.
export function ravenRequest(text) {
  const m = /^raven:([^?]*)(?:\?(.*))?$/is.exec(String(text || '').trim());
  if (!m) return null;
  const got = {};
  for (const pair of (m[2] || '').split('&').filter(Boolean)) {
    const at = pair.indexOf('=');
    const name = (at < 0 ? pair : pair.slice(0, at)).toLowerCase();
    let value;
    try {
      value = decodeURIComponent((at < 0 ? '' : pair.slice(at + 1)).replace(/\+/g, ' '));
    } catch {
      return { to: '', rvn: '', label: '', problem: REQUEST_TEXT };
    }
    if (name.startsWith('req-') || Object.hasOwn(got, name)) return { to: '', rvn: '', label: '', problem: REQUEST_TEXT };
    got[name] = value;
  }
  const to = m[1].trim();
  if (got.amount === undefined) {
    if (!addressValid(to)) return { to: '', rvn: '', label: '', problem: payProblem(to, '1') };
    return { to, rvn: '', label: cutLabel(got.label || got.message), problem: null };
  }
  return checkedFill(to, got.amount.trim(), got.label || got.message);
}

// What identifies a payment for the paid-link check: payee, satoshis and
// memo.
export const paymentKey = (to, sats, label) => `${to}|${BigInt(sats)}|${cutLabel(label)}`;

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

// The coins to spend for `sats` to `toScript`: confirmed coins largest
// first, then the page's own unconfirmed change, with the fee and the
// change: {coins, fee, change} (change 0n when it would be dust and goes to
// the fee), or {problem}.
export function chooseCoins(coins, sats, toScript, changeScript) {
  const sorted = [...coins].sort((a, b) => !!a.unconfirmed - !!b.unconfirmed || (b.sats > a.sats ? 1 : b.sats < a.sats ? -1 : 0));
  let total = 0n;
  for (let n = 1; n <= Math.min(sorted.length, MAX_INPUTS); n++) {
    total += sorted[n - 1].sats;
    const withChange = relayFee(txBytes(n, [toScript, changeScript]));
    const change = total - sats - withChange;
    if (change >= dustThreshold(changeScript)) return { coins: sorted.slice(0, n), fee: withChange, change };
    if (total >= sats + relayFee(txBytes(n, [toScript]))) return { coins: sorted.slice(0, n), fee: total - sats, change: 0n };
  }
  if (sorted.length > MAX_INPUTS) return { problem: '작은 금액이 너무 많이 나뉘어 있어 한 번에 보낼 수 없습니다. 금액을 줄여 보내 주세요.' };
  return { problem: NOT_ENOUGH_TEXT };
}

export const NOT_ENOUGH_TEXT = '잔액이 모자랍니다. 수수료까지 합쳐 보낼 수 있는 만큼만 적어 주세요.';

export const outpoint = (c) => `${c.txid}:${c.vout}`;

const readTx = (bytes) => Transaction.fromRaw(bytes, { allowUnknownOutputs: true, disableScriptCheck: true });

// A transaction's id, its inputs (as "txid:vout") and its outputs, read
// from its hex; null when the hex is no transaction.
export function txParts(hexText) {
  if (typeof hexText !== 'string' || !/^(?:[0-9a-f]{2})+$/.test(hexText)) return null;
  let tx;
  try {
    tx = readTx(hex.decode(hexText));
  } catch {
    return null;
  }
  const inputs = Array.from({ length: tx.inputsLength }, (_, i) => {
    const input = tx.getInput(i);
    return `${hex.encode(input.txid)}:${input.index}`;
  });
  const outputs = Array.from({ length: tx.outputsLength }, (_, i) => tx.getOutput(i));
  return { txid: tx.id, inputs, outputs, raw: hex.decode(hexText) };
}

// A transaction's change output as the page wrote it down (`change` names
// the output, `script` is the wallet's own script there), or null when it
// has none or the output is not that.
export function changeOutput(parts, change, script) {
  const out = change && script ? parts.outputs[change.vout] : null;
  return out && hex.encode(out.script) === hex.encode(script) ? out : null;
}

// The coins the wallet can spend now: those of the address index less the
// ones the page's own transactions spend, and the change of those of them
// the node holds (`live`), proved by the page's own copy of the bytes:
// `change` names its output and `script` is the wallet's own script there.
export function spendableCoins(indexed, own) {
  const spent = new Set(own.flatMap((o) => o.parts.inputs));
  const coins = indexed.filter((c) => !spent.has(outpoint(c)));
  const listed = new Set(coins.map(outpoint));
  for (const o of own) {
    if (!o.live) continue;
    const out = changeOutput(o.parts, o.change, o.script);
    const at = out && `${o.parts.txid}:${o.change.vout}`;
    if (!out || spent.has(at) || listed.has(at)) continue;
    coins.push({ txid: o.parts.txid, vout: o.change.vout, sats: out.amount, script: out.script, chain: o.change.chain, index: o.change.index, raw: o.parts.raw, unconfirmed: true });
    listed.add(at);
  }
  return coins;
}

// The change address for the next payment: the first index of the change
// chain never used (no coin ever received there, none of the page's own
// transactions paying there), so that a run of payments before a block
// never pays two of them to one address and the scan, which reads on past
// every used address, finds them all.
export function nextChangeIndex(usedIndices) {
  let i = 0;
  while (usedIndices.has(i)) i++;
  return i;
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

// The unsettled payment as kept in storage, read whole: {pending}, or
// {broken: txid or ""} when a member is missing or malformed (the caller
// drops it and says so), or null when nothing is kept.
export function readKept(text) {
  if (text === null || text === undefined) return null;
  let p;
  try {
    p = JSON.parse(text);
  } catch {
    return { broken: '' };
  }
  const txid = p && typeof p.txid === 'string' && /^[0-9a-f]{64}$/.test(p.txid) ? p.txid : '';
  const parts = p && txParts(p.hex);
  const whole = (v) => typeof v === 'string' && /^\d{1,19}$/.test(v);
  // Sends kept before the change was written down have none.
  const change = p && p.change !== undefined ? p.change : null;
  const changeOk = change === null || (change && Number.isInteger(change.vout) && change.vout >= 0 && change.chain === 1 && Number.isInteger(change.index) && change.index >= 0);
  const ok =
    parts && parts.txid === txid && addressValid(p.to) && whole(p.sats) && whole(p.fee) && typeof p.label === 'string' &&
    Array.from(p.label).length <= LABEL_CHARS && (p.why === undefined || typeof p.why === 'string') && changeOk;
  // Sends kept before their time, their height and their inputs'
  // addresses were written down have none.
  const at = Number.isSafeInteger(p && p.at) && p.at > 0 ? { at: p.at } : {};
  const more = paymentPlace(p, parts);
  return ok ? { pending: { hex: p.hex, txid, to: p.to, sats: p.sats, fee: p.fee, label: p.label, change, ...at, ...more, ...(p.why === undefined ? {} : { why: p.why }) } } : { broken: txid };
}

// Where a kept transaction of the page was made, as far as it was written
// down: the addresses of its inputs (`from`) and the highest tip the page
// had seen when it planned it (`height`: a block that spends its coins is
// above it). Only members that read whole.
export function paymentPlace(p, parts) {
  const from = parts && p && Array.isArray(p.from) && p.from.length === parts.inputs.length && p.from.every(addressValid) ? { from: p.from } : {};
  const height = p && Number.isSafeInteger(p.height) && p.height > 0 ? { height: p.height } : {};
  return { ...from, ...height };
}

// What settles a send, by the transaction's identity: "paid" when the node
// took it or holds it (in the mempool or a block, as its lookup by txid
// says), or when a block holds it as the spender of one of its inputs (a
// node without a transaction index finds a mined transaction by its id
// only while the chain holds an output of it). "void" when it can never be
// mined: one of its inputs was seen spent (looked at before the txid, so
// that its own arrival in the mempool between the two looks is not taken
// for another spender), the node does not know it, and another
// transaction that spends that input is in a block (`spenders`, read from
// the address's history). An input spent with no such spender known is
// "untold": another transaction of the mempool may spend it, or this one
// was mined and every output spent since, for the owner to look up; it is
// kept, as any payment not yet known. "refused" when the shop computer
// refused the bytes before the node saw them (400) and the node does not
// know them; "unsettled" otherwise, a 503 of any kind and no answer among
// them: the same bytes are offered again, never new ones.
export function sendOutcome(answer, txid, { state = null, spent = false, spenders = [] } = {}) {
  if (answer && answer.status === 200 && answer.body && answer.body.txid === txid) return 'paid';
  if (state === 'mempool' || state === 'confirmed') return 'paid';
  if (state === 'unknown' && spent) {
    if (spenders.some((s) => s.txid === txid)) return 'paid';
    return spenders.some((s) => s.txid !== txid && s.confirmations > 0) ? 'void' : 'untold';
  }
  if (state === 'unknown' && answer && answer.status === 400) return 'refused';
  return 'unsettled';
}

// Whether a tab may begin signing `plan` now, by what the wallet keeps:
// "refuse" without the browser's locks across tabs (`locks`: nothing could
// keep two tabs from signing at once) or when a coin of the plan is spent
// by one of the page's own transactions (another tab paid with it since);
// "wait" while a payment is unsettled (`kept`: signing again could pay
// twice) or while a coin of the wallet is spent in the mempool by a
// transaction the page does not know (`foreign`: a payment of this wallet,
// made in a tab or browser whose records are gone, is on its way, and it
// may be this very payment: a block settles it); "sign" otherwise.
export function signStart({ kept, own, plan, locks, foreign }) {
  if (!locks) return { step: 'refuse', why: 'locks' };
  if (kept && kept.pending) return { step: 'wait', why: 'kept' };
  if (foreign) return { step: 'wait', why: 'block' };
  const spent = new Set(own.flatMap((o) => o.parts.inputs));
  if (plan.coins.some((c) => spent.has(outpoint(c)))) return { step: 'refuse', why: 'spent' };
  return { step: 'sign' };
}
