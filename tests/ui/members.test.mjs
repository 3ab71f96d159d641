import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ymdText, passLine, memberRows, ticketRows, memberSaveArgs, groupRename, checkInLine } from '../../ui/src/members.js';

test('day numbers read as dates, anything else as a dash', () => {
  assert.equal(ymdText(20260131), '2026-01-31');
  assert.equal(ymdText(0), '—');
  assert.equal(ymdText('20260131'), '—');
  assert.equal(ymdText(1.5), '—');
});

test('member rows keep what the list shows; redacted members show no name', () => {
  const rows = memberRows({
    members: [
      { asset: 'SHOP/M#ACDE', name: '민지', kind: 'punch', left: 3, status: 'active', valid: true, why: '', groups: ['VIP', 3] },
      { asset: 'B', name: 'x', redacted: true, kind: 'period', expires: 20260131, status: 'over', frozen_at: 20260101 },
      { name: 'no asset' },
      null,
    ],
    today: 20260101,
  });
  assert.deepEqual(rows.map((r) => [r.asset, r.name, r.pass, r.status, r.frozen, r.groups, r.punch]), [
    ['SHOP/M#ACDE', '민지', '횟수권 · 남은 횟수 3', '이용 중', false, ['VIP'], true],
    ['B', '(정보 지움)', '기간권 · 2026-01-31까지', '끝남', true, [], false],
  ]);
  assert.deepEqual(memberRows(null), []);
  assert.equal(passLine({ kind: 'punch' }), '횟수권 · 남은 횟수 0');
});

test('ticket rows say whether the pass can be used', () => {
  const rows = ticketRows({ tickets: [
    { code: 'A', item: '월 이용권', until: 20260131, valid: true, left_days: 5 },
    { code: 'B', until: 20250101, valid: false, why: '기간이 지난 표입니다' },
    { code: 'C', promoted: true, valid: true, left_days: 1 },
    { code: 'D', until: 20260131, valid: false, voided: 1760000000, why: '환불해서 쓸 수 없는 표입니다' },
    'x',
  ], count: 5 });
  assert.deepEqual(rows.map((r) => [r.code, r.until, r.state, r.promotable]), [
    ['A', '2026-01-31', '쓸 수 있음 (5일)', true], ['B', '2025-01-01', '기간이 지난 표입니다', true], ['C', '—', '회원이 됨', false],
    ['D', '2026-01-31', '환불해서 쓸 수 없는 표입니다', false],
  ]);
});

test('the member form becomes the save command arguments', () => {
  const period = memberSaveArgs({ asset: ' SHOP/M#ACDE ', name: '민지', kind: 'period', expires: '2026-01-31', consent: true, consentVersion: 'member-privacy-v4' }, 7);
  assert.deepEqual(period.args, {
    asset: 'SHOP/M#ACDE', name: '민지', phone: '', kind: 'period', expires: 20260131, visitsTotal: 0, note: '',
    nowUnix: 7, extra: null, consent: true, consentVersion: 'member-privacy-v4',
  });
  assert.equal(memberSaveArgs({ asset: '' }, 1).error, '회원 카드 이름을 적어 주세요.');
  assert.equal(memberSaveArgs({ asset: 'A', kind: 'period', expires: 'soon' }, 1).error, '끝나는 날을 확인해 주세요.');
  assert.equal(memberSaveArgs({ asset: 'A', kind: 'punch', visits: '0' }, 1).error, '횟수를 확인해 주세요.');
  assert.equal(memberSaveArgs({ asset: 'A', kind: 'punch', visits: '10' }, 1).args.visitsTotal, 10);
  assert.equal(memberSaveArgs({ asset: 'A', kind: 'period', expires: '20260101' }, 1).args.consentVersion, null);
});

test('memos keep their stored place so a deletion names the right one', () => {
  const [row] = memberRows({ members: [{ asset: 'A', memos: [{ at: 5, by: 'owner', text: 'a' }, { at: 6, text: 7 }, null, { at: 9, by: 'staff', text: 'b' }] }] });
  assert.deepEqual(row.memos.map((m) => [m.index, m.at, m.text]), [[0, 5, 'a'], [3, 9, 'b']]);
});

test('a group rename keeps the list order and refuses blank or taken names', () => {
  assert.deepEqual(groupRename(['VIP', '아침반'], 'VIP', ' 단골 '), { args: { groups: ['단골', '아침반'], renames: [['VIP', '단골']] } });
  assert.equal(groupRename(['VIP', '아침반'], 'VIP', '  ').error, '새 분류 이름을 적어 주세요.');
  assert.equal(groupRename(['VIP', '아침반'], 'VIP', '아침반').error, '이미 있는 분류입니다: 아침반');
});

test('a visit recorded says who came in and what the pass has left', () => {
  assert.equal(checkInLine({ name: '김민수', kind: 'punch', left: 9 }, '김민수'), '김민수 님 입장을 기록했습니다. 횟수권 · 남은 횟수 9');
  assert.equal(checkInLine({ name: '이서연', kind: 'period', expires: 20260131 }), '이서연 님 입장을 기록했습니다. 기간권 · 2026-01-31까지');
  assert.equal(checkInLine({ redacted: true, name: 'x', kind: 'punch', left: 1 }, '(정보 지움)'), '(정보 지움) 님 입장을 기록했습니다. 횟수권 · 남은 횟수 1');
});
