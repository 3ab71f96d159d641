import { test } from 'node:test';
import assert from 'node:assert/strict';
import { exposureLines } from '../../ui/src/sales_auto.js';

test('automatic delivery says whether it is on and what is at stake', () => {
  assert.deepEqual(exposureLines({ rvn: 12.5, krw: 34567, armed: true }),
    ['자동 배송이 켜져 있습니다.', '사람 없이 나갈 수 있는 금액: 12.5 RVN (약 34,567)']);
  assert.deepEqual(exposureLines({ rvn: 0, krw: null, armed: false }),
    ['자동 배송이 꺼져 있습니다.', '사람 없이 나갈 수 있는 금액: 0 RVN']);
});
