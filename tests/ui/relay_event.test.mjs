import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readEvent } from '../../ui/src/relay_event.js';

const event = {
  id: 'a'.repeat(64), pubkey: `1234abcd${'0'.repeat(52)}ef56`, created_at: 1767000000, kind: 1,
  tags: [['t', 'ravencoin']], content: 'RVN 오늘의 시세', sig: 'b'.repeat(128),
};

test('a signed event shows its fields in the owner\'s words', () => {
  const r = readEvent(JSON.stringify(event));
  assert.equal(r.problem, undefined);
  const f = Object.fromEntries(r.fields);
  assert.equal(f['종류'], '글 (1)');
  assert.equal(f['쓴 사람'], '1234abcd…ef56');
  assert.equal(f['내용'], 'RVN 오늘의 시세');
  assert.equal(f['태그'], 't:ravencoin');
  assert.match(Object.fromEntries(readEvent(JSON.stringify({ ...event, kind: 7 })).fields)['종류'], /받지 않는 종류/);
});

test('what is wrong with a pasted event is named at once', () => {
  assert.deepEqual(readEvent('  '), { problem: '' });
  assert.match(readEvent('{"id":').problem, /^이벤트를 읽지 못했습니다/);
  assert.match(readEvent('[1]').problem, /한 덩어리/);
  const unsigned = { ...event };
  delete unsigned.sig;
  assert.equal(readEvent(JSON.stringify({ ...unsigned, kind: 1.5, tags: [[1]] })).problem,
    '서명한 이벤트가 아닙니다. 빠졌거나 틀린 것: sig (128자리 16진수 서명), kind (종류 번호), tags (태그 목록)');
  assert.match(readEvent(JSON.stringify({ ...event, id: 'A'.repeat(64) })).problem, /^서명한 이벤트가 아닙니다. 빠졌거나 틀린 것: id/);
});
