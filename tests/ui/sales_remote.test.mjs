import { test } from 'node:test';
import assert from 'node:assert/strict';
import { orderFromForm, webOrders, webBatchLines, completionLine, WEB_ORDER_FIELDS } from '../../ui/src/sales_remote.js';

const form = { id: ' o-1 ', asset: 'ART', qty: '2', to: 'RTo', order_addr: 'RPay', paid_rvn: '1.5', payment_txid: 'ab', payment_vout: '0' };

test('an order record is built from the form with its numbers, or refused', () => {
  assert.deepEqual(orderFromForm(form).order,
    { id: 'o-1', asset: 'ART', qty: 2, to: 'RTo', order_addr: 'RPay', paid_rvn: 1.5, payment_txid: 'ab', payment_vout: 0 });
  const proof = '결제 증빙(결제 주소, 받은 RVN, 거래 번호, 출력 번호)을 모두 적어 주세요.';
  const refused = [
    [{ ...form, id: '' }, '주문 번호, 자산, 받을 주소를 모두 적어 주세요.'],
    [{ ...form, qty: '0' }, '수량을 0보다 크게 적어 주세요.'],
    [{ ...form, paid_rvn: '' }, proof],
    [{ ...form, payment_vout: '1.5' }, proof],
    [{ ...form, payment_vout: '-1' }, proof],
    [{ ...form, payment_txid: ' ' }, proof],
  ];
  for (const [f, want] of refused) assert.equal(orderFromForm(f).error, want);
});

test('the web orders are read row by row, blank rows passed over, a faulty row named', () => {
  const row = { id: 'w1', asset: 'CANDLE', qty: '2', to: 'RTo', order_addr: 'RPay', paid_rvn: '3.5', payment_txid: 'ab', payment_vout: '0' };
  const blank = Object.fromEntries(Object.keys(row).map((k) => [k, ' ']));
  assert.deepEqual(webOrders([blank, row]), {
    items: [{ id: 'w1', asset: 'CANDLE', qty: 2, to: 'RTo', order_addr: 'RPay', paid_rvn: 3.5, payment_txid: 'ab', payment_vout: 0 }],
  });
  assert.equal(webOrders([row, { ...row, qty: '0' }]).error, '2번째 줄: 수량을 0보다 크게 적어 주세요.');
  assert.match(webOrders([row, { ...row, payment_txid: '' }]).error, /^2번째 줄: 결제 증빙/);
  assert.equal(webOrders([blank]).error, '보낼 웹 주문이 없습니다. 한 줄 이상 적어 주세요.');
  assert.deepEqual(WEB_ORDER_FIELDS.map(([k]) => k), ['id', 'asset', 'qty', 'to', 'order_addr', 'paid_rvn', 'payment_txid', 'payment_vout']);
});

test('a batch reads order by order, a capped one with the day so far', () => {
  assert.deepEqual(webBatchLines({ sent: [], skipped: [], armed: false }).map((l) => l.ok), [false]);
  assert.deepEqual(webBatchLines({ sent: [], skipped: [], armed: true }), [{ ok: true, text: '보낼 웹 주문이 없습니다.' }]);
  assert.deepEqual(webBatchLines({
    armed: true,
    sent: [{ id: 'a', asset: 'ART', qty: 1, to: 'RTo', txid: 'tx' }],
    skipped: [{ id: 'b', why: '보낼 정보가 모자랍니다' }, { id: 'c', asset: 'ART', why: '오늘 한도를 넘었습니다', sent_today: 9, cap: 10 }],
  }), [
    { ok: true, text: 'a · 1 × ART → RTo · 보냄 (tx)' },
    { ok: false, text: 'b · 보낼 정보가 모자랍니다' },
    { ok: false, text: 'c · ART · 오늘 한도를 넘었습니다 (오늘 9 / 한도 10)' },
  ]);
});

test('the completion pass says what was reported and what is left', () => {
  assert.equal(completionLine({ pending: 0, completed: 0 }), '보고할 주문이 없습니다.');
  assert.equal(completionLine({ pending: 2, completed: 1 }), '완료 보고 1건 · 아직 보고하지 못한 주문 2건');
});
