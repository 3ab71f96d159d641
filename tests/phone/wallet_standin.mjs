// The phone wallet's payment modules in Node against a stand-in shop
// computer that answers the chain routes at once from a made-up chain: the
// storage, locks and fetch of a browser tab as the page uses them, raw
// transactions, and wallets of a given shape. The payment bench and the
// payment unit tests share it. Import seal_modules.mjs first.
import { createHash, randomBytes } from 'node:crypto';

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

const { accountAddress, accountPublic } = await import('../../phone/walletpage/keys.mjs');
const { scriptOf, txParts } = await import('../../phone/walletpage/pay.mjs');
const { hex } = await import('@scure/base');

export const WORDS = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
export const DEST = accountAddress(accountPublic('legal winner thank year wave sausage worth useful legal winner thank yellow'), 0, 0);
export const COIN = 1_000_000_000n;
const FEE = 192_000n;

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
export function rawTx(inputs, outputs) {
  const parts = [le32(2), Buffer.from([inputs.length])];
  for (const [txid, vout] of inputs) parts.push(Buffer.from(txid, 'hex').reverse(), le32(vout), Buffer.from([0]), Buffer.from('ffffffff', 'hex'));
  parts.push(Buffer.from([outputs.length]));
  for (const [script, sats] of outputs) parts.push(le(sats, 8), Buffer.from([script.length]), Buffer.from(script));
  parts.push(le32(0));
  const bytes = Buffer.concat(parts);
  return { hex: bytes.toString('hex'), txid: Buffer.from(sha256d(bytes)).reverse().toString('hex') };
}

// The shop computer's chain routes over a made-up chain: the node's
// answers as the wallet page reads them. `reads` counts them by path, and
// `asked` keeps each path. A read that saw a tip above the node's
// (`height`) is told the node is catching up, as the shop computer tells it.
export class StandInShop {
  constructor() {
    this.txs = new Map(); // txid → {hex, outputs: [{script, sats}], block}
    this.spent = new Map(); // "txid:vout" → spender
    this.reads = 0;
    this.byPath = new Map();
    this.asked = [];
    this.height = 1;
  }
  add(hexText, block) {
    const p = txParts(hexText);
    this.txs.set(p.txid, { hex: hexText, outputs: p.outputs.map((o) => ({ script: hex.encode(o.script), sats: o.amount })), block });
    for (const i of p.inputs) this.spent.set(i, p.txid);
    return p.txid;
  }
  // A coin from outside the wallet to `address`, in a block unless `block` is false.
  pay(address, sats, block = true) {
    return this.add(rawTx([[randomBytes(32).toString('hex'), 0]], [[scriptOf(address), sats]]).hex, block);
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
    this.byPath.set(url.pathname, (this.byPath.get(url.pathname) || 0) + 1);
    this.asked.push(path);
    const q = (k) => url.searchParams.get(k);
    if (Number(q('seen')) > this.height) return { status: 503, body: { error: 'catching up', catchingUp: true } };
    switch (url.pathname) {
      case '/api/chain/history': {
        const outs = this.outputsTo(hex.encode(scriptOf(q('address'))));
        const incoming = outs.filter((x) => !x.t.block).reduce((n, x) => n + Number(x.o.sats), 0);
        return { address: q('address'), used: outs.some((x) => x.t.block), synced: true, incoming, spending: [], height: this.height };
      }
      case '/api/chain/address': {
        // The address index: outputs of blocks no block spent.
        const outs = this.outputsTo(hex.encode(scriptOf(q('address')))).filter((x) => x.t.block && !(this.spent.has(`${x.txid}:${x.vout}`) && this.txs.get(this.spent.get(`${x.txid}:${x.vout}`)).block));
        const utxos = outs.map((x) => ({ address: q('address'), assetName: 'RVN', txid: x.txid, outputIndex: x.vout, script: x.o.script, satoshis: Number(x.o.sats), height: 1 }));
        return { address: q('address'), rvn: 0, assets: {}, utxos, source: 'stand-in' };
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

let current = null;
globalThis.fetch = async (path, init = {}) => {
  const value = current.answer(path, init.body ? JSON.parse(init.body) : undefined);
  const status = value && value.status === 503 ? 503 : 200;
  const body = status === 503 ? value.body : value;
  return { status, ok: status === 200, headers: new Map(), json: async () => body };
};

// The stand-in the page's reads go to from now on, with a fresh tab's
// storage.
export function useShop(shop) {
  localStorage.clear();
  sessionStorage.clear();
  current = shop;
  return shop;
}

// A page of the wallet: what payment.mjs asks of its views.
export const pageOf = () => {
  const account = accountPublic(WORDS);
  return { account: () => account, failed: () => false };
};

export const walletAddress = (chain, index) => accountAddress(accountPublic(WORDS), chain, index);

// A wallet of `used` used addresses, all in blocks: "one coin" pays /0/0
// and moves its coin to /1/0, /1/1 … by payments made elsewhere; "a coin
// on each" leaves a coin on /0/0 and on each of those change addresses;
// "a coin on each receiving" is paid once at each of /0/0, /0/1 …, as a
// phone paid by many customers is.
export function walletOf(used, shape = 'one coin') {
  const s = new StandInShop();
  if (shape === 'a coin on each receiving') {
    for (let k = 0; k < used; k++) s.pay(walletAddress(0, k), COIN);
    return s;
  }
  if (shape === 'a coin on each') {
    s.pay(walletAddress(0, 0), COIN);
    for (let k = 0; k < used - 1; k++) s.pay(walletAddress(1, k), COIN);
    return s;
  }
  let coin = [s.pay(walletAddress(0, 0), COIN), 0];
  let sats = COIN;
  for (let k = 0; k < used - 1; k++) {
    sats -= FEE;
    coin = [s.add(rawTx([coin], [[scriptOf(walletAddress(1, k)), sats]]).hex, true), 0];
  }
  return s;
}
