import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appLockLine, unlockedLine } from '../../ui/src/app_lock.js';

test('the lock state reads with its reason', () => {
  const cases = [
    [{ locked: false, reason: null, since: null }, '잠겨 있지 않습니다'],
    [{ locked: true, reason: 'manual', since: 5 }, '잠겨 있습니다 (직접 잠금)'],
    [{ locked: true, reason: 'store', since: 5 }, '잠겨 있습니다 (매장용 읽기 전용)'],
    [{ locked: true, reason: 'standby', since: null }, '잠겨 있습니다 (대기화면)'],
    [null, '—'],
  ];
  for (const [state, line] of cases) assert.equal(appLockLine(state), line);
});

test('an unlock says how it was proved', () => {
  assert.equal(unlockedLine({ locked: false, verified_by: 'wallet', no_secret: false }), '풀었습니다.');
  assert.equal(unlockedLine({ locked: false, verified_by: 'backup', no_secret: false }), '백업 암호로 풀었습니다.');
  assert.match(unlockedLine({ locked: false, verified_by: 'none', no_secret: true }), /아무 글자로나/);
});
