// One payment of the phone wallet beside the scan of the whole wallet, at
// 1, 20, 60 and 200 used addresses: the chain reads each asks of the shop
// computer and the time it takes. The page's own modules run in Node
// against a stand-in shop computer that answers at once from a made-up
// chain, so the time is the page's own work (keys, checks, signing) and
// the reads are what a real shop computer would be asked. The open scans
// both chains (the contender); the payment is planned, signed and sent,
// and the home view after it reads the wallet as the page does; a second
// payment follows a block; a later open starts from the addresses the
// first found used. Aim: a payment reads what it spends plus a constant,
// the same at every size (its reads at most those at 1 used address and
// one for each coin it spends).
//
//   node wallet_payment.mjs   (QS_PHONE_TOOLS names the page's npm folder)
// QS_WALLET_PAYMENT_RUNS sets the runs per size (5; the time is their median).
import '../tests/phone/seal_modules.mjs';
import { createHash, randomBytes } from 'node:crypto';

const RUNS = Math.max(1, Number(process.env.QS_WALLET_PAYMENT_RUNS) || 5);
const SIZES = [1, 20, 60, 200];
const WORDS = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const COIN = 1_000_000_000n;
const FEE = 192_000n;

// The storage, locks and fetch of a browser tab, as the page uses them.
class MemoryStorage {
  constructor() {
    this.m = new Map();
  }
  getItem(k) {
    return this.m.has(k) ? this.m.get(k) : null;
  }
  setItem(k, v) {
    this.m.set(k, String(v));
  }
  removeItem(k) {
    this.m.delete(k);
  }
  clear() {
    this.m.clear();
  }
}
globalThis.localStorage = new MemoryStorage();
globalThis.sessionStorage = new MemoryStorage();
Object.defineProperty(globalThis, 'navigator', { value: { locks: { request: async (_name, work) => work() } }, configurable: true });

const { accountAddress, accountPublic } = await import('../phone/walletpage/keys.mjs');
const { scriptOf, txParts } = await import('../phone/walletpage/pay.mjs');
const { planPayment, sendPending, signOnce, walletBalance } = await import('../phone/walletpage/payment.mjs');
const { hex } = await import('@scure/base');

const sha256d = (b) => createHash('sha256').update(createHash('sha256').update(b).digest()).digest();
const le = (n, bytes) => {
  const b = Buffer.alloc(bytes);
  b.writeBigUInt64LE(BigInt(n) & 0xffffffffffffffffn, 0);
  return bytes === 8 ? b : b.subarray(0, bytes);
};
const le32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n);
  return b;
};

// A legacy transaction's bytes spending `inputs` ([txid, vout]) with empty
// scripts (the stand-in checks no signature) and paying `outputs`
// ([script bytes, sats]).
function rawTx(inputs, outputs) {
  const parts = [le32(2), Buffer.from([inputs.length])];
  for (const [txid, vout] of inputs) parts.push(Buffer.from(txid, 'hex').reverse(), le32(vout), Buffer.from([0]), Buffer.from('ffffffff', 'hex'));
  parts.push(Buffer.from([outputs.length]));
  for (const [script, sats] of outputs) parts.push(le(sats, 8), Buffer.from([script.length]), Buffer.from(script));
  parts.push(le32(0));
  const bytes = Buffer.concat(parts);
  return { hex: bytes.toString('hex'), txid: Buffer.from(sha256d(bytes)).reverse().toString('hex') };
}

// The shop computer's chain routes over a made-up chain: the node's
// answers as the wallet page reads them.
class StandInShop {
  constructor() {
    this.txs = new Map(); // txid → {hex, outputs: [{script, sats}], block}
    this.spent = new Map(); // "txid:vout" → spender
    this.reads = 0;
  }
  add(hexText, block) {
    const p = txParts(hexText);
    this.txs.set(p.txid, { hex: hexText, outputs: p.outputs.map((o) => ({ script: hex.encode(o.script), sats: o.amount })), block });
    for (const i of p.inputs) this.spent.set(i, p.txid);
    return p.txid;
  }
  mine() {
    for (const t of this.txs.values()) t.block = true;
  }
  outputsTo(script) {
    const out = [];
    for (const [txid, t] of this.txs) t.outputs.forEach((o, vout) => o.script === script && out.push({ txid, vout, t, o }));
    return out;
  }
  answer(path, body) {
    this.reads++;
    const url = new URL(path, 'http://shop.invalid');
    const q = (k) => url.searchParams.get(k);
    switch (url.pathname) {
      case '/api/chain/history': {
        const outs = this.outputsTo(hex.encode(scriptOf(q('address'))));
        const incoming = outs.filter((x) => !x.t.block).reduce((n, x) => n + Number(x.o.sats), 0);
        return { address: q('address'), used: outs.some((x) => x.t.block), synced: true, incoming };
      }
      case '/api/chain/address': {
        // The address index: outputs of blocks no block spent.
        const outs = this.outputsTo(hex.encode(scriptOf(q('address')))).filter((x) => x.t.block && !(this.spent.has(`${x.txid}:${x.vout}`) && this.txs.get(this.spent.get(`${x.txid}:${x.vout}`)).block));
        const utxos = outs.map((x) => ({ address: q('address'), assetName: 'RVN', txid: x.txid, outputIndex: x.vout, script: x.o.script, satoshis: Number(x.o.sats), height: 1 }));
        return { address: q('address'), rvn: 0, assets: {}, utxos, source: 'bench' };
      }
      case '/api/chain/coin': {
        const t = this.txs.get(q('txid'));
        const at = `${q('txid')}:${q('vout')}`;
        if (!t || !t.outputs[Number(q('vout'))] || this.spent.has(at)) return null;
        return { txid: q('txid'), vout: Number(q('vout')), rawTransaction: t.hex };
      }
      case '/api/chain/transaction': {
        const t = this.txs.get(q('txid'));
        return { txid: q('txid'), state: !t ? 'unknown' : t.block ? 'confirmed' : 'mempool' };
      }
      case '/api/chain/send':
        return { txid: this.add(body.hex, false) };
      default:
        throw new Error('no such route: ' + path);
    }
  }
}

