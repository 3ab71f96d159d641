// A payment from its plan to its settling. The coins are the wallet's own
// (both chains read on past every used address), each previous transaction
// is checked against its txid before it is signed (the page's own
// unconfirmed change by the page's own copy of its bytes), and a signed
// send stays the wallet's one unsettled payment, in every tab and across
// reloads, until the node holds it or it can never be mined: a lost,
// refused or slow answer offers the same bytes again, never new ones. The
// page's own transactions a node forgot go again as the same bytes.
import { accountAddress, accountSigner } from './keys.mjs';
import { BOUND_TEXT, SCAN_MOST, chainAnswers, changeReadable, fewAtOnce, holdings, inputSpenders, keepTips, proveCoins, scanAnswers, txState, walletCoins } from './chainread.mjs';
import { NOT_ENOUGH_TEXT, chooseCoins, nextChangeIndex, outpoint, scriptOf, sendOutcome, signPayment, signStart, spendableCoins, txParts } from './pay.mjs';
import { walletStore } from './kept.mjs';
import { call, errorOf } from './view.mjs';

const CHECKED_TEXT = '확인되지 않은 코인을 빼고 나니 잔액이 모자랍니다. 다음 블록 뒤에 다시 해 주세요.';
const STORAGE_TEXT = '이 브라우저가 보낼 거래를 기억하지 못해 보내지 않았습니다.';
export const LOCKED_TEXT = '지갑이 잠겨 서명하지 않았습니다.';
// Why signing did not begin, by the answer of signStart.
export const NOT_SIGNED_TEXTS = {
  locks: '이 브라우저는 탭 사이의 잠금을 지원하지 않아 서명하지 않았습니다.',
  spent: '다른 탭에서 같은 코인으로 보낸 거래가 있어 서명하지 않았습니다. 다시 확인해 주세요.',
  block: '이 지갑에서 보낸 다른 결제가 아직 가는 중입니다. 두 번 나가지 않도록 새 거래는 서명하지 않았습니다. 다음 블록이 나온 뒤 다시 확인해 주세요.',
};

const stores = new WeakMap();

// The wallet's records in the storage the origin's tabs share; its chain
// reads keep the highest tip they saw with them.
export function storeOf(ctx) {
  const account = ctx.account();
  if (!stores.has(account))
    stores.set(account, walletStore({ storage: localStorage, tab: sessionStorage, locks: navigator.locks || null, id: accountAddress(account, 0, 0), usedMost: SCAN_MOST }));
  const store = stores.get(account);
  keepTips(store);
  return store;
}

// The wallet's script where a transaction of the page pays its change, or
// null when it pays none.
const changeScript = (account, change) => (change ? scriptOf(accountAddress(account, 1, change.index)) : null);

// The page's own transactions the node does not know, each in its turn
// (a payment before the one that spends its change; one whose payment
// before it is still unknown waits), settled as the kept payment is: by
// its inputs first and its txid after, so that its own arrival between the
// two looks (another tab sent it again) is not taken for another spender.
// One the node holds again is live; one a block holds, or whose coin
// another transaction spends in a block, is forgotten; one whose coin is
// spent with no such spender known (in the mempool, or this one mined and
// its outputs spent since) is kept and not sent; the others go again as
// the same bytes, which cannot pay twice. The txids sent and forgotten.
async function sendForgotten(ctx, store, own) {
  const resent = [];
  const gone = [];
  const byTxid = new Map(own.map((o) => [o.txid, o]));
  for (const o of own) {
    if (o.state !== 'unknown') continue;
    if (o.parts.inputs.some((i) => byTxid.has(i.split(':')[0]) && !byTxid.get(i.split(':')[0]).live)) continue;
    const now = await look(ctx, o);
    if (now.state === null) continue;
    const outcome = sendOutcome(null, o.txid, now);
    if (outcome === 'void' || (outcome === 'paid' && now.state !== 'mempool')) {
      gone.push(o.txid);
      continue;
    }
    if (outcome === 'untold') continue;
    if (outcome === 'unsettled') {
      const a = await call('/api/chain/send', { body: { hex: o.hex } });
      if (sendOutcome(a, o.txid) !== 'paid') continue;
      resent.push(o.txid);
    }
    o.state = 'mempool';
    o.live = true;
  }
  if (gone.length) await store.locked(() => store.forget(gone));
  return { resent, gone };
}

const seen = new WeakMap();
// The page's own transactions as this page last read them, per account.
const ownSeen = new WeakMap();

