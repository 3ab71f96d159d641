import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fanGroupLine, announceChoices, announceLines, announceArgs } from '../../ui/src/fan_club.js';

test('each asset says whether it was issued here and where its fans meet', () => {
  assert.equal(fanGroupLine({ asset: 'ART', i_issued: true, room_count: 2, need_room: false }), 'ART · 내가 낸 자산 · 팬 방 2곳');
  assert.equal(fanGroupLine({ asset: 'ZED', i_issued: false, room_count: 0, need_room: true }),
    'ZED · 팬 방 없음 — 「이야기 → 방 만들기」에서 이 자산을 걸어 주세요');
});

test('only assets with rooms can be chosen for an announcement', () => {
  assert.deepEqual(announceChoices({ groups: [{ asset: 'A', room_count: 1 }, { asset: 'B', room_count: 0 }, null] }), ['A']);
  assert.deepEqual(announceChoices({ ok: false, groups: 'x' }), []);
});

test('the answer reads room by room, a refused name by the name as typed', () => {
  const lines = announceLines({
    sent: [{ asset: 'ART', room: 'r1', room_name: '팬 방', event: 'e' }],
    failed: [
      { asset: 'bad-name', room: null, why: '자산 이름에 쓸 수 없는 글자가 있습니다' },
      { asset: 'NONE', room: null, room_name: null, why: '방이 없습니다' },
      { asset: 'ART', room: 'r2', room_name: '', why: '거절' },
    ],
  });
  assert.deepEqual(lines, [
    { ok: true, text: '팬 방 (ART) 보냄' },
    { ok: false, text: 'bad-name: 자산 이름에 쓸 수 없는 글자가 있습니다' },
    { ok: false, text: 'NONE: 방이 없습니다' },
    { ok: false, text: ' (ART): 거절' },
  ]);
});

test('a blank link is sent as none', () => {
  assert.deepEqual(announceArgs(new Set(['A']), ' 공지 ', '  '), { assets: ['A'], text: ' 공지 ', link: null });
  assert.deepEqual(announceArgs(['A'], 't', ' https://x.y '), { assets: ['A'], text: 't', link: 'https://x.y' });
});
