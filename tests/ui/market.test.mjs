import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assetPatternValid, searchPattern, chainLine, readLot, offerHex, offerFacts } from '../../ui/src/market.js';
import { rvn } from '../../ui/src/format.js';

test('the search pattern check refuses exactly what the core refuses', () => {
  const cases = [
    ['QS.*', true],
    ['QS.COFFEE*', true],
    ['QS.A_B.C9*', true],
    [`QS.${'A'.repeat(36)}*`, true], // 40 bytes
    [`QS.${'A'.repeat(37)}*`, false], // 41 bytes
    ['QS.coffee*', false],
    ['QS.A*B*', false],
    ['QS.A', false],
    ['QS.A-B*', false],
    ['QS.A B*', false],
    ['XS.A*', false],
    ['*', false],
    [undefined, false],
  ];
  for (const [p, ok] of cases) assert.equal(assetPatternValid(p), ok, String(p));
});

test('what the owner types becomes a pattern the core accepts, or a reason', () => {
  const cases = [
    ['', 'QS.*'],
    ['coffee', 'QS.COFFEE*'],
    [' qs.coffee ', 'QS.COFFEE*'],
    ['QS.COFFEE*', 'QS.COFFEE*'],
    ['cafe.menu', 'QS.CAFE.MENU*'],
    ['커피', null],
    ['a-b', null],
    ['a*b', null],
  ];
  for (const [typed, pattern] of cases) {
    const r = searchPattern(typed);
    assert.equal(r.ok ? r.pattern : null, pattern, typed);
    if (!r.ok) assert.ok(r.error);
  }
});

test('the chain line gives a height only when the node has caught up', () => {
  assert.match(chainLine({ chain: 'main', height: 3123456, synced: true }), /^main · 3,123,456번째 블록/);
  assert.match(chainLine({ chain: 'test', height: null, synced: false }), /따라잡는 중/);
  assert.match(chainLine({ chain: '', height: 5, synced: false }), /^알 수 없는 체인 · .*따라잡는 중/);
  assert.equal(chainLine(null), '—');
});

test('a lot to sell needs a name and positive numbers of at most 8 decimals', () => {
  assert.deepEqual(readLot(' QS.CUP ', '10', '2.5'), { ok: true, asset: 'QS.CUP', amount: 10, price: 2.5 });
  assert.deepEqual(readLot('QS.CUP#a1', '1'), { ok: true, asset: 'QS.CUP#a1', amount: 1 }, 'unique tags keep their letters');
  assert.equal(readLot('QS.CUP', '1,000', '0.00000001').amount, 1000);
  const refused = [
    ['', '1', '1'],
    ['QS CUP', '1', '1'],
    ['QS.CUP', '0', '1'],
    ['QS.CUP', '-1', '1'],
    ['QS.CUP', '1', '0'],
    ['QS.CUP', '1', '0.000000001'],
    ['QS.CUP', 'ten', '1'],
    ['QS.CUP', '1', ''],
  ];
  for (const args of refused) assert.equal(readLot(...args).ok, false, args.join('|'));
});

test('a pasted offer keeps its hex digits only, and a broken one is refused', () => {
  assert.equal(offerHex(' 0A0b\n 0c0D \t'), '0a0b0c0d');
  assert.equal(offerHex('abc'), '');
  assert.equal(offerHex('0g'), '');
  assert.equal(offerHex(''), '');
});

test('an offer check reads as what the buyer pays; a refused one gives nothing to take', () => {
  const pairs = offerFacts({ ok: true, asset: 'QS.CUP', amount: 2, price: 10, each: 5, fee: 0.1, total: 10.1 }, rvn);
  assert.deepEqual(Object.fromEntries(pairs), {
    자산: 'QS.CUP', 수량: '2', 값: '10 RVN', 개당: '5 RVN', 개발비: '0.1 RVN', '모두 (네트워크 수수료 0.1 RVN 별도)': '10.1 RVN',
  });
  assert.equal(offerFacts({ ok: false, why: '이 제안은 이미 팔렸거나 취소됐습니다.' }, rvn), null);
  assert.equal(offerFacts(null, rvn), null);
});
