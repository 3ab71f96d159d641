// The desk's view of orders: the states the till knows, which moves the
// owner may make from each, and one list that joins the till's states with
// what the saved orders say about each address.
import { readNumber, COMMA_REFUSED } from './send.js';
import { rvn, count, money } from './format.js';

export const ORDER_STATES = {
  waiting: '결제 기다림',
  short: '덜 받음',
  expired: '기한 지남',
  paid: '결제됨',
  making: '만드는 중',
  ready: '준비됨',
  done: '전달함',
  refunded: '환불함',
};

// The moves the till accepts, in the order the owner makes them. An order
// still waiting can be marked paid by hand (money taken at the counter);
// a finished one moves no further.
const MOVES = {
  waiting: ['paid'],
  short: ['paid'],
  expired: ['paid'],
  paid: ['making', 'ready', 'done'],
  making: ['ready', 'done'],
  ready: ['done'],
  done: [],
  refunded: [],
};

export const MOVE_LABELS = { paid: '결제 받음', making: '만들기 시작', ready: '준비 끝', done: '전달함' };

export function nextStates(state) {
  return MOVES[state] || [];
}

export function stateLabel(state) {
  return ORDER_STATES[state] || String(state);
}

// Items of a saved order as one line: "아메리카노 ×2, 라떼".
export function itemsLine(items) {
  if (!Array.isArray(items)) return '';
  return items
    .filter((i) => i && typeof i === 'object' && typeof i.name === 'string' && i.name !== '')
    .map((i) => (Number.isInteger(i.qty) && i.qty > 1 ? `${i.name} ×${i.qty}` : i.name))
    .join(', ');
}

// What each order holds, by its payment address, from the books that keep
// the order lines: the quotes still waiting for their payment
// (`ledger_pending`) and the sales booked (`ledger_range` rows); a booked
// sale wins, and only a booked sale says what was paid (`paidRvn`).
// Answers {orders: [{address, items, table, paidRvn}]} for `orderRows`.
export function orderLines(pending, booked) {
  const byAddress = new Map();
  const add = (o, sale) => {
    if (o && typeof o === 'object' && typeof o.address === 'string' && Array.isArray(o.items)) {
      const paidRvn = sale && typeof o.rvn === 'number' && o.rvn > 0 ? o.rvn : null;
      const orderedAt = orderTime(o, sale);
      byAddress.set(o.address, { address: o.address, items: o.items, table: typeof o.table === 'string' ? o.table : '', paidRvn, orderedAt });
    }
  };
  for (const o of (pending && Array.isArray(pending.orders) ? pending.orders : [])) add(o, false);
  for (const r of (booked && Array.isArray(booked.rows) ? booked.rows : [])) if (r && r.kind === 'sale') add(r, true);
  return { orders: [...byAddress.values()] };
}

// When the order was taken, in Unix seconds: its quote's time, else the
// time its sale was booked; 0 when neither says.
function orderTime(o, sale) {
  if (Number.isInteger(o.quoted_at) && o.quoted_at > 0) return o.quoted_at;
  return sale && Number.isInteger(o.at) && o.at > 0 ? o.at : 0;
}

// The till's rows ({address, state, at, ticket}) joined with the saved
// orders by address; open orders first, then by time, newest first.
export function orderRows(states, saved) {
  const byAddress = new Map();
  for (const o of (saved && saved.orders) || []) {
    if (o && typeof o === 'object' && typeof o.address === 'string') byAddress.set(o.address, o);
  }
  const rows = [];
  for (const s of (states && states.orders) || []) {
    if (!s || typeof s.address !== 'string') continue;
    const o = byAddress.get(s.address) || {};
    rows.push({
      address: s.address,
      state: s.state,
      at: typeof s.at === 'number' ? s.at : 0,
      ticket: typeof s.ticket === 'number' ? s.ticket : 0,
      items: itemsLine(o.items),
      table: typeof o.table === 'string' ? o.table : '',
      note: typeof o.note === 'string' ? o.note : '',
      paidRvn: typeof o.paidRvn === 'number' ? o.paidRvn : null,
      // The till's time is the last move's (a refund's, once refunded);
      // the board shows the order's own.
      shownAt: typeof o.orderedAt === 'number' && o.orderedAt > 0 ? o.orderedAt : (typeof s.at === 'number' ? s.at : 0),
    });
  }
  const finished = (r) => (r.state === 'done' || r.state === 'refunded' ? 1 : 0);
  rows.sort((a, b) => finished(a) - finished(b) || b.at - a.at || a.address.localeCompare(b.address));
  return rows;
}

// What went back of an order that stays open, under its state on the
// board (`back`, the RVN refunded of it): empty when nothing did or the
// order is refunded whole.
export function refundedNote(state, back) {
  if (state === 'refunded' || !(typeof back === 'number' && back > 0)) return '';
  return `일부 환불 ${rvn(back)}`;
}

