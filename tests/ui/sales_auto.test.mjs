import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exposureLines, balanceLine, addressesOf } from '../../ui/src/sales_auto.js';

test('automatic delivery says whether it is on and what is at stake', () => {
  assert.deepEqual(exposureLines({ rvn: 12.5, krw: 34567, armed: true }),
    ['자동 배송이 켜져 있습니다.', '사람 없이 나갈 수 있는 금액: 12.5 RVN (약 34,567)']);
  assert.deepEqual(exposureLines({ rvn: 0, krw: null, armed: false }),
    ['자동 배송이 꺼져 있습니다.', '사람 없이 나갈 수 있는 금액: 0 RVN']);
});

test('the sales account balance reads every satoshi, far past what a float holds', () => {
  const cases = [
    [{ confirmedSats: '0', checked: 1 }, '확인된 잔액 0 RVN · 주소 1개'],
    [{ confirmedSats: '150000000', checked: 2 }, '확인된 잔액 1.5 RVN · 주소 2개'],
    [{ confirmedSats: '2100000000000000001', checked: 100 }, '확인된 잔액 21,000,000,000.00000001 RVN · 주소 100개'],
    [{ confirmedSats: '-5', checked: 1 }, '잔액을 읽지 못했습니다.'],
    [null, '잔액을 읽지 못했습니다.'],
  ];
  for (const [r, want] of cases) assert.equal(balanceLine(r), want);
});

test('addresses are taken from lines, spaces and commas, each once', () => {
  assert.deepEqual(addressesOf(' RA1\nRB2, RA1  RC3,,'), ['RA1', 'RB2', 'RC3']);
  assert.deepEqual(addressesOf(''), []);
});