// The wallet's addresses as this page last read them: {coins, assets,
// used}, or {problem}. A scan of both chains when `fresh` (the page opened,
// the owner asked) or when none is kept, starting from the indices kept
// as used. Else the kept view, with read again only what may have changed,
// so that the reads do not grow with the addresses used: the first
// receiving address (the one the home view shows), the receiving addresses
// money was on its way to or from at the last read, those past the last
// used (as the scan reads them, for an address another device handed out
// since), and the addresses `settled` touched (the page's own transactions
// a block now holds or another tab forgot: their change and the coins they
// spent). A coin read before and spent since is found when a payment
// proves it, and the wallet is read again then.
async function walletRead(ctx, fresh, settled) {
  const account = ctx.account();
  const store = storeOf(ctx);
  let kept = seen.get(account);
  const scan = fresh || !kept;
  if (scan) {
    const found = await walletCoins(account, store.used());
    // A scan that ends at the bound ends the view: nothing is paid from
    // one read before.
    if (found.bound) seen.delete(account);
    if (found.problem) return found;
    kept = { answers: found.answers, used: found.used };
  } else {
    const held = new Map(holdings(kept.answers).coins.map((c) => [outpoint(c), c]));
    const touched = [new Set([0]), new Set()];
    for (const o of settled) {
      if (o.change) touched[1].add(o.change.index);
      for (const i of o.parts.inputs) if (held.has(i)) touched[held.get(i).chain].add(held.get(i).index);
    }
    for (const [j, f] of kept.answers[0]) if (f.incoming > 0n || (f.spending && f.spending.length)) touched[0].add(j);
    const known = new Set([...kept.used[0], ...store.used()[0]]);
    const last = Math.max(-1, ...known);
    const receiving = await scanAnswers(account, 0, known, (j) => (!touched[0].has(j) && j <= last ? kept.answers[0].get(j) : undefined));
    if (receiving.bound) seen.delete(account);
    if (receiving.problem) return receiving;
    const change = new Map(kept.answers[1]);
    const got = touched[1].size ? await chainAnswers(account, 1, [...touched[1]], touched[1]) : new Map();
    if (got.problem) return got;
    for (const [j, f] of got) change.set(j, f);
    kept = { answers: [receiving.answers, change], used: [receiving.used, new Set([...kept.used[1], ...touched[1]])] };
  }
  seen.set(account, kept);
  store.keepUsed(kept.used);
  return { ...holdings(kept.answers), used: kept.used, scanned: scan };
}

// The wallet as a payment sees it: the coins it can spend (the page's own
// transactions taken in: their inputs left out, the change of those the
// node holds counted in), the assets, the next change index, the
// unsettled payment and the own transactions sent again, and whether the
// addresses were all read just now (`fresh`). Own transactions a block
// holds are forgotten, and so are ones the node does not know whose coin
// another transaction of a block spends (sendForgotten).
async function walletState(ctx, fresh = false) {
  const account = ctx.account();
  const store = storeOf(ctx);
  const records = store.own();
  const states = await fewAtOnce(records, (o) => txState(o.txid));
  // Own transactions another tab forgot since this page last looked are
  // settled as those a block holds now are: what they touched is read again.
  // A payment another tab made and forgot before this page saw it touched
  // addresses this page cannot name: they are all read again.
  const now = new Set(records.map((o) => o.txid));
  const gone = (ownSeen.get(account) || []).filter((o) => !now.has(o.txid));
  const paid = store.paidTxids();
  const before = seen.get(account);
  const unseen = !!before?.paidSeen && paid.some((t) => !before.paidSeen.has(t) && !now.has(t));
  const found = await walletRead(ctx, fresh || unseen, [...gone, ...records.filter((_, i) => states[i] === 'confirmed')]);
  if (found.problem) return found;
  seen.get(account).paidSeen = new Set([...paid, ...now]);
  const kept = store.kept();
  const own = [];
  const forget = [];
  records.forEach((o, i) => {
    if (states[i] === 'confirmed') forget.push(o.txid);
    else own.push({ ...o, live: states[i] === 'mempool', state: states[i], script: changeScript(account, o.change) });
  });
  if (forget.length) await store.locked(() => store.forget(forget));
  const forgotten = await sendForgotten(
    ctx,
    store,
    own.filter((o) => !forget.includes(o.txid)),
  );
  const taken = own.filter((o) => !forget.includes(o.txid) && !forgotten.gone.includes(o.txid));
  ownSeen.set(account, store.own());
  const pending = kept && kept.pending ? kept.pending : null;
  if (pending) taken.push({ parts: txParts(pending.hex), change: pending.change, live: false });
  const usedChange = new Set(found.used[1]);
  for (const o of taken) if (o.change) usedChange.add(o.change.index);
  const coins = spendableCoins(found.coins, taken);
  // A coin of the wallet the mempool spends and none of the page's own
  // transactions does: a payment this page does not know is on its way.
  const foreign = coins.some((c) => !c.raw && found.spending.has(outpoint(c)));
  return { coins, assets: found.assets, incoming: found.incoming, nextChange: nextChangeIndex(usedChange), kept, resent: forgotten.resent, fresh: found.scanned, foreign };
}

