// The send form, its confirmation and the send itself. The coins are the
// wallet's own (receiving and change addresses read until 20 in a row hold
// nothing, at most 200 of each chain), each previous transaction is checked
// against its txid before it is signed (the page's own unconfirmed change
// by the page's own copy of its bytes), and a signed send stays the
// wallet's one unsettled payment, in every tab and across reloads, until
// the node holds it or it can never be mined: a lost, refused or slow
// answer offers the same bytes again, never new ones.
import { accountAddress, accountSigner } from './keys.mjs';
import {
  NOT_ENOUGH_TEXT,
  changeOutput,
  chooseCoins,
  cutLabel,
  nextChangeIndex,
  outpoint,
  payProblem,
  provenCoin,
  ravenRequest,
  rvnToSats,
  satsText,
  scriptOf,
  sendOutcome,
  signPayment,
  spendableCoins,
  txParts,
  LABEL_CHARS,
} from './pay.mjs';
import { BROKEN_TEXT, walletStore } from './kept.mjs';
import { button, call, errorOf, facts, field, h, say, tr } from './view.mjs';
import { hex } from '@scure/base';

export const GAP = 20;
// The most addresses of one chain the scan reads, whatever the shop answers.
export const SCAN_MOST = 200;
const SCAN_TEXT = '지갑의 주소들을 읽는 중입니다…';
const COIN_TEXT = '가게 컴퓨터가 준 이전 거래가 맞지 않습니다.';
const CHECKED_TEXT = '확인되지 않은 코인을 빼고 나니 잔액이 모자랍니다. 다음 블록 뒤에 다시 해 주세요.';
const STORAGE_TEXT = '이 브라우저가 보낼 거래를 기억하지 못해 보내지 않았습니다.';
const NO_LOCK_TEXT = '이 브라우저는 탭 사이의 잠금을 지원하지 않아 서명하지 않았습니다.';
const LOCKED_TEXT = '지갑이 잠겨 서명하지 않았습니다.';
const PENDING_TEXT =
  '보낸 결과를 아직 모르는 거래가 있습니다. 두 번 나가지 않도록, 노드가 이 거래를 받거나 이 거래가 쓰는 코인을 다른 거래가 쓸 때까지 새 거래는 만들지 않고 같은 거래만 다시 보냅니다.';
const CHECKING_TEXT = '노드에 이 거래를 묻는 중입니다…';
const VOID_TEXT = '이 거래가 쓰려던 코인을 다른 거래가 먼저 써서 이 거래는 나가지 않습니다. 잔액을 확인하고 다시 보내 주세요.';
const UNTOLD_TEXT =
  '이 거래가 쓰는 코인은 이미 쓰였지만 노드는 이 거래를 찾지 못합니다. 이 거래가 블록에 들어간 뒤 받는 분이 받은 코인을 써 버렸어도 노드는 이렇게 답하므로, 이 거래가 나갔는지 이 지갑은 알 수 없습니다. 나갔을 수 있으니 블록 탐색기나 받는 분께 아래 거래 ID로 확인해 주세요.';
const RELEASE_TEXT =
  '놓아 주면 이 지갑은 이 거래를 더 기다리지 않고 새 거래를 서명합니다. 이 거래가 나갔다면 같은 결제를 다시 보낼 때 두 번 나갑니다. 거래 ID로 확인한 뒤에 놓아 주세요.';
const REPLAN_TEXT = '다른 탭에서 같은 코인으로 보낸 거래가 있어 서명하지 않았습니다. 다시 확인해 주세요.';
const PAY_VIEWS = ['pay', 'pay-confirm', 'pay-pending', 'pay-paid'];

const stores = new WeakMap();

// The wallet's records in the storage the origin's tabs share.
function storeOf(ctx) {
  const account = ctx.account();
  if (!stores.has(account))
    stores.set(account, walletStore({ storage: localStorage, tab: sessionStorage, locks: navigator.locks || null, id: accountAddress(account, 0, 0) }));
  return stores.get(account);
}

