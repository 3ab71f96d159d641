// What the wallet keeps in the storage all tabs of the origin share, per
// wallet (named by its first receiving address): its one unsettled
// payment, the ones the owner let go unsettled, the page's own
// transactions the node holds that no block holds yet, the payments sent
// (for a payment link opened again), the addresses the wallet's scan found
// used and the highest tip its reads have seen. Changes are
// made under one lock of the wallet across tabs, the lock a payment is
// signed under, so that no tab signs while a payment is unsettled.
import { paymentKey, paymentPlace, readKept, txParts } from './pay.mjs';

// Where the page kept an unsettled payment before, in one tab's storage.
const TAB_KEY = 'qs-wallet-pending';
const OWN_KEPT = 50;
const PAID_KEPT = 50;
const RELEASED_KEPT = 20;

export const BROKEN_TEXT = '이 브라우저에 남아 있던 보낼 거래 기록이 망가져 지웠습니다. 그 거래가 나갔는지 잔액과 거래 번호로 확인해 주세요.';

function readList(storage, key) {
  try {
    const v = JSON.parse(storage.getItem(key));
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

// `storage` is the origin's shared storage (localStorage), `tab` the tab's
// own (sessionStorage), `locks` the Web Locks of the browser.
export function walletStore({ storage, tab = null, locks = null, id, usedMost = Infinity }) {
  const keys = { pending: `qs-wallet-pending:${id}`, own: `qs-wallet-own:${id}`, paid: `qs-wallet-paid:${id}`, used: `qs-wallet-used:${id}`, tip: `qs-wallet-tip:${id}`, released: `qs-wallet-released:${id}` };
  const lockName = `qs-wallet:${id}`;

  // A send the tab kept the old way moves to the shared storage once.
  function adoptTabSend() {
    if (!tab) return;
    let old = null;
    try {
      old = tab.getItem(TAB_KEY);
    } catch {
      return;
    }
    if (old === null) return;
    if (storage.getItem(keys.pending) === null) storage.setItem(keys.pending, old);
    tab.removeItem(TAB_KEY);
  }

  return {
    keys,
    canLock: !!locks && typeof locks.request === 'function',
    // Runs `work` holding the wallet's lock in every tab (signing asks for
    // `canLock` first; the records' own changes run without a lock in a
    // browser that has none).
    async locked(work) {
      return this.canLock ? locks.request(lockName, work) : work();
    },
    // The unsettled payment: {pending}, {broken: txid} once for a record
    // that could not be read whole (it is dropped), or null.
    kept() {
      adoptTabSend();
      const read = readKept(storage.getItem(keys.pending));
      if (read && read.broken !== undefined) storage.removeItem(keys.pending);
      return read;
    },
    keep(pending) {
      storage.setItem(keys.pending, JSON.stringify(pending));
    },
    // Drops the unsettled payment when it is still `txid`.
    drop(txid) {
      const read = readKept(storage.getItem(keys.pending));
      if (read && read.pending && read.pending.txid === txid) storage.removeItem(keys.pending);
    },
    // The payment is the node's: it joins the page's own transactions and
    // the payments sent, and is no longer unsettled.
    paid(pending) {
      const own = this.own()
        .filter((o) => o.txid !== pending.txid)
        .map(({ txid, hex, change, from, height }) => ({ txid, hex, change, from, height }));
      own.push({ txid: pending.txid, hex: pending.hex, change: pending.change ?? null, from: pending.from, height: pending.height });
      storage.setItem(keys.own, JSON.stringify(own.slice(-OWN_KEPT)));
      const key = paymentKey(pending.to, pending.sats, pending.label);
      const paid = readList(storage, keys.paid).filter((p) => p && p.key !== key);
      paid.push({ key, txid: pending.txid });
      storage.setItem(keys.paid, JSON.stringify(paid.slice(-PAID_KEPT)));
      this.drop(pending.txid);
    },
    // The page's own transactions not yet known to be in a block, each
    // with its bytes read: {txid, hex, change, parts} and where it was made
    // when that was written down ({from, height}); one whose bytes do not
    // hash to its txid is left out.
    own() {
      const out = [];
      for (const o of readList(storage, keys.own)) {
        const parts = o && txParts(o.hex);
        if (!parts || parts.txid !== o.txid) continue;
        const c = o.change;
        const change = c && Number.isInteger(c.vout) && c.chain === 1 && Number.isInteger(c.index) && c.index >= 0 ? c : null;
        out.push({ txid: o.txid, hex: o.hex, change, parts, ...paymentPlace(o, parts) });
      }
      return out;
    },
    forget(txids) {
      if (!txids.length) return;
      const gone = new Set(txids);
      storage.setItem(keys.own, JSON.stringify(readList(storage, keys.own).filter((o) => !o || !gone.has(o.txid))));
    },
    // The indices of each chain the scan found used, for a later scan to
    // start from ([receiving, change], each a Set); none when unreadable.
    used() {
      let v = null;
      try {
        v = JSON.parse(storage.getItem(keys.used));
      } catch {
        v = null;
      }
      return [0, 1].map((c) => new Set(Array.isArray(v && v[c]) ? v[c].filter((i) => Number.isInteger(i) && i >= 0 && i < usedMost) : []));
    },
    // Adds what a scan found used; a full storage only costs a later scan
    // its head start.
    keepUsed(used) {
      const now = this.used();
      const all = [0, 1].map((c) => [...new Set([...now[c], ...used[c]])].sort((a, b) => a - b));
      try {
        storage.setItem(keys.used, JSON.stringify(all));
      } catch {
        // kept next time
      }
    },
    // Payments the owner let go while their outcome was not known, each
    // {pending, at} (when it was let go), until the node settles them: a
    // new payment to the same payee asks first meanwhile.
    released() {
      return readList(storage, keys.released)
        .map((r) => ({ read: r && readKept(JSON.stringify(r.pending)), at: r && r.at }))
        .filter((r) => r.read && r.read.pending && Number.isSafeInteger(r.at))
        .map((r) => ({ pending: r.read.pending, at: r.at }));
    },
    release(pending, at) {
      const list = readList(storage, keys.released).filter((r) => r && r.pending && r.pending.txid !== pending.txid);
      list.push({ pending, at });
      storage.setItem(keys.released, JSON.stringify(list.slice(-RELEASED_KEPT)));
      this.drop(pending.txid);
    },
    // A released payment the node settled.
    settled(txid) {
      storage.setItem(keys.released, JSON.stringify(readList(storage, keys.released).filter((r) => r && r.pending && r.pending.txid !== txid)));
    },
    // The highest tip the wallet's chain reads have seen (0 when none is
    // kept or it cannot be read), raised as answers show higher ones; a full
    // storage only loses the raise.
    tip() {
      const v = Number(storage.getItem(keys.tip));
      return Number.isSafeInteger(v) && v > 0 ? v : 0;
    },
    raise(height) {
      if (!Number.isSafeInteger(height) || height <= this.tip()) return;
      try {
        storage.setItem(keys.tip, String(height));
      } catch {
        // kept next time
      }
    },
    // The txids of the payments sent, the latest kept.
    paidTxids() {
      return readList(storage, keys.paid)
        .filter((p) => p && typeof p.txid === 'string')
        .map((p) => p.txid);
    },
    // The txid a payment of the same payee, amount and memo was sent with.
    paidWith(to, sats, label) {
      const key = paymentKey(to, sats, label);
      const hit = readList(storage, keys.paid).find((p) => p && p.key === key && typeof p.txid === 'string');
      return hit ? hit.txid : null;
    },
  };
}
