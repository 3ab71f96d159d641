import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moneyFacts, serviceFacts } from '../../ui/src/health.js';

test('the money health reads as one line per part', () => {
  const m = {
    node: { ok: true, blocks: 5, behind: 0, why: '정상입니다.' },
    wallet: { state: 'locked', rvn: 12.5, why: '잠겨 있습니다.' },
    our_share: { owed: 0, sent_total: 0, count: 0, last_at: null, why: '' },
    songs: [{ name: 'QUORN/SONG/ABC', left: 1 }, { name: 'QUORN/SONG/Z', left: 3 }],
  };
  assert.deepEqual(moneyFacts(m), [
    ['노드', '정상입니다.'],
    ['지갑', '12.5 RVN · 잠겨 있습니다.'],
    ['남은 노래', 'ABC 1, Z 3'],
  ]);
  assert.deepEqual(moneyFacts(null), []);
});

test('the shop health reads as its state and what to do', () => {
  assert.deepEqual(serviceFacts({ state: 'local_only', why: '매장 안에서만 주문할 수 있습니다.', fix: '밖에서도 받으려면 바깥 주소를 켜세요.' }), [
    ['지금', '매장 안에서만 주문할 수 있습니다.'],
    ['할 일', '밖에서도 받으려면 바깥 주소를 켜세요.'],
  ]);
  assert.deepEqual(serviceFacts({ state: 'ok', why: '주문 받을 수 있습니다.', fix: '' }), [['지금', '주문 받을 수 있습니다.']]);
  assert.deepEqual(serviceFacts(undefined), []);
});
