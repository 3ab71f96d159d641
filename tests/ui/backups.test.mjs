import { test } from 'node:test';
import assert from 'node:assert/strict';
import { backupPlaces, backupResultLines, restoreChoices, restoreResultLines, stoppedRestoreLines } from '../../ui/src/backups.js';

test('backup places: the default first, each path once, no drive that cannot be written', () => {
  const cloud = {
    folders: [{ name: 'Dropbox', path: '/home/k/Dropbox' }, { name: 'Google Drive', path: '/home/k/gd' }],
    default: { path: '/home/k/Dropbox/Quillstone', label: '내 서류함', via: 'Dropbox' },
  };
  const drives = { drives: [{ name: 'USB', path: '/media/k/USB', writable: true }, { name: 'CD', path: '/media/k/CD', writable: false }, { name: 'Again', path: '/home/k/gd', writable: true }] };
  assert.deepEqual(backupPlaces(cloud, drives), [
    { path: '/home/k/Dropbox/Quillstone', label: '내 서류함 (Dropbox)' },
    { path: '/home/k/Dropbox', label: 'Dropbox' },
    { path: '/home/k/gd', label: 'Google Drive' },
    { path: '/media/k/USB', label: 'USB (바깥 저장장치)' },
  ]);
  // Either answer may be missing (the command is not there, or failed).
  assert.deepEqual(backupPlaces(null, drives).map((p) => p.path), ['/media/k/USB', '/home/k/gd']);
  assert.deepEqual(backupPlaces({ folders: [], default: { path: '/d', label: '내 서류함', via: null } }, null), [{ path: '/d', label: '내 서류함' }]);
});

test('a backup run reads as what it made, what failed and the core warning', () => {
  const folder = backupResultLines({ dest: '/b/Quillstone-1', done: [{}, {}, {}], failed: [{ name: 'orders.json', why: '읽지 못했습니다' }], complete: false, warning: '기록하지 못했습니다' });
  assert.deepEqual(folder, [
    { kind: 'notice', text: '3개 파일을 백업했습니다: /b/Quillstone-1' },
    { kind: 'error', text: 'orders.json: 읽지 못했습니다' },
    { kind: 'notice', text: '기록하지 못했습니다' },
  ]);
  const archive = backupResultLines({ path: '/b/q.zip', size_text: '12 KB', wallet_included: true, wallet_encrypted: false, warning: null });
  assert.equal(archive[0].text, '압축 파일을 만들었습니다: /b/q.zip (12 KB)');
  assert.match(archive[1].text, /암호가 없으니/);
  assert.equal(archive.length, 2);
});

test('a backup folder offers each part once, in its order', () => {
  const survey = { items: [
    { key: 'wallet', what: '지갑', detail: '12 KB', why: '' },
    { key: 'shop', what: '가게', detail: '', why: '' },
    { key: 'shop', what: '가게 간판 열쇠', detail: '', why: '' },
    { key: 'orders', what: '주문 주소', detail: '', why: '지금 것과 다릅니다' },
    { what: 'no key' },
  ] };
  assert.deepEqual(restoreChoices(survey).map((c) => [c.key, c.what]), [['wallet', '지갑'], ['shop', '가게, 가게 간판 열쇠'], ['orders', '주문 주소']]);
  assert.deepEqual(restoreChoices({ items: [] }), []);
});

test('a restore reads as what came back, what failed, and the restart it needs', () => {
  const lines = restoreResultLines({
    ok: false,
    done: [{ what: '가게', previous: 'shop.json.before-restore', note: '' }],
    failed: [{ what: '주문 주소', why: '파일이 깨져 있습니다', previous: null, changed: false }],
    restart_app: true,
    note: '일부만 되살렸습니다',
  });
  assert.deepEqual(lines.map((l) => l.text), [
    '가게: 되살렸습니다 (있던 파일은 shop.json.before-restore에 두었습니다)',
    '주문 주소: 파일이 깨져 있습니다',
    '일부만 되살렸습니다',
  ]);
  // Without a note of the core's, the restart is said here.
  assert.equal(restoreResultLines({ done: [{ what: '회원', previous: null, note: '' }], failed: [], restart_app: true, note: '' }).at(-1).text, '퀼스톤을 다시 켜야 되살린 내용이 모두 쓰입니다.');
  assert.deepEqual(restoreResultLines({ done: [], failed: [], restart_app: false, note: '' }), []);
});

test('a restore that stopped midway reads as the core note, what came back and what did not', () => {
  const stopped = { backup: '/b/2025-03-01', keys: ['wallet', 'shop', 'passes'], done: ['지갑'], failed: ['가게'], left: ['회원'], note: '멈췄습니다' };
  assert.deepEqual(stoppedRestoreLines(stopped), [
    { kind: 'notice', text: '멈췄습니다' },
    { kind: 'ok', text: '되살린 것: 지갑' },
    { kind: 'error', text: '되살리지 못한 것: 가게, 회원' },
  ]);
  // Cut off before its first item: nothing came back.
  assert.deepEqual(stoppedRestoreLines({ done: [], failed: [], left: ['가게'], note: 'n' }).map((l) => l.kind), ['notice', 'error']);
  assert.deepEqual(stoppedRestoreLines(null), []);
});