// The wallet's spendable RVN, how much of it is change no block holds yet,
// and the RVN on its way to the receiving addresses, not spendable before a
// block holds it: {sats, unconfirmed, incoming, kept, resent}, or {problem}.
export async function walletBalance(ctx, fresh = false) {
  const w = await walletState(ctx, fresh);
  if (w.problem) return w;
  const sum = (coins) => coins.reduce((n, c) => n + c.sats, 0n);
  return { sats: sum(w.coins), unconfirmed: sum(w.coins.filter((c) => c.unconfirmed)), incoming: w.incoming, kept: w.kept, resent: w.resent };
}

// The coins, fee and change of a payment, and whether a coin of the wallet
// is spent by a transaction the page does not know (`foreign`: one the
// mempool spends, as the addresses' history says, or a chosen one the node
// holds spent). Only the coins chosen are asked of the node; one whose
// check fails is left out and the coins chosen again. The change address
// is asked too when the addresses were read before: another tab or device
// that used it since means the view is old, and the wallet is read again
// (at the scan's bound nothing is paid).
export async function planPayment(ctx, to, sats, fresh = false) {
  // No block at or below the tip seen before the coins are proved spends
  // them: the search for another spender starts there.
  const height = storeOf(ctx).tip();
  const wallet = await walletState(ctx, fresh);
  if (wallet.problem) return wallet;
  const toScript = scriptOf(to);
  const changeIndex = wallet.nextChange;
  // Change the next scan would not read is never paid.
  if (!changeReadable(changeIndex)) return { problem: BOUND_TEXT };
  if (!wallet.fresh) {
    if (wallet.foreign) return planPayment(ctx, to, sats, true);
    const change = await chainAnswers(ctx.account(), 1, [changeIndex]);
    if (change.problem) return { problem: change.problem };
    if (change.get(changeIndex).used) return planPayment(ctx, to, sats, true);
  }
  const changeScript = scriptOf(accountAddress(ctx.account(), 1, changeIndex));
  const proofs = new Map();
  let foreign = wallet.foreign;
  let candidates = wallet.coins;
  for (;;) {
    const chosen = chooseCoins(candidates, sats, toScript, changeScript);
    if (chosen.problem) {
      if (foreign) return { coins: [], foreign };
      // Short only for the coins left out: say why they were.
      const failed = [...proofs.values()].filter((p) => p.problem);
      const shop = failed.find((p) => p.shop);
      const short = chosen.problem === NOT_ENOUGH_TEXT && failed.length && !chooseCoins(wallet.coins, sats, toScript, changeScript).problem;
      return { problem: short ? (shop ? shop.problem : CHECKED_TEXT) : chosen.problem };
    }
    const unproven = chosen.coins.filter((c) => !c.raw && !proofs.has(outpoint(c)));
    if (!unproven.length) {
      const coins = chosen.coins.map((c) => (c.raw ? c : proofs.get(outpoint(c)).coin));
      return { coins, fee: chosen.fee, change: chosen.change, sats, toScript, changeScript, changeIndex, foreign, height };
    }
    const got = await proveCoins(unproven.map((c) => ({ ...c, address: accountAddress(ctx.account(), c.chain, c.index) })));
    const offline = got.find((p) => p.offline);
    if (offline) return { problem: offline.problem };
    unproven.forEach((c, i) => proofs.set(outpoint(c), got[i]));
    // A coin read before and spent since may be another device's payment
    // that a block already holds: the addresses are read again first.
    if (got.some((p) => p.spent)) {
      if (!wallet.fresh) return planPayment(ctx, to, sats, true);
      foreign = true;
    }
    candidates = candidates.filter((c) => c.raw || !proofs.has(outpoint(c)) || proofs.get(outpoint(c)).coin);
  }
}

// Where signing `plan` stands now (signStart's answer).
export function signingStep(ctx, plan) {
  const store = storeOf(ctx);
  return signStart({ kept: store.kept(), own: store.own(), plan, locks: store.canLock, foreign: plan.foreign });
}

