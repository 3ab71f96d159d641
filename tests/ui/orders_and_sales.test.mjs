import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nextStates, orderRows, orderLines, itemsLine, stateLabel, salesView, refundable, refundAmountText, finishedChoices, refundedNote, tillMoves, bookedOf, payerLine, rateRefusedLines } from '../../ui/src/orders.js';
import { ymd, ymdText, parseYmd, periods, tzOffsetMin } from '../../ui/src/calendar.js';
import { money } from '../../ui/src/format.js';

// The moves the till accepts: "making", "ready", "paid" and "done".
const TILL_ACCEPTS = new Set(['making', 'ready', 'paid', 'done']);

test('every move offered is one the till accepts, and an order only moves forward', () => {
  const order = ['waiting', 'paid', 'making', 'ready', 'done'];
  for (const s of ['waiting', 'short', 'expired', 'paid', 'making', 'ready', 'done', 'refunded']) {
    for (const n of nextStates(s)) {
      assert.ok(TILL_ACCEPTS.has(n), `${s} -> ${n}`);
      const rank = (x) => order.indexOf(x === 'short' || x === 'expired' ? 'waiting' : x);
      assert.ok(rank(n) > rank(s), `${s} -> ${n} goes back`);
    }
  }
  assert.deepEqual(nextStates('done'), []);
  assert.deepEqual(nextStates('something new'), []);
  assert.equal(stateLabel('something new'), 'something new');
});

test('the live list joins the till with the saved orders; open first, newest first', () => {
  const states = {
    orders: [
      { address: 'Ra', state: 'done', at: 300, ticket: 1 },
      { address: 'Rb', state: 'making', at: 100, ticket: 2 },
      { address: 'Rc', state: 'waiting', at: 200, ticket: 0 },
      { state: 'paid' },
    ],
  };
  const saved = { orders: [{ address: 'Rb', items: [{ name: '라떼', qty: 2 }, { name: '쿠키', qty: 1 }], table: '3' }, null] };
  const rows = orderRows(states, saved);
  assert.deepEqual(rows.map((r) => r.address), ['Rc', 'Rb', 'Ra']);
  assert.equal(rows[1].items, '라떼 ×2, 쿠키');
  assert.equal(rows[1].table, '3');
  assert.equal(rows[0].items, '');
  assert.deepEqual(orderRows(null, null), []);
});

test('the lines of each order come from its quote, then from its booked sale', () => {
  const pending = { count: 2, orders: [
    { address: 'Ra', items: [{ name: '라떼', price: 5000, qty: 2 }], table: '3', krw: 10000 },
    { address: 'Rb', items: [{ name: '쿠키', price: 2000, qty: 1 }], table: null },
    'damaged',
  ] };
  const booked = { rows: [
    { kind: 'sale', address: 'Rb', items: [{ name: '쿠키', price: 2000, qty: 3 }], table: '7' },
    { kind: 'refund', address: 'Ra', items: [] },
    { kind: 'unreadable' },
  ] };
  const states = { orders: [{ address: 'Ra', state: 'waiting', at: 2, ticket: 0 }, { address: 'Rb', state: 'paid', at: 1, ticket: 4 }, { address: 'Rc', state: 'paid', at: 0, ticket: 5 }] };
  const rows = orderRows(states, orderLines(pending, booked));
  assert.deepEqual(rows.map((r) => [r.address, r.items, r.table]), [['Ra', '라떼 ×2', '3'], ['Rb', '쿠키 ×3', '7'], ['Rc', '', '']]);
  assert.deepEqual(orderLines(null, undefined), { orders: [] });
});

test('the board shows the order\'s own time, not its last move\'s, and what went back of it', () => {
  const pending = { orders: [{ address: 'Rw', items: [], quoted_at: 50 }] };
  const booked = { rows: [
    { kind: 'sale', address: 'Rq', items: [], rvn: 10, at: 120, quoted_at: 100 },
    { kind: 'sale', address: 'Rs', items: [], rvn: 10, at: 130, quoted_at: null },
  ] };
  const states = { orders: [
    { address: 'Rq', state: 'refunded', at: 900, ticket: 1 },
    { address: 'Rs', state: 'paid', at: 800, ticket: 2 },
    { address: 'Rw', state: 'waiting', at: 700, ticket: 0 },
    { address: 'Rx', state: 'paid', at: 600, ticket: 3 },
  ] };
  const at = Object.fromEntries(orderRows(states, orderLines(pending, booked)).map((r) => [r.address, r.shownAt]));
  // The quote's time, else the sale's booking, else the till's.
  assert.deepEqual(at, { Rq: 100, Rs: 130, Rw: 50, Rx: 600 });
  assert.equal(refundedNote('paid', 4), '일부 환불 4 RVN');
  assert.equal(refundedNote('done', 0.5), '일부 환불 0.5 RVN');
  for (const [state, back] of [['refunded', 10], ['paid', 0], ['paid', undefined]]) assert.equal(refundedNote(state, back), '');
});