// An order that money came in for can be refunded; one still waiting has
// nothing to give back, and one refunded was given back already.
export function refundable(state) {
  return Object.prototype.hasOwnProperty.call(ORDER_STATES, state) && state !== 'waiting' && state !== 'refunded';
}

const typed = (n) => String(Number(n.toFixed(8)));

// What is left of an order's sale to give back, from the core's figures
// ({paid, refunded, made, unsettled}; `order_refund_figures`): the RVN the
// sale paid less what went back of it, by the owner or the staff; null when
// no sale says what was paid.
export function refundRest(figures) {
  if (!figures || typeof figures.paid !== 'number' || !(figures.paid > 0)) return null;
  const back = typeof figures.refunded === 'number' && figures.refunded > 0 ? figures.refunded : 0;
  return Math.max(0, Math.round((figures.paid - back) * 1e8) / 1e8);
}

// What the refund form starts with, as the owner would type it: the rest
// of the sale once its figures are known, else the RVN the order's sale
// booked; empty when no sale says or nothing is left.
export function refundAmountText(row, figures = null) {
  const rest = refundRest(figures);
  if (rest !== null) return rest > 0 ? typed(rest) : '';
  const n = row && typeof row.paidRvn === 'number' && row.paidRvn > 0 ? row.paidRvn : null;
  return n === null ? '' : typed(n);
}

// The sale's figures as the refund form shows them; empty before any
// refund of a sale the books do not hold.
export function refundFiguresLine(figures) {
  if (!figures || typeof figures !== 'object') return '';
  const rest = refundRest(figures);
  const back = typeof figures.refunded === 'number' ? figures.refunded : 0;
  const parts = [];
  if (rest !== null) parts.push(`받은 것 ${rvn(figures.paid)}`);
  if (back > 0) parts.push(`이미 환불한 것 ${rvn(back)}`);
  if (rest !== null && back > 0) parts.push(rest > 0 ? `남은 것 ${rvn(rest)}` : '모두 환불했습니다');
  const line = parts.join(' · ');
  return figures.unsettled === true ? `${line}${line ? ' · ' : ''}앞선 환불의 결과를 아직 모릅니다. 확인되기 전에는 보내지 않습니다.` : line;
}

// What the wallet can do for a refund, from `send_fee`'s answer before the
// owner is asked: {ok: true, fee} when the amount and its fee fit; {ok:
// false, offer: {fee, receives}, text} when only the amount with the fee
// taken out of it fits; {ok: false, stop} when neither does.
export function refundFeeView(f, amount) {
  if (!f || typeof f !== 'object' || f.short !== true) return { ok: true, fee: f && typeof f.fee === 'number' ? f.fee : null };
  const held = rvn(f.held);
  const own = f.from_amount;
  if (own && typeof own.fee === 'number' && typeof own.receives === 'number' && own.receives > 0) {
    return {
      ok: false,
      offer: { fee: own.fee, receives: own.receives },
      text: `지갑에서 쓸 수 있는 돈이 ${held}이라 ${rvn(amount)}에 수수료를 더해 보낼 수 없습니다. `
        + `수수료 약 ${rvn(own.fee)}을 환불 금액에서 빼고 보내면 손님은 ${rvn(own.receives)}을 받습니다.`,
    };
  }
  return { ok: false, stop: `지갑에서 쓸 수 있는 돈이 ${held}이라 ${rvn(amount)}을 돌려보낼 수 없습니다. 환불은 새로 보내는 것이라 지갑에 잔액이 있어야 합니다.` };
}

// What a refund does to the passes its order issued (`passes`, the ones
// still good): giving back the rest of the sale (`rest`, all of it before
// any refund) voids them (`whole`); a part asks (`ask`). {whole, ask,
// text}; no text when the order issued none or nothing is left to give.
export function refundPassNote(passes, rest, amountText) {
  if (!(passes > 0) || rest === 0) return { whole: false, ask: false, text: '' };
  const n = readNumber(amountText, 8);
  const whole = typeof rest === 'number' && rest > 0 && n.ok && n.value >= rest;
  if (whole) return { whole, ask: false, text: `전액 환불이라 이 주문이 준 이용권 ${count(passes)}장도 쓸 수 없게 됩니다.` };
  return { whole, ask: true, text: `일부 환불입니다. 이 주문이 준 이용권 ${count(passes)}장도 쓸 수 없게 할까요?` };
}

