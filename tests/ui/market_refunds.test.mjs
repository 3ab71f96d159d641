import { test } from 'node:test';
import assert from 'node:assert/strict';
import { refundable, readRefund, finishedChoices, ORDER_STATES } from '../../ui/src/orders.js';

test('only an order that money came in for offers a refund', () => {
  const expected = { waiting: false, short: true, expired: true, paid: true, making: true, ready: true, done: true, refunded: false };
  assert.deepEqual(Object.keys(expected).sort(), Object.keys(ORDER_STATES).sort(), 'every till state is decided');
  for (const [state, ok] of Object.entries(expected)) assert.equal(refundable(state), ok, state);
  for (const odd of ['', 'toString', 'constructor', undefined]) assert.equal(refundable(odd), false, String(odd));
});

test('the refund form is read into the core arguments, or refused with its reason', () => {
  assert.deepEqual(readRefund(' RPayer ', '1,234.5', ' 음료가 식었음 '),
    { ok: true, toAddress: 'RPayer', amount: 1234.5, reason: '음료가 식었음', readAs: '1,234.5을(를) 1234.5(으)로 읽었습니다.' });
  assert.deepEqual(readRefund('R1', '0.5', '까닭'), { ok: true, toAddress: 'R1', amount: 0.5, reason: '까닭', readAs: null });
  const refused = [
    ['', '1', '까닭', /주소/],
    ['R1', '0', '까닭', /금액/],
    ['R1', '-1', '까닭', /금액/],
    ['R1', '0.123456789', '까닭', /금액/],
    ['R1', '한 개', '까닭', /금액/],
    ['R1', '0,5', '까닭', /쉼표/],
    ['R1', '1', '  ', /까닭/],
  ];
  for (const [to, amount, reason, why] of refused) {
    const r = readRefund(to, amount, reason);
    assert.equal(r.ok, false, `${to}|${amount}|${reason}`);
    assert.match(r.error, why);
  }
});

test('finished orders are offered for refund by ticket and items, and only they', () => {
  const rows = [
    { address: 'Ra', state: 'done', ticket: 12, items: '라떼 ×2' },
    { address: 'Rb', state: 'ready', ticket: 13, items: '' },
    { address: 'RcLongAddress0001', state: 'done', ticket: 0, items: '' },
  ];
  assert.deepEqual(finishedChoices(rows), [
    { address: 'Ra', label: '12번 · 라떼 ×2' },
    { address: 'RcLongAddress0001', label: 'RcLongAddr…' },
  ]);
  assert.deepEqual(finishedChoices([]), []);
});
