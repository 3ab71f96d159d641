import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  shortKey, roomRows, postRows, authorsOf, inboxRows, channelRoot, postedLine, outsideLine, withOwn, repliesWithOwn, roomOfEvent, roomMadeLine,
} from '../../ui/src/talk.js';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);

test('rooms keep their names, unnamed ones get the fallback, own rooms are marked', () => {
  const rows = roomRows([
    { id: '1', name: '모임', about: '설명', asset: 'ABC', pubkey: A },
    { id: '2', name: '', pubkey: B },
    { name: 'no id' },
    null,
  ], A);
  assert.deepEqual(rows, [
    { id: '1', name: '모임', about: '설명', asset: 'ABC', mine: true },
    { id: '2', name: '이름 없는 방', about: '', asset: '', mine: false },
  ]);
  assert.deepEqual(roomRows({}), []);
});

test('posts carry their authors names and replies; unknown authors show a short key', () => {
  const events = [{ id: 'p1', pubkey: A, content: '안녕', created_at: 0 }, { content: 'no id' }];
  const replies = { p1: [{ pubkey: B, content: '반가워요', created_at: 5 }] };
  const rows = postRows(events, replies, { [A]: { name: '민지' } });
  assert.equal(rows.length, 1);
  assert.equal(rows[0].author, '민지');
  assert.equal(rows[0].time, '—');
  assert.equal(rows[0].replies[0].author, shortKey(B));
  assert.equal(shortKey(B), 'bbbbbbbb…bbbb');
  assert.deepEqual(authorsOf(events, replies), [A, B]);
});

test('inbox rows read notices inside and outside their wrapper', () => {
  const rows = inboxRows({ messages: [
    { channel: 'GOLD!', cid: 'Qm1', time: '2026-01-01 00:00:00', notice: { quorn_notice: { title: '제목', body: '본문' } } },
    { channel: 'X', cid: 'Qm2', notice: null },
    { channel: null, cid: '', notice: 42 },
  ] });
  assert.deepEqual(rows, [
    { channel: 'GOLD!', title: '제목', body: '본문', time: '2026-01-01 00:00:00' },
    { channel: 'X', title: '', body: '(내용을 읽지 못했습니다)', time: '—' },
    { channel: '—', title: '', body: '', time: '—' },
  ]);
});

test('the channel joined is the asset root: a typed "!" is left to the node', () => {
  for (const [typed, want] of [['CANDLE', 'CANDLE'], [' CANDLE! ', 'CANDLE'], ['CANDLE!!', 'CANDLE'], ['', ''], [undefined, '']]) {
    assert.equal(channelRoot(typed), want, String(typed));
  }
});

test('a post says how many relays took it and why the others did not, in words', () => {
  assert.equal(postedLine({ ok: ['wss://a', 'wss://b'], failed: [] }), '글을 올렸습니다. 릴레이 2곳이 받았습니다.');
  assert.equal(postedLine({ ok: ['wss://a'], failed: [{ relay: 'wss://c', why: 'blocked' }, { relay: 'wss://d' }, { relay: 'wss://e', why: 'blocked' }] }),
    '글을 올렸습니다. 릴레이 1곳이 받았습니다. 3곳은 받지 않았습니다 (blocked, 알 수 없음).');
  assert.equal(postedLine({ ok: ['ws://shop'], failed: [] }, 3), '글을 올렸습니다. 가게 릴레이가 받았습니다. 바깥 릴레이 3곳에 보내는 중입니다.');
});

test("the public relays' answers of a post the shop's relay took follow on its line", () => {
  const head = '글을 올렸습니다. 가게 릴레이가 받았습니다.';
  const cases = [
    [{ done: false, relays: 3, took: 1, refused: 0, why: [] }, `${head} 바깥 릴레이 3곳에 보내는 중입니다.`],
    [{ done: true, relays: 3, took: 3, refused: 0, why: [] }, `${head} 바깥 릴레이 3곳도 모두 받았습니다.`],
    [{ done: true, relays: 3, took: 1, refused: 2, why: ['blocked: 손님 글만'] }, `${head} 바깥 릴레이 3곳 중 1곳이 받았고 2곳은 받지 않았습니다 (blocked: 손님 글만).`],
    [{ done: true, relays: 3, took: 0, refused: 3, why: ['답이 없습니다', ''] }, `${head} 바깥 릴레이 3곳은 모두 받지 않았습니다 (답이 없습니다, 알 수 없음).`],
    [null, `${head} 바깥 릴레이 0곳에 보내는 중입니다.`],
  ];
  for (const [o, want] of cases) assert.equal(outsideLine(o), want, JSON.stringify(o));
});

test("the owner's own rooms and posts show until a read holds them, once each", () => {
  const mine = [{ id: 'n2', content: '새 글' }, { id: 'n1', content: '먼저 쓴 글' }];
  assert.deepEqual(withOwn([{ id: 'r1' }], mine).map((e) => e.id), ['n2', 'n1', 'r1']);
  // Read back, it stands where the read puts it.
  assert.deepEqual(withOwn([{ id: 'n1' }, { id: 'r1' }], mine).map((e) => e.id), ['n2', 'n1', 'r1']);
  assert.deepEqual(withOwn(null, [null, { id: 7 }, ...mine]).map((e) => e.id), ['n2', 'n1']);
  assert.deepEqual(repliesWithOwn({ p: [{ id: 'a' }] }, { p: [{ id: 'a' }, { id: 'b' }], q: [{ id: 'c' }] }),
    { p: [{ id: 'a' }, { id: 'b' }], q: [{ id: 'c' }] });
  assert.deepEqual(repliesWithOwn(null, {}), {});
});

test('a room made reads as a list entry of its creation event, and is said made', () => {
  const ev = { id: 'e1', pubkey: A, created_at: 5, kind: 40, tags: [], content: '{"name":"모임","about":"설명","asset":"ABC"}' };
  const room = roomOfEvent(ev);
  assert.deepEqual(room, { id: 'e1', name: '모임', about: '설명', asset: 'ABC', created_at: 5, pubkey: A, meta_at: null });
  assert.deepEqual(roomRows([room], A), [{ id: 'e1', name: '모임', about: '설명', asset: 'ABC', mine: true }]);
  assert.equal(roomMadeLine(room), '「모임」 방을 만들었습니다.');
  assert.deepEqual(roomOfEvent({ id: 'e2', content: 'not json' }),
    { id: 'e2', name: '', about: '', asset: '', created_at: null, pubkey: '', meta_at: null });
  assert.equal(roomMadeLine(roomOfEvent({ id: 'e2', content: '[1]' })), '「이름 없는 방」 방을 만들었습니다.');
  assert.equal(roomOfEvent({ content: '{}' }), null);
});
