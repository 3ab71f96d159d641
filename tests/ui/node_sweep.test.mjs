import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sweepFormValues, readAmount, readSweepForm, sweepLine, csvRecords, csvPreview } from '../../ui/src/sweep.js';

test('stored settings fill the form; a fresh shop keeps 1 RVN', () => {
  assert.deepEqual(sweepFormValues({}), { to: '', above: '', keep: '1', enabled: false });
  assert.deepEqual(sweepFormValues({ to: 'RX', above: 500, keep: 20, enabled: true }), { to: 'RX', above: '500', keep: '20', enabled: true });
  assert.deepEqual(sweepFormValues({ enabled: false }), { to: '', above: '', keep: '1', enabled: false });
});

test('amounts as typed: grouping commas, at most 8 decimals, nothing else', () => {
  const cases = [['1,000.5', 1000.5], [' 20 ', 20], ['0.00000001', 1e-8], ['0.000000001', null], ['-5', null], ['1e3', null], ['', null], ['abc', null]];
  for (const [t, want] of cases) assert.equal(readAmount(t), want, t);
});

test('the settings form: turning the move on needs an address and both amounts; off sends only the switch', () => {
  const on = (f) => readSweepForm({ to: 'RDestination', above: '500', keep: '20', enabled: true, ...f });
  assert.deepEqual(on({}).args, { toAddress: 'RDestination', above: 500, keep: 20, enabled: true });
  assert.match(on({ to: '  ' }).error, /주소/);
  assert.match(on({ above: '0' }).error, /넘으면/);
  assert.match(on({ above: 'many' }).error, /넘으면/);
  assert.match(on({ keep: '' }).error, /남길 금액/);
  // The core judges keep against the threshold and the 1 RVN floor, in its own words.
  assert.deepEqual(on({ keep: '0.5' }).args.keep, 0.5);
  assert.deepEqual(readSweepForm({ to: '', above: 'x', keep: '', enabled: false }), { args: { toAddress: '', above: 0, keep: 0, enabled: false } });
});

test('a pass reads as moved, locked, below the line, or the core\'s reason', () => {
  const moved = sweepLine({ swept: true, amount: 480.5, to: 'RDest', txid: 'ab12', kept: 20 });
  assert.deepEqual(moved, { kind: 'ok', text: '480.5 RVN을 옮겼습니다. 이 지갑에는 20 RVN을 남겼습니다. 거래 번호 ab12' });
  const locked = sweepLine({ swept: false, why: 'locked', say: `지갑이 잠겨 있어 옮기지 못하고 있습니다.${' '.repeat(25)}「이 컴퓨터」에서 자동 발송을 켜면 그때 넣은 암호로 같이 옮깁니다.`, would_move: 12 });
  assert.equal(locked.kind, 'notice');
  assert.equal(locked.text, '지갑이 잠겨 있어 옮기지 못하고 있습니다. 「이 컴퓨터」에서 자동 발송을 켜면 그때 넣은 암호로 같이 옮깁니다. (옮길 금액 12 RVN)');
  assert.deepEqual(sweepLine({ swept: false, why: '아직 기준에 못 미칩니다', balance: 3.5, above: 500 }), { kind: 'muted', text: '아직 기준에 못 미칩니다 (지금 3.5 RVN, 기준 500 RVN)' });
  assert.deepEqual(sweepLine({ swept: false, why: '꺼져 있습니다' }), { kind: 'muted', text: '꺼져 있습니다' });
});

test('CSV records end at line ends outside quotes only', () => {
  const csv = '"날짜","품목"\r\n"2026-01-02","커피\n두 잔"\n"2026-01-03","빵"\n';
  assert.deepEqual(csvRecords(csv), ['"날짜","품목"', '"2026-01-02","커피\n두 잔"', '"2026-01-03","빵"']);
  assert.deepEqual(csvRecords('\uFEFF날짜,품목\n"1","2"'), ['날짜,품목', '"1","2"']);
  assert.deepEqual(csvRecords('"a"'), ['"a"']);
  assert.deepEqual(csvRecords(''), []);
});

test('the preview counts rows after the header and says how many lines it left out', () => {
  const csv = ['h', ...Array.from({ length: 20 }, (_, i) => `"r${i}"`)].join('\n') + '\n';
  const p = csvPreview(csv, 5);
  assert.equal(p.rows, 20);
  assert.equal(p.head.split('\n').length, 5);
  assert.equal(p.more, '… 그 밖에 16줄');
  const headerOnly = csvPreview('h\n');
  assert.deepEqual(headerOnly, { rows: 0, head: 'h', more: '' });
});