test('a refunded order moves no further, offers no second refund and sorts with the finished', () => {
  assert.deepEqual(nextStates('refunded'), []);
  assert.equal(stateLabel('refunded'), '환불함');
  assert.equal(refundable('refunded'), false);
  assert.equal(refundable('done'), true);
  const rows = orderRows({ orders: [{ address: 'Ra', state: 'refunded', at: 300, ticket: 1 }, { address: 'Rb', state: 'paid', at: 100, ticket: 2 }] }, null);
  assert.deepEqual(rows.map((r) => r.address), ['Rb', 'Ra']);
  assert.deepEqual(finishedChoices(rows), []);
});

test('the refund form starts with what the booked sale paid, never with a quote', () => {
  const pending = { orders: [{ address: 'Ra', items: [], rvn: 4 }, { address: 'Rb', items: [], rvn: 9 }] };
  const booked = { rows: [{ kind: 'sale', address: 'Rb', items: [], rvn: 1.25 }, { kind: 'sale', address: 'Rc', items: [], rvn: 0.1 + 0.2 }] };
  const states = { orders: ['Ra', 'Rb', 'Rc', 'Rd'].map((address, i) => ({ address, state: 'paid', at: i, ticket: i })) };
  const rows = orderRows(states, orderLines(pending, booked));
  assert.deepEqual(rows.map((r) => [r.address, refundAmountText(r)]), [['Rd', ''], ['Rc', '0.3'], ['Rb', '1.25'], ['Ra', '']]);
  assert.equal(refundAmountText(null), '');
});

test('item lines skip what has no name', () => {
  assert.equal(itemsLine([{ name: 'a', qty: 3 }, { qty: 2 }, { name: '' }, 'x', { name: 'b', qty: 1.5 }]), 'a ×3, b');
  assert.equal(itemsLine('nope'), '');
});

test('ledger days are the computer calendar days', () => {
  assert.equal(ymd(new Date(2026, 0, 5, 23, 59)), 20260105);
  assert.equal(ymdText(20261217), '2026-12-17');
  const cases = [
    ['2026-12-17', 20261217],
    ['2024-02-29', 20240229],
    ['2026-02-29', null],
    ['2026-13-01', null],
    ['17/12/2026', null],
    ['', null],
  ];
  for (const [text, want] of cases) assert.equal(parseYmd(text), want, text);
  assert.equal(tzOffsetMin(new Date()), -new Date().getTimezoneOffset());
});

test('the offered periods end today and cross month and year starts', () => {
  const p = Object.fromEntries(periods(new Date(2026, 0, 3, 10)).map((x) => [x.id, [x.from, x.to]]));
  assert.deepEqual(p, { today: [20260103, 20260103], week: [20251228, 20260103], month: [20260101, 20260103] });
});

test('shop money in its currency, KRW by default', () => {
  assert.equal(money(12000), '₩12,000');
  assert.equal(money(12000, 'krw'), '₩12,000');
  assert.equal(money(3.5, 'USD'), 'US$3.50');
  assert.equal(money(undefined, 'KRW'), '—');
});

test('a period of sales priced in RVN is totalled in RVN, never as zero of another money', () => {
  // Sales priced in RVN book no amount in the shop's money, only their RVN.
  const inRvn = salesView({ sales: 2, refunds: 0, total: 0, total_rvn: 5, currency: 'RVN' });
  assert.deepEqual(inRvn, { facts: [['판매', '2건'], ['환불', '0건'], ['합계', '5 RVN']], inRvn: true });
  const inWon = salesView({ sales: 1, refunds: 1, total: 7000, total_rvn: 350, currency: 'KRW' });
  assert.equal(inWon.inRvn, false);
  assert.deepEqual(inWon.facts.slice(2), [['합계', money(7000, 'KRW')], ['받은 RVN', '350 RVN']]);
  assert.equal(money(2.5, 'RVN'), '2.5 RVN');
});

