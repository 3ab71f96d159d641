// The send form, its confirmation and the send itself. The coins are the
// wallet's own (receiving and change addresses found with a gap of 20),
// each previous transaction is checked against its txid before it is
// signed, and a signed send is kept in session storage until its answer
// settles it: a lost answer offers the same bytes again, never new ones.
import { accountAddress, keyAt, ACCOUNT_PATH } from './keys.mjs';
import { chooseCoins, cutLabel, dropPending, keepPending, payProblem, provenCoin, readPending, rvnToSats, satsText, scriptOf, sendOutcome, signPayment, LABEL_CHARS } from './pay.mjs';
import { button, call, errorOf, facts, field, h, say } from './view.mjs';
import { hex } from '@scure/base';

const GAP = 20;
const SCAN_TEXT = '지갑의 주소들을 읽는 중입니다…';
const COIN_TEXT = '가게 컴퓨터가 준 이전 거래가 맞지 않아 보내지 않았습니다. 잠시 뒤 다시 해 주세요.';
const STORAGE_TEXT = '이 브라우저가 보낼 거래를 기억하지 못해 보내지 않았습니다.';
const LOCKED_TEXT = '지갑이 잠겨 서명하지 않았습니다.';
const PENDING_TEXT = '보낸 결과를 아직 모르는 거래가 있습니다. 두 번 나가지 않도록 같은 거래를 다시 보냅니다.';

const session = {
  getItem: (k) => sessionStorage.getItem(k),
  setItem: (k, v) => sessionStorage.setItem(k, v),
  removeItem: (k) => sessionStorage.removeItem(k),
};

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

// The wallet's RVN coins on both chains, the assets it holds (name →
// satoshis), and the index of the next change address (the one after the
// last that holds coins). Each chain is read until 20 addresses in a row
// hold nothing.
export async function walletCoins(account) {
  const coins = [];
  const assets = new Map();
  const next = [0, 0];
  for (const chain of [0, 1]) {
    let last = -1;
    for (let i = 0; i <= last + GAP; ) {
      const end = last + GAP + 1;
      const indices = Array.from({ length: end - i }, (_, k) => i + k);
      const found = await lookups(indices.map((j) => accountAddress(account, chain, j)));
      for (const [k, f] of found.entries()) {
        if (f.problem) return { problem: f.problem };
        const mine = f.body.utxos.filter((u) => u && typeof u === 'object');
        if (mine.length) last = Math.max(last, indices[k]);
        for (const u of mine.filter((x) => !isRvn(x) && typeof x.assetName === 'string' && Number.isSafeInteger(x.satoshis)))
          assets.set(u.assetName, (assets.get(u.assetName) || 0n) + BigInt(u.satoshis));
        for (const u of mine.filter(isRvn)) {
          if (typeof u.txid !== 'string' || !Number.isInteger(u.outputIndex) || !Number.isSafeInteger(u.satoshis) || typeof u.script !== 'string') continue;
          coins.push({ txid: u.txid, vout: u.outputIndex, sats: BigInt(u.satoshis), script: hex.decode(u.script), chain, index: indices[k] });
        }
      }
      i = end;
    }
    next[chain] = last + 1;
  }
  return { coins, assets, change: next[1] };
}

// The chosen coins with their previous transactions, each checked.
async function provenCoins(coins) {
  const out = [];
  for (const c of coins) {
    const a = await read(`/api/chain/coin?txid=${c.txid}&vout=${c.vout}`);
    const proven = a && a.status === 200 ? provenCoin(c, a.body) : null;
    if (!proven) return { problem: a && a.status !== 200 ? errorOf(a) : COIN_TEXT };
    out.push(proven);
  }
  return { coins: out };
}

function secretOf(words) {
  return (coin) => {
    const key = keyAt(words, `${ACCOUNT_PATH}/${coin.chain}/${coin.index}`);
    const secret = Uint8Array.from(key.privateKey);
    key.wipePrivateData();
    return secret;
  };
}

