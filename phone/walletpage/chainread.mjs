// The wallet's reads of the chain through the shop computer: the coins of
// its addresses, whether an address was ever used, the node's word on a
// transaction and the checked previous transaction of a coin.
import { accountAddress } from './keys.mjs';
import { provenCoin, scriptOf } from './pay.mjs';
import { call, errorOf } from './view.mjs';
import { hex } from '@scure/base';

// Unused addresses in a row after which a chain is read no further.
export const GAP = 20;
// The most addresses of one chain the scan reads, whatever the shop answers.
export const SCAN_MOST = 200;
const COIN_TEXT = '가게 컴퓨터가 준 이전 거래가 맞지 않습니다.';

const BUSY_TRIES = 5;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A chain read. The shop computer serves a few companion calls of one
// browser at once and answers 429 to more; those are asked again a little
// later.
export async function read(path) {
  let a = null;
  for (let n = 0; n < BUSY_TRIES; n++) {
    a = await call(path);
    if (!a || a.status !== 429) break;
    await pause(200 * (n + 1));
  }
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

const isRvn = (u) => u.assetName === undefined || u.assetName === 'RVN';
const HEX64 = /^[0-9a-f]{64}$/;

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
// was, its own outputs; or a failure text. The node's address index lists
// coins of blocks alone, as its history does: an address never used holds
// none, and its outputs are not asked for.
async function addressRead(address) {
  const u = await read('/api/chain/history?address=' + encodeURIComponent(address));
  if (!u || u.status !== 200 || !u.body || u.body.address !== address || typeof u.body.used !== 'boolean') return { problem: errorOf(u) };
  if (!u.body.used) return { mine: [], used: false };
  const a = await read('/api/chain/address?address=' + encodeURIComponent(address));
  if (!a || a.status !== 200 || !a.body || typeof a.body !== 'object' || !Array.isArray(a.body.utxos)) return { problem: errorOf(a) };
  return { mine: ownOutputs(a.body.utxos, hex.encode(scriptOf(address))), used: true };
}

// The wallet's RVN coins on both chains, the assets it holds (name →
// satoshis), and the indices of each chain that were ever used. Each chain
// is read until 20 addresses in a row were never used (an address emptied
// by a payment still counts, so that change paid past it is found), and
// never past its first 200 addresses.
export async function walletCoins(account) {
  const coins = [];
  const assets = new Map();
  const used = [new Set(), new Set()];
  for (const chain of [0, 1]) {
    let last = -1;
    for (let i = 0; i <= last + GAP && i < SCAN_MOST; ) {
      const end = Math.min(last + GAP + 1, SCAN_MOST);
      const indices = Array.from({ length: end - i }, (_, k) => i + k);
      const found = await fewAtOnce(
        indices.map((j) => accountAddress(account, chain, j)),
        addressRead,
      );
      for (const [k, f] of found.entries()) {
        if (f.problem) return { problem: f.problem };
        if (f.used) {
          last = Math.max(last, indices[k]);
          used[chain].add(indices[k]);
        }
        for (const u of f.mine.filter((x) => !isRvn(x) && typeof x.assetName === 'string'))
          assets.set(u.assetName, (assets.get(u.assetName) || 0n) + BigInt(u.satoshis));
        for (const u of f.mine.filter(isRvn)) {
          if (typeof u.txid !== 'string' || !HEX64.test(u.txid) || !Number.isInteger(u.outputIndex) || u.outputIndex < 0) continue;
          coins.push({ txid: u.txid, vout: u.outputIndex, sats: BigInt(u.satoshis), script: hex.decode(u.script.toLowerCase()), chain, index: indices[k] });
        }
      }
      i = end;
    }
  }
  return { coins, assets, used };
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
// as spent), or {answer} for any other answer.
async function outputRead(txid, vout) {
  const a = await read(`/api/chain/coin?txid=${txid}&vout=${vout}`);
  return a && a.status === 200 && a.body === null ? { spent: true } : { answer: a };
}

// One coin's previous transaction, checked: {coin}, {spent} when the node
// holds it spent, or {problem} (with `offline` when the shop computer was
// not reached, `shop` when it answered with its own failure).
export async function proveCoin(c) {
  const out = await outputRead(c.txid, c.vout);
  if (out.spent) return { spent: true };
  const a = out.answer;
  if (!a) return { problem: errorOf(a), offline: true };
  if (a.status !== 200) return { problem: errorOf(a), shop: true };
  const coin = provenCoin(c, a.body);
  return coin ? { coin } : { problem: COIN_TEXT };
}

// The proofs of `coins` in their order.
export const proveCoins = (coins) => fewAtOnce(coins, proveCoin);

// Whether the node holds one of `inputs` ("txid:vout") spent.
export async function inputSpent(inputs) {
  for (const input of inputs) {
    const [txid, vout] = input.split(':');
    if ((await outputRead(txid, vout)).spent) return true;
  }
  return false;
}
