// The wallet's reads of the chain through the shop computer: the coins of
// its addresses, whether an address was ever used, the node's word on a
// transaction and the checked previous transaction of a coin.
import { accountAddress } from './keys.mjs';
import { provenCoin, scriptOf } from './pay.mjs';
import { call, errorOf } from './view.mjs';
import { hex } from '@scure/base';

// Unused addresses in a row after which a chain is read no further.
export const GAP = 20;
// The most addresses of one chain the scan reads. A wallet that reaches it
// (or a shop that says every address was used) is not read at all: its
// balance would be short of the coins past it.
export const SCAN_MOST = 500;
export const BOUND_TEXT = '이 지갑은 주소를 너무 많이 써서 이 화면에서 끝까지 읽지 못했습니다. 잔액은 데스크톱 지갑에서 확인해 주세요.';
const COIN_TEXT = '가게 컴퓨터가 준 이전 거래가 맞지 않습니다.';

export const CATCHING_UP_TEXT = '가게 컴퓨터의 노드가 아직 블록을 따라잡는 중입니다. 따라잡은 뒤에 잔액을 읽고 거래를 확인합니다.';

const BUSY_TRIES = 5;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The highest tip the open wallet's reads have seen, kept with its account
// ({tip(), raise(height)}): a node that answers from a lower one, as after
// an unclean stop, is catching up, and says so.
let tips = null;
export const keepTips = (keeper) => {
  tips = keeper;
};

// The highest block an answer shows: the tip it was read at, or the block
// of a coin the address index lists.
function answerHeight(body) {
  if (!body || typeof body !== 'object') return 0;
  let most = Number.isSafeInteger(body.height) && body.height > 0 ? body.height : 0;
  for (const u of Array.isArray(body.utxos) ? body.utxos : []) if (u && Number.isSafeInteger(u.height) && u.height > most) most = u.height;
  return most;
}

// A chain read, with the highest tip seen. The shop computer serves a few
// companion calls of one browser at once and answers 429 to more; those
// are asked again a little later, and so is one its node's catching up
// refused (a block whose header came before it).
export async function read(path) {
  let a = null;
  const seen = tips ? tips.tip() : 0;
  const asked = seen > 0 ? `${path}${path.includes('?') ? '&' : '?'}seen=${seen}` : path;
  for (let n = 0; n < BUSY_TRIES; n++) {
    a = await call(asked);
    if (!a || (a.status !== 429 && !(catchingUp(a) && n === 0))) break;
    await pause(200 * (n + 1));
  }
  if (tips && a && a.status === 200) tips.raise(answerHeight(a.body));
  return a;
}

// Reads of one browser at once: fewer than the shop computer serves it
// (four), so that the page's other reads find room beside them.
const AT_ONCE = 3;

// `work` of each item, a few at a time, the answers in the items' order.
export async function fewAtOnce(items, work) {
  const out = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await work(items[i]);
    }
  };
  await Promise.all(Array.from({ length: AT_ONCE }, worker));
  return out;
}

// The shop computer's answer that its node is behind its own headers (or
// still loading its blocks): what it says of coins is not yet the chain's.
export const catchingUp = (a) => !!(a && a.status === 503 && a.body && a.body.catchingUp === true);

// A read that failed, as text; one the node's catching up failed says so.
const failed = (a) => (catchingUp(a) ? { problem: CATCHING_UP_TEXT, catchingUp: true } : { problem: errorOf(a) });

const isRvn = (u) => u.assetName === undefined || u.assetName === 'RVN';
const HEX64 = /^[0-9a-f]{64}$/;
const OUTPOINT = /^[0-9a-f]{64}:\d{1,10}$/;

// The outputs of one lookup that are the address's: its pay-to-key script
// (an asset's is that script followed by the asset part), a whole number of
// satoshis above zero.
function ownOutputs(utxos, script) {
  return utxos.filter((u) => {
    if (!u || typeof u !== 'object' || typeof u.script !== 'string' || !Number.isSafeInteger(u.satoshis) || u.satoshis <= 0) return false;
    const s = u.script.toLowerCase();
    return isRvn(u) ? s === script : s.startsWith(script + 'c0');
  });
}