const BUSY_TRIES = 5;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// A chain read. The shop computer serves a few companion calls of one
// browser at once and answers 429 to more; those are asked again a little
// later.
async function read(path) {
  let a = null;
  for (let n = 0; n < BUSY_TRIES; n++) {
    a = await call(path);
    if (!a || a.status !== 429) break;
    await pause(200 * (n + 1));
  }
  return a;
}

// One address lookup: its body, or a failure text.
async function lookup(address) {
  const a = await read('/api/chain/address?address=' + encodeURIComponent(address));
  if (!a || a.status !== 200 || !a.body || typeof a.body !== 'object' || !Array.isArray(a.body.utxos)) return { problem: errorOf(a) };
  return { body: a.body };
}

// The lookups of `addresses`, two at a time, in their order.
async function lookups(addresses) {
  const out = new Array(addresses.length);
  let next = 0;
  const worker = async () => {
    while (next < addresses.length) {
      const i = next++;
      out[i] = await lookup(addresses[i]);
    }
  };
  await Promise.all([worker(), worker()]);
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

// The wallet's RVN coins on both chains, the assets it holds (name →
// satoshis), and the indices of each chain that hold coins. Each chain is
// read until 20 addresses in a row hold nothing, and never past its first
// 200 addresses.
export async function walletCoins(account) {
  const coins = [];
  const assets = new Map();
  const held = [new Set(), new Set()];
  for (const chain of [0, 1]) {
    let last = -1;
    for (let i = 0; i <= last + GAP && i < SCAN_MOST; ) {
      const end = Math.min(last + GAP + 1, SCAN_MOST);
      const indices = Array.from({ length: end - i }, (_, k) => i + k);
      const addresses = indices.map((j) => accountAddress(account, chain, j));
      const found = await lookups(addresses);
      for (const [k, f] of found.entries()) {
        if (f.problem) return { problem: f.problem };
        const mine = ownOutputs(f.body.utxos, hex.encode(scriptOf(addresses[k])));
        if (mine.length) {
          last = Math.max(last, indices[k]);
          held[chain].add(indices[k]);
        }
        for (const u of mine.filter((x) => !isRvn(x) && typeof x.assetName === 'string'))
          assets.set(u.assetName, (assets.get(u.assetName) || 0n) + BigInt(u.satoshis));
        for (const u of mine.filter(isRvn)) {
          if (typeof u.txid !== 'string' || !HEX64.test(u.txid) || !Number.isInteger(u.outputIndex) || u.outputIndex < 0) continue;
          coins.push({ txid: u.txid, vout: u.outputIndex, sats: BigInt(u.satoshis), script: hex.decode(u.script.toLowerCase()), chain, index: indices[k] });
        }
      }
      i = end;
    }
  }
  return { coins, assets, held };
}

// The wallet's script where a transaction of the page pays its change, or
// null when it pays none.
const changeScript = (account, change) => (change ? scriptOf(accountAddress(account, 1, change.index)) : null);

// The node's word on a transaction: "unknown", "mempool", "confirmed", or
// null when it could not be asked.
async function txState(txid) {
  const a = await read('/api/chain/transaction?txid=' + txid);
  const state = a && a.status === 200 && a.body && a.body.txid === txid ? a.body.state : null;
  return ['unknown', 'mempool', 'confirmed'].includes(state) ? state : null;
}

// The wallet as a payment sees it: the coins it can spend (the page's own
// transactions taken in: their inputs left out, the change of those the
// node holds counted in), the assets, the next change index and the
// unsettled payment. Own transactions a block holds are forgotten, and so
// are ones the node does not know whose inputs are no longer listed.
async function walletState(ctx) {
  const account = ctx.account();
  const store = storeOf(ctx);
  const found = await walletCoins(account);
  if (found.problem) return found;
  const kept = store.kept();
  const own = [];
  const gone = [];
  for (const o of store.own()) {
    const state = await txState(o.txid);
    if (state === 'confirmed') gone.push(o.txid);
    else own.push({ ...o, live: state === 'mempool', state, script: changeScript(account, o.change) });
  }
  const listed = new Set([...found.coins.map(outpoint), ...own.flatMap((o) => o.parts.outputs.map((_, i) => `${o.txid}:${i}`))]);
  for (const o of own) if (o.state === 'unknown' && !o.parts.inputs.some((i) => listed.has(i))) gone.push(o.txid);
  if (gone.length) await store.locked(() => store.forget(gone));
  const taken = own.filter((o) => !gone.includes(o.txid));
  const pending = kept && kept.pending ? kept.pending : null;
  if (pending) taken.push({ parts: txParts(pending.hex), change: pending.change, live: false });
  const heldChange = new Set(found.held[1]);
  for (const o of taken) if (o.change) heldChange.add(o.change.index);
  return { coins: spendableCoins(found.coins, taken), assets: found.assets, nextChange: nextChangeIndex(heldChange), kept };
}

// The wallet's spendable RVN, and how much of it is change no block holds
// yet: {sats, unconfirmed, kept}, or {problem}.
export async function walletBalance(ctx) {
  const w = await walletState(ctx);
  if (w.problem) return w;
  const sum = (coins) => coins.reduce((n, c) => n + c.sats, 0n);
  return { sats: sum(w.coins), unconfirmed: sum(w.coins.filter((c) => c.unconfirmed)), kept: w.kept };
}

// One coin's previous transaction, checked: {coin}, or {problem} (with
// `offline` when the shop computer was not reached, `shop` when it
// answered with its own failure).
async function proveCoin(c) {
  const a = await read(`/api/chain/coin?txid=${c.txid}&vout=${c.vout}`);
  if (!a) return { problem: errorOf(a), offline: true };
  if (a.status !== 200) return { problem: errorOf(a), shop: true };
  const coin = provenCoin(c, a.body);
  return coin ? { coin } : { problem: COIN_TEXT };
}

// The coins, fee and change of a payment. A coin whose check fails is left
// out and the choice made again.
async function planPayment(ctx, to, sats) {
  const wallet = await walletState(ctx);
  if (wallet.problem) return wallet;
  const toScript = scriptOf(to);
  const changeIndex = wallet.nextChange;
  const changeScript = scriptOf(accountAddress(ctx.account(), 1, changeIndex));
  const checked = new Map();
  let candidates = wallet.coins;
  let shopText = null;
  let leftOut = false;
  for (;;) {
    const chosen = chooseCoins(candidates, sats, toScript, changeScript);
    if (chosen.problem) return { problem: chosen.problem === NOT_ENOUGH_TEXT && leftOut ? shopText || CHECKED_TEXT : chosen.problem };
    const failed = new Set();
    for (const c of chosen.coins) {
      if (c.raw) continue;
      if (!checked.has(outpoint(c))) checked.set(outpoint(c), await proveCoin(c));
      const p = checked.get(outpoint(c));
      if (p.offline) return { problem: p.problem };
      if (p.problem) {
        failed.add(outpoint(c));
        leftOut = true;
        if (p.shop) shopText = p.problem;
      }
    }
    if (!failed.size) {
      const coins = chosen.coins.map((c) => (c.raw ? c : checked.get(outpoint(c)).coin));
      return { coins, fee: chosen.fee, change: chosen.change, sats, toScript, changeScript, changeIndex };
    }
    candidates = candidates.filter((c) => !failed.has(outpoint(c)));
  }
}

// Signs the plan under the wallet's lock across tabs and keeps the bytes
// before anything is sent: {pending}, {waiting} when another tab's payment
// is unsettled, or {problem}.
async function signOnce(ctx, plan, words) {
  const store = storeOf(ctx);
  if (!store.canLock) return { problem: NO_LOCK_TEXT };
  return store.locked(() => {
    const kept = store.kept();
    if (kept && kept.pending) return { waiting: true };
    const spent = new Set(store.own().flatMap((o) => o.parts.inputs));
    if (plan.coins.some((c) => spent.has(outpoint(c)))) return { problem: REPLAN_TEXT };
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
    };
    try {
      store.keep(pending);
    } catch {
      return { problem: STORAGE_TEXT };
    }
    return { pending };
  });
}