let shop = null;
globalThis.fetch = async (path, init = {}) => {
  const value = shop.answer(path, init.body ? JSON.parse(init.body) : undefined);
  return { status: 200, ok: true, json: async () => value };
};

// A wallet of `used` used addresses: /0/0 paid, then its coin moved to
// /1/0, /1/1 … by payments made elsewhere, all in blocks.
function chainOf(account, used) {
  const s = new StandInShop();
  const fund = rawTx([[randomBytes(32).toString('hex'), 0]], [[scriptOf(accountAddress(account, 0, 0)), COIN]]);
  let coin = [s.add(fund.hex, true), 0];
  let sats = COIN;
  for (let k = 0; k < used - 1; k++) {
    sats -= FEE;
    coin = [s.add(rawTx([coin], [[scriptOf(accountAddress(account, 1, k)), sats]]).hex, true), 0];
  }
  return s;
}

const DEST = accountAddress(accountPublic('legal winner thank year wave sausage worth useful legal winner thank yellow'), 0, 0);

// A page of the wallet: what payment.mjs asks of its views.
const pageOf = () => {
  const account = accountPublic(WORDS);
  return { account: () => account, failed: () => false };
};

async function measured(work) {
  shop.reads = 0;
  const t0 = process.hrtime.bigint();
  const out = await work();
  return { reads: shop.reads, ms: Number(process.hrtime.bigint() - t0) / 1e6, out };
}

async function payOnce(ctx, rvn) {
  const plan = await planPayment(ctx, DEST, rvn);
  if (plan.problem) throw new Error(plan.problem);
  const signed = await signOnce(ctx, { ...plan, to: DEST, label: '' }, WORDS);
  if (!signed.pending) throw new Error(signed.problem || 'not signed');
  const settled = await sendPending(ctx, signed.pending);
  if (settled.outcome !== 'paid') throw new Error('not paid: ' + settled.outcome);
  const after = await walletBalance(ctx, false);
  if (after.problem) throw new Error(after.problem);
  return plan.coins.length;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = [];
for (const used of SIZES) {
  const runs = [];
  for (let r = 0; r < RUNS; r++) {
    localStorage.clear();
    sessionStorage.clear();
    const ctx = pageOf();
    // Its own account key, so that the page derives its addresses itself.
    shop = chainOf(accountPublic(WORDS), used);
    const open = await measured(() => walletBalance(ctx, true));
    if (open.out.problem) throw new Error(open.out.problem);
    const pay = await measured(() => payOnce(ctx, 100_000_000n));
    shop.mine();
    const next = await measured(() => payOnce(ctx, 100_000_000n));
    shop.mine();
    const later = await measured(() => walletBalance(pageOf(), true));
    runs.push({ open, pay, next, later });
  }
  const pick = (k) => ({ reads: runs[0][k].reads, ms: median(runs.map((x) => x[k].ms)), spent: runs[0][k].out });
  rows.push({ used, open: pick('open'), pay: pick('pay'), next: pick('next'), later: pick('later') });
}

const cell = (m) => `${String(m.reads).padStart(6)} ${m.ms.toFixed(1).padStart(8)}`;
console.log('used   open reads/ms   payment reads/ms   after a block reads/ms   later open reads/ms');
for (const r of rows) console.log(`${String(r.used).padStart(4)}  ${cell(r.open)}     ${cell(r.pay)}         ${cell(r.next)}          ${cell(r.later)}`);
const base = rows[0];
let allMet = true;
for (const r of rows) {
  // No more than at one used address, and a read for each coin spent.
  const met = r.pay.reads <= base.pay.reads + r.pay.spent && r.next.reads <= base.next.reads + r.next.spent;
  allMet &&= met;
  console.log(
    `payment ${r.used} used / open ${r.used} used: ${(r.pay.reads / r.open.reads).toFixed(2)}x reads, ${(r.pay.ms / r.open.ms).toFixed(2)}x time ` +
      `(${r.pay.reads} and ${r.next.reads} after a block, for ${r.pay.spent} coin spent; ${base.pay.reads} and ${base.next.reads} at 1 used)  ${met ? 'met' : 'MISSED'}`,
  );
}
process.exitCode = allMet ? 0 : 1;