test('the books are waited for after the till moves an order to paid or refunded, until they hold its row', () => {
  const till = (...rows) => ({ orders: rows.map(([address, state]) => ({ address, state, at: 1, ticket: 0 })) });
  const first = tillMoves(null, till(['Ra', 'waiting'], ['Rb', 'paid']));
  assert.deepEqual(first.moved, [], 'the first look is where the screen starts from');
  const next = tillMoves(first.seen, till(['Ra', 'paid'], ['Rb', 'refunded'], ['Rc', 'waiting'], ['Rd', 'making'], ['Re', 'short']));
  assert.deepEqual(next.moved, [{ address: 'Ra', kind: 'sale' }, { address: 'Rb', kind: 'refund' }, { address: 'Rd', kind: 'sale' }]);
  assert.deepEqual(tillMoves(next.seen, till(['Ra', 'paid'], ['Rb', 'refunded'])).moved, []);
  assert.deepEqual(tillMoves(next.seen, { orders: [null, { address: 'Rz' }, 'x'] }).moved, []);

  const waited = new Map([['Ra', 'sale'], ['Rb', 'refund'], ['Rd', 'sale']]);
  const range = { rows: [
    { kind: 'sale', address: 'Ra' },
    // Its sale was booked long ago: its refund is what is waited for.
    { kind: 'sale', address: 'Rb' },
    { kind: 'unreadable' },
  ] };
  assert.deepEqual([...bookedOf(range, waited)], ['Ra']);
  assert.deepEqual([...bookedOf({ rows: [...range.rows, { kind: 'refund', address: 'Rb' }] }, waited)].sort(), ['Ra', 'Rb']);
  assert.deepEqual([...bookedOf(undefined, waited)], []);
});

test('the refund form says where the payer was found in plain words', () => {
  const cases = [
    [{ address: 'Rpayer', source: '이 가게 서버' }, '받은 결제에서 보낸 주소를 찾았습니다.'],
    [{ address: 'Rpayer', source: '공개 조회처' }, '공개 조회처에서 받은 결제를 읽어 보낸 주소를 찾았습니다.'],
    [{ address: 'Rpayer', source: '다른 곳' }, '보낸 주소를 찾았습니다 (다른 곳).'],
    [{ address: null, source: '찾지 못함' }, '보낸 주소를 찾지 못했습니다 (찾지 못함). 손님께 받을 주소를 여쭤 적어 주세요.'],
    [{ address: '', source: '이 가게 서버' }, '보낸 주소를 찾지 못했습니다 (이 가게 서버). 손님께 받을 주소를 여쭤 적어 주세요.'],
  ];
  for (const [got, want] of cases) assert.equal(payerLine(got), want, JSON.stringify(got));
});

test('orders refused for want of a rate are said per currency with the source\'s reason', () => {
  const at = Math.floor(new Date(2026, 4, 1, 14, 5).getTime() / 1000);
  assert.deepEqual(rateRefusedLines([
    { currency: 'KRW', since: at - 60, at, orders: 3, why: '지금은 RVN 시세를 가져오지 못했습니다.' },
    { currency: 'USD', since: at, at, orders: 1, why: '' },
    { currency: '' },
    null,
  ]), [
    '시세를 읽지 못해 원화 가격 메뉴의 주문을 받지 못하고 있습니다. 손님 주문 3건이 돌아갔습니다 (마지막 14:05). 인터넷이 되는지 살펴 주세요. ' +
      '시세를 다시 읽으면 전처럼 주문을 받습니다. (까닭: 지금은 RVN 시세를 가져오지 못했습니다.)',
    '시세를 읽지 못해 USD 가격 메뉴의 주문을 받지 못하고 있습니다. 손님 주문 1건이 돌아갔습니다 (마지막 14:05). 인터넷이 되는지 살펴 주세요. ' +
      '시세를 다시 읽으면 전처럼 주문을 받습니다.',
  ]);
  assert.deepEqual(rateRefusedLines(undefined), []);
});
