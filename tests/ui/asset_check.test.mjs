import { test } from 'node:test';
import assert from 'node:assert/strict';
import { verifyLine, verifyFacts, fileMatchLine } from '../../ui/src/asset_check.js';

test('the check says whether the chain knows the name, and why not when it cannot tell', () => {
  assert.equal(verifyLine({ name: 'A', status: 'found' }), 'A 은(는) 체인에 있는 자산입니다.');
  assert.equal(verifyLine({ name: 'A', status: 'not_found' }), 'A 은(는) 체인에 없는 이름입니다.');
  assert.equal(verifyLine({ name: 'A', status: 'unknown', reason: 'syncing' }), '노드가 아직 체인을 따라잡는 중이라 알 수 없습니다.');
  assert.equal(verifyLine({ name: 'A', status: 'unknown', reason: 'node_down' }), '노드에 닿지 못해 알 수 없습니다.');
  assert.equal(verifyLine(undefined), '확인하지 못했습니다.');
});

test('a found asset reads as its facts; nothing else has any', () => {
  const v = {
    name: 'A', status: 'found', amount: 250, units: 0, reissuable: true, has_ipfs: true, ipfs_hash: 'Qm1',
    local: 'not_pinned', owner_token: 'A!', owner_count: 1, holders: 2,
  };
  assert.deepEqual(verifyFacts(v), [['수량', '250'], ['소수 자리', '0'], ['더 찍기', '됨'], ['파일', 'Qm1'],
    ['이 컴퓨터', '이 컴퓨터의 IPFS는 보관하지 않습니다'], ['소유권 토큰', 'A! · 1곳'], ['가진 주소', '2곳']]);
  assert.deepEqual(verifyFacts({ ...v, has_ipfs: false, local: undefined, owner_token: undefined, holders: null }),
    [['수량', '250'], ['소수 자리', '0'], ['더 찍기', '됨'], ['파일', '없음']]);
  assert.deepEqual(verifyFacts({ status: 'not_found' }), []);
});

test('a dropped file reads as the same file, another, or why the IPFS comparison did not run', () => {
  const r = { name: 'ART', file_name: 'a.png', size: 15 };
  const cases = [
    [{ match_kind: 'fingerprint', ipfs_checked: false }, 'a.png (15바이트)은(는) ART에 새겨진 파일과 같습니다 (이 컴퓨터의 지문이 같음).'],
    [{ match_kind: 'ipfs', ipfs_checked: true }, 'a.png (15바이트)은(는) ART에 새겨진 파일과 같습니다 (IPFS 주소가 같음).'],
    [{ match_kind: 'none', ipfs_checked: true }, 'a.png (15바이트)은(는) ART에 새겨진 파일과 다릅니다.'],
    [{ match_kind: 'none', ipfs_checked: false, ipfs_too_big: true }, 'a.png (15바이트)은(는) 지문이 다릅니다. 64MB가 넘어 IPFS 주소로는 대조하지 않았습니다.'],
    [{ match_kind: 'none', ipfs_checked: false, ipfs_too_big: false, file_name: null }, '이 파일 (15바이트)은(는) 지문이 다릅니다. IPFS 파일창고가 답하지 않아 IPFS 주소로는 대조하지 못했습니다.'],
  ];
  for (const [more, want] of cases) assert.equal(fileMatchLine({ ...r, ...more }), want);
});