// One address as the scan reads it: whether it was ever used and, when it
// was, its own outputs, and the RVN the mempool pays it; or a failure text.
// The node's address index lists coins of blocks alone, as its history
// does: an address never used holds none, and its outputs are not asked
// for. One `used` before is not asked about again.
async function addressRead(address, used = false) {
  let incoming = 0n;
  let spending = [];
  if (!used) {
    const u = await read('/api/chain/history?address=' + encodeURIComponent(address));
    if (!u || u.status !== 200 || !u.body || u.body.address !== address || typeof u.body.used !== 'boolean') return failed(u);
    if (Number.isSafeInteger(u.body.incoming) && u.body.incoming > 0) incoming = BigInt(u.body.incoming);
    if (Array.isArray(u.body.spending)) spending = u.body.spending.filter((o) => typeof o === 'string' && OUTPOINT.test(o));
    if (!u.body.used) return { mine: [], used: false, incoming, spending };
  }
  const a = await read('/api/chain/address?address=' + encodeURIComponent(address));
  if (!a || a.status !== 200 || !a.body || typeof a.body !== 'object' || !Array.isArray(a.body.utxos)) return failed(a);
  return { mine: ownOutputs(a.body.utxos, hex.encode(scriptOf(address))), used: true, incoming, spending };
}

// The indices of one chain ever used, read a run at a time by
// `readAt(indices)` (each answer {used} or {problem}): on while addresses
// are used, until `GAP` never used in a row. Indices in `known` were seen
// used before and are not asked again (an address once used stays so).
// {used, answers} with each read's answer by index, {problem}, or {bound}
// when the chain would be read past `SCAN_MOST`.
export async function scanChain(readAt, known = new Set()) {
  const used = new Set();
  const answers = new Map();
  let last = -1;
  for (const i of known) last = Math.max(last, i);
  for (let i = 0; i <= last + GAP; ) {
    const end = last + GAP + 1;
    if (end > SCAN_MOST) return { bound: true };
    const indices = Array.from({ length: end - i }, (_, k) => i + k);
    const found = await readAt(indices);
    for (const [k, f] of found.entries()) {
      if (f.problem) return f;
      answers.set(indices[k], f);
      if (f.used) {
        last = Math.max(last, indices[k]);
        used.add(indices[k]);
      }
    }
    i = end;
  }
  return { used, answers };
}

// Whether change paid to `index` of the change chain is read by the next
// scan.
export const changeReadable = (index) => index + GAP + 1 <= SCAN_MOST;

// The answers of one chain's addresses at `indices`, read a few at a time:
// index → {mine, used}, or {problem}. Indices in `known` were seen used
// before: only their coins are asked for.
// A receiving address is always asked about: money on its way to it is
// told only there.
export async function chainAnswers(account, chain, indices, known = new Set()) {
  const found = await fewAtOnce(indices, (j) => addressRead(accountAddress(account, chain, j), chain === 1 && known.has(j)));
  const bad = found.find((f) => f.problem);
  return bad || new Map(indices.map((j, k) => [j, found[k]]));
}

// One chain read as the scan reads it: {answers (index → {mine, used}),
// used}, {problem} or {problem, bound}. An index whose answer `kept(index)`
// gives is not asked again.
export async function scanAnswers(account, chain, known = new Set(), kept = () => undefined) {
  const scan = await scanChain(async (indices) => {
    const ask = indices.filter((j) => kept(j) === undefined);
    const got = ask.length ? await chainAnswers(account, chain, ask, known) : new Map();
    return got.problem ? indices.map(() => got) : indices.map((j) => kept(j) ?? got.get(j));
  }, known);
  if (scan.bound) return { problem: BOUND_TEXT, bound: true };
  return scan;
}

// The RVN coins and the assets (name → satoshis) that the answers of each
// chain (index → {mine}) hold, the RVN on its way to the receiving
// addresses (`incoming`: what the mempool pays a change address is the
// wallet's own change, counted once a block holds it), and the coins the
// mempool spends (`spending`, "txid:vout").
export function holdings(byChain) {
  const coins = [];
  const assets = new Map();
  const spending = new Set();
  let incoming = 0n;
  byChain.forEach((answers, chain) => {
    for (const [index, f] of answers) {
      if (chain === 0) incoming += f.incoming || 0n;
      for (const o of f.spending || []) spending.add(o);
      for (const u of f.mine.filter((x) => !isRvn(x) && typeof x.assetName === 'string'))
        assets.set(u.assetName, (assets.get(u.assetName) || 0n) + BigInt(u.satoshis));
      for (const u of f.mine.filter(isRvn)) {
        if (typeof u.txid !== 'string' || !HEX64.test(u.txid) || !Number.isInteger(u.outputIndex) || u.outputIndex < 0) continue;
        coins.push({ txid: u.txid, vout: u.outputIndex, sats: BigInt(u.satoshis), script: hex.decode(u.script.toLowerCase()), chain, index });
      }
    }
  });
  return { coins, assets, incoming, spending };
}

