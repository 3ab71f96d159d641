import { test } from 'node:test';
import assert from 'node:assert/strict';
import { reviewLines, FEE_UNKNOWN } from '../../ui/src/phone_tx.js';

test('a phone transaction review reads each output exactly and says when the fee is unknown', () => {
  const v = reviewLines({
    hex: '01',
    txid: 'ab'.repeat(32),
    outputs: [
      { index: 0, addresses: ['RA'], rvn: '1.40000000', assetKnown: true, asset: null },
      { index: 1, addresses: ['RB'], rvn: '0.00000000', assetKnown: true, asset: { name: 'ART', quantity: '2.50000000' } },
      { index: 2, addresses: [], rvn: '0.00000000', assetKnown: false, asset: null },
    ],
    fee: '0.10000000',
  });
  assert.equal(v.txid, `거래 번호: ${'ab'.repeat(32)}`);
  assert.deepEqual(v.outputs, [
    '0번 출력 · RA · 1.40000000 RVN',
    '1번 출력 · RB · 0.00000000 RVN · ART 2.50000000개',
    '2번 출력 · 주소 없음 · 0.00000000 RVN · 읽을 수 없는 출력 (데이터나 다른 형식)',
  ]);
  assert.equal(v.fee, '수수료: 0.10000000 RVN');
  assert.equal(reviewLines({ txid: 'x', outputs: [], fee: null }).fee, FEE_UNKNOWN);
});
