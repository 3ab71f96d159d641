import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  refundable, readRefund, finishedChoices, ORDER_STATES, refundRest, refundAmountText, refundFiguresLine, refundFeeView, refundPassNote,
} from '../../ui/src/orders.js';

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

test('a refund starts at what is left of the sale, and the figures say so', () => {
  const row = { address: 'Ra', paidRvn: 10 };
  const cases = [
    // figures, rest, amount text, line
    [null, null, '10', ''],
    [{ paid: 10, refunded: 0, made: 0, unsettled: false }, 10, '10', '받은 것 10 RVN'],
    [{ paid: 10, refunded: 4, made: 1, unsettled: false }, 6, '6', '받은 것 10 RVN · 이미 환불한 것 4 RVN · 남은 것 6 RVN'],
    [{ paid: 0.3, refunded: 0.1, made: 1, unsettled: false }, 0.2, '0.2', '받은 것 0.3 RVN · 이미 환불한 것 0.1 RVN · 남은 것 0.2 RVN'],
    [{ paid: 10, refunded: 10, made: 2, unsettled: false }, 0, '', '받은 것 10 RVN · 이미 환불한 것 10 RVN · 모두 환불했습니다'],
    [{ paid: null, refunded: 2, made: 1, unsettled: false }, null, '10', '이미 환불한 것 2 RVN'],
  ];
  for (const [figures, rest, text, line] of cases) {
    const name = JSON.stringify(figures);
    assert.equal(refundRest(figures), rest, name);
    assert.equal(refundAmountText(row, figures), text, name);
    assert.equal(refundFiguresLine(figures), line, name);
  }
  assert.match(refundFiguresLine({ paid: 10, refunded: 0, made: 0, unsettled: true }), /앞선 환불의 결과를 아직 모릅니다/);
});

test('the rest of a sale voids its passes; less asks', () => {
  assert.deepEqual(refundPassNote(1, 6, '6'), { whole: true, ask: false, text: '전액 환불이라 이 주문이 준 이용권 1장도 쓸 수 없게 됩니다.' });
  assert.equal(refundPassNote(1, 6, '5').ask, true);
  assert.equal(refundPassNote(1, null, '5').ask, true);
  assert.equal(refundPassNote(0, 6, '6').text, '');
  assert.deepEqual(refundPassNote(1, 0, ''), { whole: false, ask: false, text: '' }, 'all given back: nothing to ask');
});

test('before the question: the wallet pays the fee on top, or the fee comes out of the amount, or neither', () => {
  assert.deepEqual(refundFeeView({ fee: 0.0226, amount: 5, total: 5.0226, short: false }, 5), { ok: true, fee: 0.0226 });
  const offered = refundFeeView({ fee: null, short: true, amount: 10, held: 10, from_amount: { fee: 0.0192, receives: 9.9808 } }, 10);
  assert.equal(offered.ok, false);
  assert.deepEqual(offered.offer, { fee: 0.0192, receives: 9.9808 });
  assert.equal(offered.text, '지갑에서 쓸 수 있는 돈이 10 RVN이라 10 RVN에 수수료를 더해 보낼 수 없습니다. '
    + '수수료 약 0.0192 RVN을 환불 금액에서 빼고 보내면 손님은 9.9808 RVN을 받습니다.');
  const none = refundFeeView({ fee: null, short: true, amount: 12, held: 10 }, 12);
  assert.equal(none.ok, false);
  assert.match(none.stop, /^지갑에서 쓸 수 있는 돈이 10 RVN이라 12 RVN을 돌려보낼 수 없습니다/);
});