export function payView(ctx, fill = {}) {
  const pending = readPending(session);
  if (pending) return pendingView(ctx, pending);
  const note = h('p', { id: 'pay-note' });
  if (fill.problem) say(note, fill.problem);
  const check = async () => {
    const to = document.getElementById('pay-to').value.trim();
    const rvn = document.getElementById('pay-rvn').value.trim();
    const label = cutLabel(document.getElementById('pay-what').value);
    const problem = payProblem(to, rvn);
    if (problem) return say(note, problem);
    say(note, SCAN_TEXT, 'muted');
    const plan = await planPayment(ctx, to, rvnToSats(rvn));
    if (plan.problem) return say(note, plan.problem);
    confirmView(ctx, { ...plan, to, label });
  };
  ctx.show(
    'pay',
    h(
      'section',
      {},
      h('h2', { text: 'RVN 보내기' }),
      ...field('pay-to', '받는 주소', { type: 'text', value: fill.to }),
      ...field('pay-rvn', '보낼 RVN', { type: 'text', inputmode: 'decimal', value: fill.rvn }),
      ...field('pay-what', `메모 (${LABEL_CHARS}자까지)`, { type: 'text', maxlength: String(LABEL_CHARS), value: fill.label }),
      note,
      button('확인하기', check, { id: 'pay-check' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
}

async function planPayment(ctx, to, sats) {
  const account = ctx.account();
  const found = await walletCoins(account);
  if (found.problem) return found;
  const toScript = scriptOf(to);
  const changeScript = scriptOf(accountAddress(account, 1, found.change));
  const chosen = chooseCoins(found.coins, sats, toScript, changeScript);
  if (chosen.problem) return chosen;
  const proven = await provenCoins(chosen.coins);
  if (proven.problem) return proven;
  // The fee again from the checked amounts, which are the ones signed.
  const exact = chooseCoins(proven.coins, sats, toScript, changeScript);
  if (exact.problem) return exact;
  if (exact.coins.length !== proven.coins.length) return { problem: COIN_TEXT };
  return { coins: exact.coins, fee: exact.fee, change: exact.change, sats, toScript, changeScript };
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
    if (readPending(session)) return payView(ctx);
    const signed = signPayment(plan, secretOf(words));
    const pending = { ...signed, to: plan.to, sats: plan.sats.toString(), fee: plan.fee.toString(), label: plan.label };
    try {
      keepPending(session, pending);
    } catch {
      busy = false;
      return say(note, STORAGE_TEXT);
    }
    await sendPending(ctx, pending, note);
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

// The node's word on a transaction: "unknown", "mempool", "confirmed", or
// null when it could not be asked.
async function txState(txid) {
  const a = await read('/api/chain/transaction?txid=' + txid);
  const state = a && a.status === 200 && a.body && a.body.txid === txid ? a.body.state : null;
  return ['unknown', 'mempool', 'confirmed'].includes(state) ? state : null;
}

// Sends the kept bytes once and settles them by the answer, or else by
// their txid.
async function sendPending(ctx, pending, note) {
  say(note, '보내는 중입니다…', 'muted');
  const a = ctx.failed() ? null : await call('/api/chain/send', { body: { hex: pending.hex } });
  if (ctx.failed()) return;
  const paidNow = a && a.status === 200 && a.body && a.body.txid === pending.txid;
  const outcome = sendOutcome(a, pending.txid, paidNow ? null : await txState(pending.txid));
  if (outcome === 'paid') {
    dropPending(session);
    return doneView(ctx, pending, paidNow ? null : errorOf(a));
  }
  if (outcome === 'refused') {
    dropPending(session);
    payView(ctx, { to: pending.to, rvn: satsText(BigInt(pending.sats)), label: pending.label });
    return say(document.getElementById('pay-note'), errorOf(a));
  }
  const kept = { ...pending, why: errorOf(a) };
  try {
    keepPending(session, kept);
  } catch {
    // the earlier copy of the same bytes stays
  }
  pendingView(ctx, kept);
}

function pendingView(ctx, pending) {
  const note = h('p', { id: 'pay-note' });
  if (pending.why) say(note, pending.why);
  const rows = [
    ['받는 주소', pending.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-confirm-rvn'],
    ['수수료', `${satsText(BigInt(pending.fee))} RVN`, 'pay-confirm-fee'],
    ['거래 ID', pending.txid, 'pay-txid'],
  ];
  if (pending.label) rows.push(['메모', pending.label, 'pay-confirm-what']);
  let busy = false;
  ctx.show(
    'pay-pending',
    h(
      'section',
      {},
      h('h2', { text: '결과를 모르는 거래' }),
      h('p', { text: PENDING_TEXT }),
      facts(rows),
      note,
      button('같은 거래 다시 보내기', async () => {
        if (busy) return;
        busy = true;
        await sendPending(ctx, pending, note);
        busy = false;
      }, { id: 'pay-resend' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
}

function doneView(ctx, pending, text) {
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
