import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readIssue, readReissue, nameLines, canReissue, pinLine } from '../../ui/src/assets.js';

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
  assert.deepEqual(free, [{ kind: 'ok', text: '쓸 수 있는 모양입니다 (루트 자산) · 만들 때 500 RVN이 태워집니다' }]);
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

test('where an issue\'s owner token sits reads by its code; no right says nothing', () => {
  const cases = [
    [{ owner_token: null, owner_pinned: null }, ''],
    [{ owner_token: 'A!', owner_pinned: true, owner_address: 'Rx', owner_why: null }, '소유권 토큰 A!이(가) 지갑의 주소 Rx 한 곳에 있습니다. 이 주소로 만듭니다.'],
    [{ owner_token: 'A!', owner_pinned: false, owner_address: null, owner_why: 'not_found' }, '지갑에 소유권 토큰 A!이(가) 없습니다.'],
    [{ owner_token: 'A!', owner_pinned: false, owner_address: null, owner_why: 'many' }, '소유권 토큰 A!이(가) 여러 곳에 나뉘어 있습니다. 한 주소로 모아 두면 더 안전하게 만들 수 있습니다.'],
    [{ owner_token: 'A!', owner_pinned: false, owner_address: null, owner_why: 'not_mine' }, '소유권 토큰 A!이(가) 있는 주소를 노드가 이 지갑의 것으로 보지 않습니다.'],
    [{ owner_token: 'A!', owner_pinned: false, owner_address: null, owner_why: 'unknown' }, '소유권 토큰 A!이(가) 어디 있는지 노드에서 읽지 못했습니다.'],
  ];
  for (const [r, want] of cases) assert.equal(pinLine(r), want, JSON.stringify(r));
});