// The wallet's RVN coins on both chains, the assets it holds (name →
// satoshis), the indices of each chain that were ever used and each
// chain's answers. Each chain is read until 20 addresses in a row were
// never used (an address emptied by a payment still counts, so that change
// paid past it is found); an index of `known` (the used indices of each
// chain seen before) has its coins read without asking whether it was used.
export async function walletCoins(account, known = [new Set(), new Set()]) {
  const scans = [];
  for (const chain of [0, 1]) {
    const scan = await scanAnswers(account, chain, known[chain] || new Set());
    if (scan.problem) return scan;
    scans.push(scan);
  }
  const answers = scans.map((s) => s.answers);
  return { ...holdings(answers), used: scans.map((s) => s.used), answers };
}

// The node's word on a transaction: "unknown", "mempool", "confirmed", or
// null when it could not be asked.
export async function txState(txid) {
  const a = await read('/api/chain/transaction?txid=' + txid);
  const state = a && a.status === 200 && a.body && a.body.txid === txid ? a.body.state : null;
  return ['unknown', 'mempool', 'confirmed'].includes(state) ? state : null;
}

// The node's word on one output: {spent} when it holds no unspent output
// there (the node counts an output spent by a transaction of its mempool
// as spent), with `spender` the transaction of a block that spends it
// ({txid, confirmations}) when asked for and known, or {answer} for any
// other answer. `address`, the output's, lets the shop computer read the
// address's index when the transaction itself can no longer be read;
// `since`, the height a payment was made at, is where the search for its
// spender begins (0: the address's whole history).
async function outputRead(txid, vout, withSpender = false, address = null, since = 0) {
  const spender = withSpender ? `&spender=1${since > 0 ? '&since=' + since : ''}` : '';
  const a = await read(`/api/chain/coin?txid=${txid}&vout=${vout}${spender}${address ? '&address=' + encodeURIComponent(address) : ''}`);
  if (a && a.status === 200 && a.body === null) return { spent: true, spender: null };
  if (a && a.status === 200 && a.body && a.body.spent === true) return { spent: true, spender: spenderOf(a.body.spender) };
  return { answer: a };
}

const spenderOf = (s) => (s && typeof s.txid === 'string' && HEX64.test(s.txid) && Number.isSafeInteger(s.confirmations) && s.confirmations > 0 ? { txid: s.txid, confirmations: s.confirmations } : null);

// One coin's previous transaction, checked: {coin}, {spent} when the node
// holds it spent, or {problem} (with `offline` when the shop computer was
// not reached, `shop` when it answered with its own failure).
export async function proveCoin(c) {
  const out = await outputRead(c.txid, c.vout, false, c.address);
  if (out.spent) return { spent: true };
  const a = out.answer;
  if (!a) return { problem: errorOf(a), offline: true };
  if (catchingUp(a)) return { ...failed(a), offline: true };
  if (a.status !== 200) return { problem: errorOf(a), shop: true };
  const coin = provenCoin(c, a.body);
  return coin ? { coin } : { problem: COIN_TEXT };
}

// The proofs of `coins` in their order.
export const proveCoins = (coins) => fewAtOnce(coins, proveCoin);

// Whether the node holds one of `inputs` ("txid:vout") spent: {spent}
// true, false, or null while its node is catching up (nothing it says of a
// coin counts); with `spenders` every input is read and `spenders` are the
// transactions a block holds that spend them, from the height `since` on.
// `from` names each input's address when known.
export async function inputSpenders(inputs, spenders = false, from = null, since = 0) {
  const found = [];
  let spent = false;
  for (const [k, input] of inputs.entries()) {
    const [txid, vout] = input.split(':');
    const out = await outputRead(txid, vout, spenders, from ? from[k] : null, since);
    if (catchingUp(out.answer)) return { spent: null, spenders: [] };
    if (!out.spent) continue;
    spent = true;
    if (!spenders) break;
    if (out.spender) found.push(out.spender);
  }
  return { spent, spenders: found };
}
