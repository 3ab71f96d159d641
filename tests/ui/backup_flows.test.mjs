import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bytes, localYmd, paperKeyGroups, backupPassProblem, exportLines, importFacts, importApplyLines, autoBackupLines,
  foundBackups, feeView, dropInitial, dropStep, dropSecondsLeft, dropFileFacts, verifiedByText, dropReportIsWalletSwitch,
} from '../../ui/src/backup_flows.js';

const texts = (lines) => lines.map((l) => `${l.kind}: ${l.text}`);

test('sizes and the printed day read as the owner expects', () => {
  for (const [n, want] of [[0, '0 B'], [1023, '1023 B'], [1025, '2 KB'], [1048576, '1.0 MB'], [3 * 1073741824, '3.0 GB'], [-1, '—'], [null, '—']]) {
    assert.equal(bytes(n), want, String(n));
  }
  // The computer's own day, months and days with two digits.
  assert.equal(localYmd(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  assert.equal(localYmd(new Date(2026, 11, 31, 0, 0)), '2026-12-31');
});

test('the paper key is cut in fours whatever spacing it came with', () => {
  const key = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789ABCDEFGHJKLMNPQRSTUV';
  const groups = paperKeyGroups(key);
  assert.equal(groups.join(''), key);
  assert.ok(groups.every((g) => g.length === 4));
  assert.deepEqual(paperKeyGroups(' ABCD EFGH\nIJ '), ['ABCD', 'EFGH', 'IJ']);
  // The core writes the key with a dash between groups of four.
  const dashed = key.match(/.{4}/g).join('-');
  assert.deepEqual(paperKeyGroups(dashed), groups);
  assert.deepEqual(paperKeyGroups('AB-CDEF-GH'), ['ABCD', 'EFGH']);
  assert.deepEqual(paperKeyGroups(undefined), []);
});

test('a new backup password: long enough by characters, and typed the same twice', () => {
  const cases = [
    ['123456789', '123456789', 10, '암호는 10글자 이상이어야 합니다.'],
    ['1234567890', '1234567890', 10, ''],
    ['1234567890', '1234567891', 10, '두 번 적은 암호가 서로 다릅니다.'],
    // Korean letters count one each, not by their bytes.
    ['가나다라마바사아자차', '가나다라마바사아자차', 10, ''],
    ['가나다라마바사아자', '가나다라마바사아자', 10, '암호는 10글자 이상이어야 합니다.'],
    // The core's shortest length wins; a missing one falls back to ten.
    ['abcdefghijkl', 'abcdefghijkl', 12, ''],
    ['abcdefghijk', 'abcdefghijk', 12, '암호는 12글자 이상이어야 합니다.'],
    ['abcdefghi', 'abcdefghi', undefined, '암호는 10글자 이상이어야 합니다.'],
  ];
  for (const [pass, again, min, want] of cases) assert.equal(backupPassProblem(pass, again, min), want, `${pass}/${again}/${min}`);
});

test('a wallet file saved: where, checked or not, and what the owner must keep', () => {
  assert.deepEqual(texts(exportLines({ ok: true, path: '/m/USB/q.qswallet', folder: '/m/USB', size: 2048, verified: true, backup_pass: false })), [
    'ok: 지갑 파일을 저장했습니다: /m/USB/q.qswallet (2 KB)',
    'muted: 다시 읽어 내용이 같은지 확인했습니다.',
    'notice: 백업 암호가 없어 종이 열쇠로만 열 수 있습니다. 종이 열쇠를 꼭 적어 두세요.',
  ]);
  const core = exportLines({ ok: true, path: '/m/USB/wallet.dat', size: 10, format: 'bdb', verified: false, weak_pass: true, locked_with_backup_key: true });
  assert.deepEqual(core.map((l) => l.kind), ['notice', 'notice', 'muted']);
  assert.deepEqual(exportLines(null), []);
});

test('a staged wallet and its switch read as what happens to the wallet in use', () => {
  assert.deepEqual(importFacts({ size: 4096, fingerprint: 'ab12', current_exists: true, same_as_current: false }),
    [['크기', '4 KB'], ['지문', 'ab12'], ['지금 지갑', '지금 지갑은 옆에 따로 둡니다']]);
  assert.deepEqual(importFacts({ size: 1, fingerprint: 'x', current_exists: true, same_as_current: true })[2], ['지금 지갑', '지금 쓰는 지갑과 같습니다']);
  assert.equal(importFacts({ size: 1, fingerprint: 'x', current_exists: false }).length, 2);

  assert.deepEqual(texts(importApplyLines({ ok: true, status: 'complete', previous: '/d/wallet.dat.previous', why: null, restart_app: true })), [
    'ok: 지갑을 바꿨습니다.',
    'muted: 있던 지갑은 /d/wallet.dat.previous에 두었습니다.',
    'notice: 퀼스톤을 다시 켜야 바꾼 지갑이 쓰입니다.',
  ]);
  // A refused switch says the core's reason, not a success.
  const why = '노드가 응답하고 있습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요.';
  assert.deepEqual(texts(importApplyLines({ ok: false, status: 'failed', previous: null, why, restart_app: null })), [`error: ${why}`]);
});

test('the automatic backup: each of its answer forms reads right', () => {
  const busy = '다른 백업이 진행 중입니다. 끝난 뒤 다시 눌러 주세요.';
  const cases = [
    [{ skipped: busy }, [`notice: ${busy}`]],
    [{ skipped: '오늘의 검증된 백업이 있습니다', dest: '/h/backups/2026-12-17', local_complete: true },
      ['ok: 오늘의 검증된 백업이 있습니다', 'muted: 이 컴퓨터: /h/backups/2026-12-17']],
    [{ error: '백업 폴더를 만들지 못했습니다' }, ['error: 백업 폴더를 만들지 못했습니다']],
    [{ error: '복사하지 못했습니다', local_complete: false }, ['error: 복사하지 못했습니다']],
    [{
      made: '2026-12-17', dest: '/h/b/d', local_complete: true,
      outside: [{ ok: true, drive: 'USB', path: '/m/USB/a.qnlock', locked: true }, { ok: false, drive: null, why: '공간이 없습니다' }],
      cloud: [{ ok: true, where: 'Dropbox', path: '/d/a.qnlock', wallet: true, locked: true }],
      warning: '일부 외부 백업을 저장하지 못했습니다.', note: '이 컴퓨터·외장 디스크·클라우드 동기화 폴더에 저장했습니다.',
    }, [
      'ok: 2026-12-17 백업을 만들고 확인했습니다.', 'muted: 이 컴퓨터: /h/b/d',
      'ok: USB: /m/USB/a.qnlock (잠금)', 'error: 바깥 저장장치: 공간이 없습니다', 'ok: Dropbox: /d/a.qnlock',
      'notice: 일부 외부 백업을 저장하지 못했습니다.', 'notice: 이 컴퓨터·외장 디스크·클라우드 동기화 폴더에 저장했습니다.',
    ]],
    // A run on a day whose local backup was already there: made is null.
    [{ made: null, dest: '/h/b/d', local_complete: true, outside: [], cloud: [], warning: '', note: '이 컴퓨터의 백업만 확인했습니다.' },
      ['ok: 이 컴퓨터에는 오늘 확인한 백업이 이미 있습니다.', 'muted: 이 컴퓨터: /h/b/d', 'notice: 이 컴퓨터의 백업만 확인했습니다.']],
  ];
  for (const [answer, want] of cases) assert.deepEqual(texts(autoBackupLines(answer)), want, JSON.stringify(answer));
});

test('found backups: folders go to the folder restore, locked files to the file restore', () => {
  const { rows, rejected } = foundBackups({
    folders: [],
    items: [
      { kind: 'folder', scheme: 'app', place: '이 컴퓨터', path: '/h/backups/2026-12-17', name: '2026-12-17', day: '2026-12-17', previous: false, locked: false, at: 1700000000, verification: 'complete' },
      { kind: 'file', place: 'Desktop', path: '/h/Desktop/Quillstone-a.qnlock', name: 'Quillstone-a.qnlock', previous: true, locked: true, verification: 'complete' },
      { kind: 'file', place: 'Documents', path: '/h/Documents/QUORNDorod-b.zip', name: 'QUORNDorod-b.zip', previous: false, locked: false, verification: 'legacy' },
      { kind: 'file', place: 'x' },
    ],
    rejected: [{ path: '/h/Desktop/Quillstone-c.zip', place: 'Desktop', why: '확인 기록과 다릅니다' }, null],
  });
  assert.deepEqual(rows.map((r) => [r.path, r.use, r.tags]), [
    ['/h/backups/2026-12-17', 'folder', []],
    ['/h/Desktop/Quillstone-a.qnlock', 'file', ['잠금', '이전 사본']],
    ['/h/Documents/QUORNDorod-b.zip', '', ['옛 형식']],
  ]);
  assert.equal(rows[0].day, '2026-12-17');
  assert.equal(rows[1].day, 'Quillstone-a.qnlock');
  // Each is read by its day and kind in Korean; the file name is only a detail.
  assert.deepEqual(rows.map((r) => [r.title, r.name]), [
    ['2026년 12월 17일 백업 폴더', '2026-12-17'],
    ['잠근 백업 파일', 'Quillstone-a.qnlock'],
    ['압축 백업 파일', 'QUORNDorod-b.zip'],
  ]);
  const dated = foundBackups({ items: [{ kind: 'file', path: '/h/a.zip', name: 'Quillstone-2026-03-04.zip', day: '2026-03-04' }] }).rows[0];
  assert.equal(dated.title, '2026년 3월 4일 압축 백업 파일');
  for (const r of rows) assert.ok(!r.title.includes('.') && !r.title.includes('/'), r.title);
  assert.deepEqual(rejected, [{ path: '/h/Desktop/Quillstone-c.zip', place: 'Desktop', why: '확인 기록과 다릅니다' }]);
  assert.deepEqual(foundBackups(null), { rows: [], rejected: [] });
});

test('the developer fee can be sent only with an address and something owed', () => {
  const cases = [
    [{ owed: 0.5, sent_total: 1.25, count: 3, rate: 0.01, address: 'RAddr', ready: true }, true, ''],
    [{ owed: 0.5, sent_total: 0, count: 0, rate: 0.01, address: '', ready: false }, false, '보낼 주소가 아직 정해지지 않았습니다.'],
    [{ owed: 0, sent_total: 2, count: 1, rate: 0.01, address: 'RAddr', ready: true }, false, '아직 보낼 개발비가 없습니다.'],
  ];
  for (const [answer, canPay, why] of cases) {
    const v = feeView(answer);
    assert.equal(v.canPay, canPay, JSON.stringify(answer));
    assert.equal(v.why, why);
  }
  const v = feeView({ owed: 0.5, sent_total: 1.25, count: 3, rate: 0.01, address: 'RAddr', ready: true });
  assert.deepEqual(v.facts, [['쌓인 개발비', '0.5 RVN'], ['지금까지 보낸 것', '1.25 RVN · 3번'], ['비율', '1%'], ['받는 주소', 'RAddr']]);
  assert.equal(feeView({}).canPay, false);
});

test('a restore from one file: looked at, opened with a ticket that lapses, applied or cancelled', () => {
  const file = { kind: 'full', name: 'Quillstone-a.qnlock', path: '/u/Quillstone-a.qnlock', size: 5000, modified: 1, day: '2026-12-01', scope: 'wallet_and_shop' };
  let s = dropStep(dropInitial, { type: 'inspected', file });
  assert.equal(s.phase, 'inspected');
  assert.deepEqual(dropFileFacts(s.file), [['파일', 'Quillstone-a.qnlock'], ['종류', '잠근 전체 백업 (지갑과 가게 자료)'], ['크기', '5 KB'], ['날짜', '2026-12-01']]);
  // A wrong key keeps the file and says why; the next open clears it.
  s = dropStep(s, { type: 'failed', text: '열쇠가 맞지 않습니다' });
  assert.equal(s.phase, 'inspected');
  assert.equal(s.error, '열쇠가 맞지 않습니다');
  s = dropStep(s, { type: 'opened', answer: { ticket: 't1', kind: 'full', verified_by: 'none', expires_in: 600, items: [] }, nowMs: 1000000 });
  assert.equal(s.phase, 'opened');
  assert.equal(s.error, '');
  assert.equal(s.file, file);
  assert.equal(dropSecondsLeft(s, 1000000), 600);
  assert.equal(dropSecondsLeft(s, 1000000 + 599001), 1);
  assert.equal(dropSecondsLeft(s, 1000000 + 600000), 0);
  assert.equal(dropSecondsLeft(s, 1000000 + 900000), 0);
  // A ticket without its lifetime lasts the core's ten minutes.
  assert.equal(dropSecondsLeft(dropStep(s, { type: 'opened', answer: { ticket: 't2' }, nowMs: 0 }), 0), 600);

  const done = dropStep(s, { type: 'applied', report: { done: [], failed: [] } });
  assert.equal(done.phase, 'done');
  assert.equal(done.opened, null);
  assert.equal(dropSecondsLeft(done, 1000000), 0);
  // Looking at another file starts over; cancelling forgets everything.
  assert.equal(dropStep(done, { type: 'inspected', file: { ...file, kind: 'wallet' } }).report, null);
  assert.deepEqual(dropStep(s, { type: 'cancelled' }), dropInitial);
  assert.equal(dropStep(s, { type: 'unknown' }), s);
  assert.equal(dropFileFacts({ ...file, kind: 'wallet' })[1][1], '잠근 지갑 파일 (지갑만 되살립니다)');
});

test('what a file restore answered: a wallet switch or a folder restore', () => {
  assert.equal(dropReportIsWalletSwitch({ ok: true, status: 'complete', previous: 'p', why: null, restart_app: true, wallet: {} }), true);
  assert.equal(dropReportIsWalletSwitch({ ok: false, status: 'failed', why: '노드가 응답하고 있습니다.' }), true);
  assert.equal(dropReportIsWalletSwitch({ done: [{ what: '가게' }], failed: [], status: 'complete', restart_app: false }), false);
  assert.equal(dropReportIsWalletSwitch(null), false);
  for (const [v, want] of [['wallet', /노드로/], ['backup', /백업 암호/], ['none', /암호가 없습니다/]]) assert.match(verifiedByText(v), want);
  assert.equal(verifiedByText('other'), '');
});