// Signs the plan under the wallet's lock across tabs and keeps the bytes
// before anything is sent, as signStart allows: {pending}, {waiting} when
// another tab's payment is unsettled, or {problem}.
export async function signOnce(ctx, plan, words) {
  const store = storeOf(ctx);
  if (!store.canLock) return { problem: NOT_SIGNED_TEXTS.locks };
  return store.locked(() => {
    const step = signingStep(ctx, plan);
    if (step.why === 'kept') return { waiting: true };
    if (step.step !== 'sign') return { problem: NOT_SIGNED_TEXTS[step.why] };
    if (ctx.failed()) return { problem: LOCKED_TEXT };
    const signer = accountSigner(words);
    let signed;
    try {
      signed = signPayment(plan, (c) => signer.secretAt(c.chain, c.index));
    } finally {
      signer.wipe();
    }
    const pending = {
      hex: signed.hex,
      txid: signed.txid,
      to: plan.to,
      sats: plan.sats.toString(),
      fee: plan.fee.toString(),
      label: plan.label,
      change: plan.change > 0n ? { vout: 1, chain: 1, index: plan.changeIndex } : null,
      at: Date.now(),
      from: plan.coins.map((c) => accountAddress(ctx.account(), c.chain, c.index)),
      ...(plan.height > 0 ? { height: plan.height } : {}),
    };
    try {
      store.keep(pending);
    } catch {
      return { problem: STORAGE_TEXT };
    }
    return { pending };
  });
}

// What the node says of a transaction of the page: its inputs are looked
// at first (is one of them spent, and by what transaction of a block since
// the payment was made?), then its txid. An input of one of the page's own
// transactions the node does not know (lost with its mempool) reads as
// none because that transaction is not there: it counts as spent by
// nothing.
async function look(ctx, pending) {
  const inputs = txParts(pending.hex).inputs;
  const own = new Set(storeOf(ctx).own().map((o) => o.txid));
  const parents = [...new Set(inputs.map((i) => i.split(':')[0]).filter((t) => own.has(t)))];
  const lost = new Set();
  for (const t of parents) {
    const state = await txState(t);
    if (state === null) return { spent: false, spenders: [], state: null };
    if (state === 'unknown') lost.add(t);
  }
  const counted = inputs.map((i, k) => [i, pending.from ? pending.from[k] : null]).filter(([i]) => !lost.has(i.split(':')[0]));
  const { spent, spenders } = await inputSpenders(counted.map(([i]) => i), true, counted.map(([, a]) => a), pending.height || 0);
  return { spent: spent === true, spenders, state: await txState(pending.txid) };
}

// Settles the payment by the send's answer (none when `answer` is
// undefined: only the node is asked) and its txid, and keeps what follows:
// {outcome, pending, text} with the payment as now kept and the text to
// say, or null once the page has failed its check.
export async function settle(ctx, pending, answer) {
  const store = storeOf(ctx);
  const sent = answer !== undefined;
  const paidNow = sent && sendOutcome(answer, pending.txid) === 'paid';
  const outcome = paidNow ? 'paid' : sendOutcome(sent ? answer : null, pending.txid, await look(ctx, pending));
  if (ctx.failed()) return null;
  if (outcome === 'paid') {
    await store.locked(() => store.paid(pending));
    return { outcome, pending, text: paidNow || !sent ? null : errorOf(answer) };
  }
  if (outcome === 'void' || outcome === 'refused') {
    await store.locked(() => store.drop(pending.txid));
    return { outcome, pending, text: outcome === 'refused' ? errorOf(answer) : null };
  }
  let kept = pending;
  if (sent) {
    kept = { ...pending, why: errorOf(answer) };
    await store.locked(() => {
      const now = store.kept();
      if (now && now.pending && now.pending.txid === pending.txid) store.keep(kept);
    });
  }
  return { outcome, pending: kept, text: null };
}

// Sends the kept bytes once and settles them; null as settle says.
export async function sendPending(ctx, pending) {
  const a = ctx.failed() ? null : await call('/api/chain/send', { body: { hex: pending.hex } });
  if (ctx.failed()) return null;
  return settle(ctx, pending, a);
}

// Lets an untold payment go: the wallet signs again, and a payment to the
// same payee asks first while the node cannot settle it.
export async function release(ctx, pending) {
  const store = storeOf(ctx);
  await store.locked(() => store.release(pending, pending.at || Date.now()));
}

// The payments to `to` the owner let go whose outcome the node still
// cannot tell ({pending, at}); those it settles now are kept where they
// belong (a paid one among the payments sent, a void one dropped).
export async function undecidedTo(ctx, to) {
  const store = storeOf(ctx);
  const out = [];
  for (const r of store.released().filter((x) => x.pending.to === to)) {
    const outcome = sendOutcome(null, r.pending.txid, await look(ctx, r.pending));
    if (ctx.failed()) return [];
    if (outcome === 'paid')
      await store.locked(() => {
        store.paid(r.pending);
        store.settled(r.pending.txid);
      });
    else if (outcome === 'void') await store.locked(() => store.settled(r.pending.txid));
    else out.push(r);
  }
  return out;
}