// Fills the form from a "raven:" request in the address field; false when
// the request was refused (the field is emptied and the reason said).
function takeRequest(note) {
  const [to, rvn, what] = ['pay-to', 'pay-rvn', 'pay-what'].map((id) => document.getElementById(id));
  const r = ravenRequest(to.value);
  if (!r) return true;
  to.value = r.to;
  if (r.problem) {
    say(note, r.problem);
    return false;
  }
  if (r.rvn) rvn.value = r.rvn;
  if (r.label) what.value = r.label;
  say(note, '', 'muted');
  return true;
}

// The send form. With `link` (a payment link opened) a payment of the
// same payee, amount and memo already sent is asked about first.
export function payView(ctx, fill = {}, { link = false } = {}) {
  const store = storeOf(ctx);
  const kept = store.kept();
  if (kept && kept.pending) return pendingView(ctx, kept.pending);
  if (link && !fill.problem && fill.to) {
    const txid = store.paidWith(fill.to, rvnToSats(fill.rvn), fill.label);
    if (txid) return paidLinkView(ctx, fill, txid);
  }
  const note = h('p', { id: 'pay-note' });
  if (fill.problem) say(note, fill.problem);
  const broken = kept && kept.broken !== undefined ? h('p', { id: 'pay-broken', class: 'problem' }) : null;
  if (broken) {
    broken.append(h('span', { text: BROKEN_TEXT }), ...(kept.broken ? [' ', h('span', { text: kept.broken, translate: 'no' })] : []));
  }
  const check = async () => {
    if (!takeRequest(note)) return;
    const to = document.getElementById('pay-to').value.trim();
    const rvn = document.getElementById('pay-rvn').value.trim();
    const label = cutLabel(document.getElementById('pay-what').value);
    const problem = payProblem(to, rvn);
    if (problem) return say(note, problem);
    say(note, SCAN_TEXT, 'muted');
    const plan = await planPayment(ctx, to, rvnToSats(rvn));
    if (ctx.view() !== 'pay') return;
    if (plan.problem) return say(note, plan.problem);
    confirmView(ctx, { ...plan, to, label });
  };
  const [toLabel, toInput] = field('pay-to', '받는 주소', { type: 'text', value: fill.to });
  toInput.addEventListener('input', () => takeRequest(note));
  ctx.show(
    'pay',
    h(
      'section',
      {},
      h('h2', { text: 'RVN 보내기' }),
      broken,
      toLabel,
      toInput,
      ...field('pay-rvn', '보낼 RVN', { type: 'text', inputmode: 'decimal', value: fill.rvn }),
      ...field('pay-what', tr('메모 ({0}자까지)', LABEL_CHARS), { type: 'text', maxlength: String(LABEL_CHARS), value: fill.label }),
      note,
      button('확인하기', check, { id: 'pay-check' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
}

function paidLinkView(ctx, fill, txid) {
  const rows = [
    ['받는 주소', fill.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(rvnToSats(fill.rvn))} RVN`, 'pay-confirm-rvn'],
    ['거래 ID', txid, 'pay-paid-txid'],
  ];
  if (fill.label) rows.splice(2, 0, ['메모', fill.label, 'pay-confirm-what']);
  ctx.show(
    'pay-paid',
    h(
      'section',
      {},
      h('h2', { text: '이미 보낸 결제입니다' }),
      h('p', { text: '이 결제 링크와 받는 주소·금액·메모가 같은 거래를 이 지갑에서 이미 보냈습니다. 한 번 더 보내면 두 번 나갑니다.' }),
      facts(rows),
      button('한 번 더 보내기', () => payView(ctx, fill), { id: 'pay-again', class: 'quiet' }),
      button('처음으로', () => ctx.home(), { id: 'pay-home' }),
    ),
  );
}

function confirmView(ctx, plan) {
  const note = h('p', { id: 'pay-note' });
  const rows = [
    ['받는 주소', plan.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(plan.sats)} RVN`, 'pay-confirm-rvn'],
    ['수수료', `${satsText(plan.fee)} RVN`, 'pay-confirm-fee'],
    ['합계', `${satsText(plan.sats + plan.fee)} RVN`, 'pay-confirm-total'],
  ];
  if (plan.label) rows.push(['메모', plan.label, 'pay-confirm-what']);
  let busy = false;
  const send = async () => {
    if (busy) return;
    busy = true;
    const words = ctx.words();
    if (ctx.failed() || !words) return say(note, LOCKED_TEXT);
    const out = await signOnce(ctx, plan, words);
    if (out.waiting) return payView(ctx);
    if (out.problem) {
      busy = false;
      return say(note, out.problem);
    }
    await sendPending(ctx, out.pending, note);
  };
  ctx.show(
    'pay-confirm',
    h(
      'section',
      {},
      h('h2', { text: '보내기 전에 확인해 주세요' }),
      facts(rows),
      h('p', { class: 'muted', text: '보내면 되돌릴 수 없습니다.' }),
      note,
      button('서명하고 보내기', send, { id: 'pay-send' }),
      button('고치기', () => payView(ctx, { to: plan.to, rvn: satsText(plan.sats), label: plan.label }), { id: 'pay-back', class: 'quiet' }),
    ),
  );
}

// What the node says of the payment: its inputs are looked at first (is
// one of them spent?), then its txid; and whether it pays change to the
// wallet.
async function look(ctx, pending) {
  const parts = txParts(pending.hex);
  const change = !!changeOutput(parts, pending.change, changeScript(ctx.account(), pending.change));
  let spent = false;
  for (const input of parts.inputs) {
    const [txid, vout] = input.split(':');
    const a = await read(`/api/chain/coin?txid=${txid}&vout=${vout}`);
    if (a && a.status === 200 && a.body === null) {
      spent = true;
      break;
    }
  }
  return { spent, change, state: await txState(pending.txid) };
}

// Settles the payment by the send's answer (none when `answer` is
// undefined: only the node is asked) and its txid, and shows where it
// stands, unless the owner has left the payment views.
async function settle(ctx, pending, answer) {
  const store = storeOf(ctx);
  const sent = answer !== undefined;
  const paidNow = sent && sendOutcome(answer, pending.txid) === 'paid';
  const outcome = paidNow ? 'paid' : sendOutcome(sent ? answer : null, pending.txid, await look(ctx, pending));
  if (ctx.failed()) return;
  const shown = PAY_VIEWS.includes(ctx.view());
  if (outcome === 'paid') {
    await store.locked(() => store.paid(pending));
    if (shown) doneView(ctx, pending, paidNow || !sent ? null : errorOf(answer));
    return;
  }
  if (outcome === 'void' || outcome === 'refused') {
    await store.locked(() => store.drop(pending.txid));
    if (!shown) return;
    payView(ctx, { to: pending.to, rvn: satsText(BigInt(pending.sats)), label: pending.label });
    return say(document.getElementById('pay-note'), outcome === 'void' ? VOID_TEXT : errorOf(answer));
  }
  let kept = pending;
  if (sent) {
    kept = { ...pending, why: errorOf(answer) };
    await store.locked(() => {
      const now = store.kept();
      if (now && now.pending && now.pending.txid === pending.txid) store.keep(kept);
    });
  }
  if (shown) pendingView(ctx, kept, { checked: true, untold: outcome === 'untold' });
}

// Sends the kept bytes once and settles them.
async function sendPending(ctx, pending, note) {
  say(note, '보내는 중입니다…', 'muted');
  const a = ctx.failed() ? null : await call('/api/chain/send', { body: { hex: pending.hex } });
  if (ctx.failed()) return;
  await settle(ctx, pending, a);
}

// The unsettled payment; unless `checked`, the node is asked about it first.
// One the node's answers cannot settle (`untold`) is not sent again: it is
// kept until the owner, having looked it up, lets it go.
function pendingView(ctx, pending, { checked = false, untold = false } = {}) {
  const note = h('p', { id: 'pay-note' });
  if (!checked) say(note, CHECKING_TEXT, 'muted');
  else if (pending.why && !untold) say(note, pending.why);
  const rows = [
    ['받는 주소', pending.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-confirm-rvn'],
    ['수수료', `${satsText(BigInt(pending.fee))} RVN`, 'pay-confirm-fee'],
    ['거래 ID', pending.txid, 'pay-txid'],
  ];
  if (pending.label) rows.push(['메모', pending.label, 'pay-confirm-what']);
  let busy = !checked;
  ctx.show(
    'pay-pending',
    h(
      'section',
      {},
      h('h2', { text: '결과를 모르는 거래' }),
      untold ? h('p', { id: 'pay-untold', class: 'problem', text: UNTOLD_TEXT }) : h('p', { text: PENDING_TEXT }),
      facts(rows),
      note,
      untold
        ? releaseButton(ctx, pending)
        : button('같은 거래 다시 보내기', async () => {
            if (busy) return;
            busy = true;
            await sendPending(ctx, pending, note);
            busy = false;
          }, { id: 'pay-resend', disabled: checked ? null : '' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
  if (!checked) settle(ctx, pending, undefined);
}

// Letting an untold payment go, once the owner confirms: the wallet signs
// again.
function releaseButton(ctx, pending) {
  const ask = h(
    'div',
    { id: 'pay-release-ask', hidden: '' },
    h('p', { class: 'problem', text: RELEASE_TEXT }),
    button('확인했습니다. 놓아 주기', async () => {
      if (ctx.failed()) return;
      const store = storeOf(ctx);
      await store.locked(() => store.drop(pending.txid));
      ctx.home();
    }, { id: 'pay-release-yes' }),
    button('그만두기', () => ask.setAttribute('hidden', ''), { id: 'pay-release-no', class: 'quiet' }),
  );
  return h('div', {}, button('이 거래 놓아 주기', () => ask.removeAttribute('hidden'), { id: 'pay-release', class: 'quiet' }), ask);
}

function doneView(ctx, pending, text) {
  // The payment link is spent: a reload opens no filled form.
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  ctx.show(
    'pay-done',
    h(
      'section',
      {},
      h('h2', { text: '보냈습니다' }),
      text ? h('p', { id: 'pay-note', class: 'muted', text }) : null,
      facts([
        ['받는 주소', pending.to, 'pay-confirm-to'],
        ['보낸 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-confirm-rvn'],
        ['거래 ID', pending.txid, 'pay-txid'],
      ]),
      button('처음으로', () => ctx.home(), { id: 'pay-home' }),
    ),
  );
}

// The unsettled payment as the home view shows it, or the line saying a
// kept record could not be read; null when there is neither.
export function keptLine(ctx, kept) {
  if (kept && kept.pending)
    return h(
      'section',
      { id: 'home-pending' },
      h('h2', { text: '결과를 모르는 거래' }),
      h('p', { class: 'muted', text: '노드가 받았는지 아직 모르는 거래가 있습니다. 그동안 새 거래는 만들지 않습니다.' }),
      facts([
        ['보낼 금액', `${satsText(BigInt(kept.pending.sats))} RVN`, 'home-pending-rvn'],
        ['거래 ID', kept.pending.txid, 'home-pending-txid'],
      ]),
      button('거래 보기', () => (location.hash = '#pay'), { id: 'open-pending' }),
    );
  if (kept && kept.broken !== undefined) return h('p', { id: 'home-pending', class: 'problem', text: BROKEN_TEXT });
  return null;
}

export const keptSend = (ctx) => storeOf(ctx).kept();

// Another tab's payment shows here: a form or a confirmation gives way to
// the unsettled payment, a view of it follows its settling, and the home
// view reads the wallet again.
export function followOtherTabs(ctx) {
  window.addEventListener('storage', (e) => {
    if (!ctx.account() || (e.key !== null && e.key !== storeOf(ctx).keys.pending)) return;
    const view = ctx.view();
    if (view === 'home') return ctx.home();
    if (view === 'pay-pending') return payView(ctx);
    if (view !== 'pay' && view !== 'pay-confirm') return;
    const kept = storeOf(ctx).kept();
    if (kept && kept.pending) payView(ctx);
  });
}
