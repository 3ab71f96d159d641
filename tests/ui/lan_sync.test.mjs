import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  approvedDevices, forgetDevice, knownCerts, knownList, listFromText, rememberApproval, rememberList, statusFacts,
  updateText, roleLabel, pendingKey,
} from '../../ui/src/lan_sync.js';

function memory() {
  const m = new Map();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, String(v)) };
}

test('a pasted list is one JSON object or a line that says so', () => {
  assert.deepEqual(listFromText(' {"v":1,"seq":2} '), { list: { v: 1, seq: 2 } });
  for (const text of ['', '[1]', 'null', '{"v":', 'QSDV1.abc']) {
    assert.deepEqual(listFromText(text), { error: '서명된 목록(JSON)을 그대로 붙여 넣어 주세요.' }, text);
  }
});

test('the list update and the status read as the owner reads them', () => {
  assert.equal(updateText({ ok: true, changed: true, revocation: { seq: 4 } }), '새 목록을 넣었어요 (번호 4).');
  assert.equal(updateText({ ok: true, changed: false, revocation: {} }), '이미 쓰고 있는 목록이에요.');
  assert.equal(updateText({ ok: false, error: 'rotation-required', revocation: { say: '기기 확인 목록이 최신이에요.' } }),
    '목록을 넣지 못했어요 (rotation-required). 기기 확인 목록이 최신이에요.');
  const off = statusFacts({ say: '꺼져 있어요', revocation: { present: false, say: '목록 없음' }, keys: { present: false, lastError: null } });
  assert.deepEqual(off, [['자동 복사', '꺼져 있어요'], ['기기 확인 목록', '목록 없음']]);
  const on = statusFacts({
    say: '복사 중', revocation: { present: true, seq: 3, refreshBy: 0, say: '최신' },
    keys: { present: true, keyVersion: 2, sessions: 1, say: '맞아요', lastError: 'keys-rollback' },
  });
  assert.deepEqual(on.map(([k]) => k), ['자동 복사', '기기 확인 목록', '목록 번호', '다시 확인할 때', '데이터 열쇠', '열쇠',
    '마지막으로 쓰지 않은 열쇠 기록']);
  assert.equal(on[4][1], '2번 · 기기 1대');
});

test('approvals are kept per device with every certificate, and forgotten once disconnected', () => {
  const s = memory();
  assert.deepEqual(approvedDevices(s), []);
  rememberApproval(s, '카운터', { deviceId: 'a', serial: 1 });
  rememberApproval(s, '주방', { deviceId: 'b', serial: 2 });
  rememberApproval(s, '카운터 새 이름', { deviceId: 'a', serial: 3 });
  assert.deepEqual(approvedDevices(s).map((d) => [d.deviceId, d.name, d.cert.serial]), [['b', '주방', 2], ['a', '카운터 새 이름', 3]]);
  assert.deepEqual(knownCerts(s).map((c) => c.serial), [2, 1, 3]);
  forgetDevice(s, 'a');
  assert.deepEqual(knownCerts(s).map((c) => c.serial), [2]);
  assert.equal(knownList(s), null);
  rememberList(s, { seq: 5 });
  assert.deepEqual(knownList(s), { seq: 5 });
  s.setItem('quillstone.lan.devices', '{broken');
  assert.deepEqual(approvedDevices(s), []);
});

test('the list is asked for while the copy is on and no fresh list lets devices in', async () => {
  const { listWanted } = await import('../../ui/src/lan_sync.js');
  const cases = [
    [{ state: 'off', revocation: { present: false, rejectsAll: true } }, false],
    [{ state: 'no-store', revocation: { present: false, rejectsAll: true } }, true],
    [{ state: 'on', revocation: { present: true, rejectsAll: true } }, true],
    [{ state: 'on', revocation: { present: true, rejectsAll: false } }, false],
    [undefined, false],
  ];
  for (const [status, want] of cases) assert.equal(listWanted(status), want, JSON.stringify(status));
});

test('a device\'s role in the screen\'s words; the waiting list drawn again only when it changes', () => {
  assert.equal(roleLabel('staff-pc'), '직원 컴퓨터 (읽기·쓰기)');
  assert.equal(roleLabel('scanner'), '입장 확인기');
  assert.equal(roleLabel('future-role'), 'future-role');
  const one = { devicePubKey: '02ab', name: '주방', code: '123456', fingerprint: 'f', approved: false };
  assert.equal(pendingKey([one]), pendingKey([{ ...one }]));
  assert.notEqual(pendingKey([one]), pendingKey([]));
  assert.notEqual(pendingKey([one]), pendingKey([{ ...one, approved: true }]));
});
