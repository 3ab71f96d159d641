import { test } from 'node:test';
import assert from 'node:assert/strict';
import { moneyFacts } from '../../ui/src/health.js';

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