// The refund form as typed: {ok, toAddress, amount, reason} with the
// core's argument names, or {ok: false, error}.
export function readRefund(toText, amountText, reasonText) {
  const toAddress = String(toText ?? '').trim();
  if (!toAddress) return { ok: false, error: '돌려보낼 주소를 적어 주세요. 「보낸 주소 찾기」로 찾을 수 있습니다.' };
  const n = readNumber(amountText, 8);
  if (!n.ok && n.comma) return { ok: false, error: COMMA_REFUSED };
  if (!n.ok || !(n.value > 0)) return { ok: false, error: '환불 금액은 0보다 큰 RVN으로, 소수점 아래 8자리까지 적어 주세요.' };
  const reason = String(reasonText ?? '').trim();
  if (!reason) return { ok: false, error: '환불하는 까닭을 적어 주세요. 장부에 남습니다.' };
  return { ok: true, toAddress, amount: n.value, reason, readAs: n.readAs };
}

// A finished order shows no buttons on its row; its refund is picked from
// a list instead: [{address, label}], newest first as the rows are.
export function finishedChoices(rows) {
  return rows
    .filter((r) => r && r.state === 'done' && typeof r.address === 'string')
    .map((r) => ({ address: r.address, label: `${r.ticket ? `${r.ticket}번` : `${r.address.slice(0, 10)}…`}${r.items ? ` · ${r.items}` : ''}` }));
}

// The period's figures of `ledger_range`. A sale priced in RVN books its
// amount only in RVN (`rvn`, the shop currency's `amount` left empty), so a
// period in RVN is totalled from the RVN sums, and the per-item and per-day
// sums of a currency the rows do not hold are not shown (`inRvn`).
export function salesView(r) {
  const inRvn = r && r.currency === 'RVN';
  const facts = [['판매', `${count(r.sales)}건`], ['환불', `${count(r.refunds)}건`]];
  if (inRvn) facts.push(['합계', rvn(r.total_rvn)]);
  else facts.push(['합계', money(r.total, r.currency)], ['받은 RVN', rvn(r.total_rvn)]);
  return { facts, inRvn };
}

// How often the screens that follow the till look at it.
export const ORDERS_POLL_MS = 1000;

// The row of the books each state of the till leads to: a paid order's
// sale, a refunded one's refund.
const BOOKED_AS = { paid: 'sale', making: 'sale', ready: 'sale', done: 'sale', refunded: 'refund' };

// The orders the till moved since its last look (`seen`: address → state;
// null before the first) into a state the books follow, with the kind of
// row that shows it there. Answers {seen, moved: [{address, kind}]}.
export function tillMoves(seen, states) {
  const now = new Map();
  for (const s of (states && Array.isArray(states.orders) ? states.orders : [])) {
    if (s && typeof s.address === 'string' && typeof s.state === 'string') now.set(s.address, s.state);
  }
  const moved = [];
  if (seen) {
    for (const [address, state] of now) {
      if (seen.get(address) !== state && BOOKED_AS[state]) moved.push({ address, kind: BOOKED_AS[state] });
    }
  }
  return { seen: now, moved };
}

// Of the orders waited for (address → kind), those the books' answer
// (`ledger_range`) holds a row of that kind for.
export function bookedOf(range, waited) {
  const found = new Set();
  for (const r of (range && Array.isArray(range.rows) ? range.rows : [])) {
    if (r && typeof r.address === 'string' && waited.get(r.address) === r.kind) found.add(r.address);
  }
  return found;
}

// What the refund form says of the payer's lookup (`refund_payer`): where
// the payer's address came from, in the owner's words.
export function payerLine(got) {
  const source = got && typeof got.source === 'string' ? got.source : '';
  if (!(got && typeof got.address === 'string' && got.address)) return `보낸 주소를 찾지 못했습니다 (${source}). 손님께 받을 주소를 여쭤 적어 주세요.`;
  if (source === '이 가게 서버') return '받은 결제에서 보낸 주소를 찾았습니다.';
  if (source === '공개 조회처') return '공개 조회처에서 받은 결제를 읽어 보낸 주소를 찾았습니다.';
  return `보낸 주소를 찾았습니다 (${source}).`;
}

// The orders the phones could not place for want of a rate, as
// `order_states` lists them in `rate_refused`: one line for each currency,
// in the owner's words, with the price source's own reason.
export function rateRefusedLines(refused) {
  if (!Array.isArray(refused)) return [];
  return refused.filter((r) => r && typeof r.currency === 'string' && r.currency).map((r) => {
    const priced = r.currency === 'KRW' ? '원화' : r.currency;
    const clock = Number.isInteger(r.at) && r.at > 0 ? new Date(r.at * 1000).toTimeString().slice(0, 5) : '';
    const orders = Number.isInteger(r.orders) && r.orders > 0 ? r.orders : 1;
    const why = typeof r.why === 'string' && r.why.trim() ? ` (까닭: ${r.why.trim()})` : '';
    return `시세를 읽지 못해 ${priced} 가격 메뉴의 주문을 받지 못하고 있습니다. 손님 주문 ${count(orders)}건이 돌아갔습니다${clock ? ` (마지막 ${clock})` : ''}.` +
      ` 인터넷이 되는지 살펴 주세요. 시세를 다시 읽으면 전처럼 주문을 받습니다.${why}`;
  });
}
