import { test } from 'node:test';
import assert from 'node:assert/strict';
import { nodeLine, confText, agoText, dimmed, shiftOffset, untilNextMinute, moveAmount, MASK } from '../../ui/src/mini_text.js';

test('the burn-in shift is the same for a minute everywhere and stays within 24 pixels', () => {
  // s = (m * 2654435761) mod 2401, dx = s mod 49 - 24, dy = s div 49 - 24,
  // worked out with exact integers.
  for (const m of [0, 1, 2, 48, 29_000_000, 29_512_345, 2 ** 40 + 7]) {
    const s = Number((BigInt(m) * 2654435761n) % 2401n);
    assert.deepEqual(shiftOffset(m), { dx: (s % 49) - 24, dy: Math.floor(s / 49) - 24 }, String(m));
  }
  assert.deepEqual(shiftOffset(0), { dx: -24, dy: -24 });
  for (let m = 29_000_000; m < 29_003_000; m += 1) {
    const { dx, dy } = shiftOffset(m);
    assert.ok(dx >= -24 && dx <= 24 && dy >= -24 && dy <= 24, String(m));
  }
});

test('dimming hours, wrapping past midnight', () => {
  const cases = [
    [22, 7, [22, 23, 0, 6], [7, 12, 21]],
    [1, 5, [1, 4], [0, 5, 23]],
    [9, 9, [], [0, 9, 23]],
  ];
  for (const [from, to, dim, lit] of cases) {
    for (const h of dim) assert.equal(dimmed(h, from, to), true, `${from}-${to} at ${h}`);
    for (const h of lit) assert.equal(dimmed(h, from, to), false, `${from}-${to} at ${h}`);
  }
});

test('the next tick comes just after the next full minute', () => {
  assert.equal(untilNextMinute(120000), 60050);
  assert.equal(untilNextMinute(179999), 51);
});

test('confirmations, ages and the node line in both languages', () => {
  assert.equal(confText(0, 3, true), 'unconfirmed');
  assert.equal(confText(-1, 3, false), '확인 전');
  assert.equal(confText(2, 3, true), '2/3 conf');
  assert.equal(confText(2, 3, false), '확인 2/3');
  assert.equal(confText(3, 3, false), '확인됨');
  const ages = [[59, 'now', '방금'], [60, '1m ago', '1분 전'], [3599, '59m ago', '59분 전'], [3600, '1h ago', '1시간 전'],
    [86399, '23h ago', '23시간 전'], [86400 * 3 + 5, '3d ago', '3일 전']];
  for (const [s, en, ko] of ages) {
    assert.equal(agoText(s, true), en);
    assert.equal(agoText(s, false), ko);
  }
  assert.equal(nodeLine({ state: 'ok', peers: 8 }, true), 'Node OK · 8 peers');
  assert.equal(nodeLine({ state: 'syncing', peers: 2 }, false), '따라잡는 중 · 연결 2곳');
  assert.equal(nodeLine({ state: 'down', peers: 0 }, false), '노드 응답 없음');
  assert.equal(nodeLine({ state: 'constructor', peers: null }, true), 'Checking node');
  assert.equal(nodeLine(undefined, false), '노드 확인 중');
  assert.equal(moveAmount({ amount: '+2.5', unit: 'RVN' }), '+2.5 RVN');
  assert.equal(moveAmount({ amount: null, unit: null }), MASK);
});
