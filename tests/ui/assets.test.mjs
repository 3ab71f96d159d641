import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readIssue, readReissue, nameLines, canReissue } from '../../ui/src/assets.js';

test('the issue form becomes the core arguments, or says what is wrong', () => {
  const base = { name: ' CAFE/COUPON ', qty: '1,000', units: '0', reissuable: true, ipfs: '' };
  assert.deepEqual(readIssue(base), { args: { name: 'CAFE/COUPON', qty: 1000, units: 0, reissuable: true } });
  assert.deepEqual(readIssue({ ...base, units: '', ipfs: ' Qm1 ' }).args, { name: 'CAFE/COUPON', qty: 1000, units: 0, reissuable: true, ipfsHash: 'Qm1' });
  const refused = [
    [{ name: '  ' }, /이름/],
    [{ qty: '0' }, /수량/],
    [{ qty: '-3' }, /수량/],
    [{ qty: '1.123456789' }, /수량/],
    [{ qty: '열' }, /수량/],
    [{ units: '9' }, /0부터 8/],
    [{ units: '1.5' }, /0부터 8/],
    // More decimals than the asset can be divided into.
    [{ qty: '2.55', units: '1' }, /1자리까지만/],
  ];
  for (const [change, why] of refused) assert.match(readIssue({ ...base, ...change }).error || '', why, JSON.stringify(change));
  assert.deepEqual(readIssue({ ...base, qty: '2.5', units: '1' }).args.qty, 2.5);
});

test('the reissue form keeps reissuing unless told, and passes a new IPFS address only when given', () => {
  assert.deepEqual(readReissue('CAFE', { qty: '50' }), { args: { asset: 'CAFE', qty: 50, keepReissuable: true } });
  assert.deepEqual(readReissue('CAFE', { qty: '5', keepReissuable: false, ipfs: 'Qm2' }), { args: { asset: 'CAFE', qty: 5, keepReissuable: false, newIpfs: 'Qm2' } });
  assert.match(readReissue('CAFE', { qty: '' }).error, /수량/);
});

test('the name check shows the core problems as they are, then the burn and whether it is taken', () => {
  assert.deepEqual(nameLines({ valid: false, problems: ['3글자 이상이어야 합니다.', '소문자는 쓸 수 없습니다.'] }).map((l) => l.text), ['3글자 이상이어야 합니다.', '소문자는 쓸 수 없습니다.']);
  const free = nameLines({ valid: true, problems: [], kind: 'root', burn: 500 }, false);
  assert.deepEqual(free, [{ kind: 'ok', text: '쓸 수 있는 모양입니다 (root) · 만들 때 500 RVN이 태워집니다' }]);
  assert.deepEqual(nameLines({ valid: true, problems: [], kind: 'sub', burn: 100 }, true).map((l) => l.kind), ['ok', 'error']);
});

test('only a reissuable asset the wallet owns offers more, never its owner token or a unique one', () => {
  const cases = [
    [{ name: 'CAFE', mine: true, reissuable: true }, true],
    [{ name: 'CAFE', mine: true, reissuable: false }, false],
    [{ name: 'CAFE', mine: false, reissuable: true }, false],
    [{ name: 'CAFE', mine: true, reissuable: null }, false],
    [{ name: 'CAFE!', mine: true, reissuable: true }, false],
    [{ name: 'CAFE#1', mine: true, reissuable: true }, false],
  ];
  for (const [entry, want] of cases) assert.equal(canReissue(entry), want, JSON.stringify(entry));
});
