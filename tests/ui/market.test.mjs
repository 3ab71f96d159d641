import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  assetPatternValid, searchPattern, chainLine, readLot, offerHex, offerFacts, atomsOf, purchaseMemo, readPurchase, purchaseFacts,
  purchaseQuestion,
} from '../../ui/src/market.js';
import { COMMA_REFUSED } from '../../ui/src/send.js';
import { satsRvn } from '../../ui/src/wallet_link.js';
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
  assert.match(chainLine({ chain: 'main', height: 3123456, synced: true }), /^메인넷 · 3,123,456번째 블록/);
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

test('a purchase as typed: whole atoms without a float, the record of the asset, the fee only when given', () => {
  assert.deepEqual(atomsOf('1,000.00000001', '값'), { ok: true, atoms: '100000000001' });
  assert.deepEqual(atomsOf('0.1', '값'), { ok: true, atoms: '10000000' });
  assert.deepEqual(atomsOf('0', '값'), { ok: false, error: '값은(는) 0보다 커야 합니다.' });
  assert.deepEqual(atomsOf('0', '수수료', { zero: true }), { ok: true, atoms: '0' });
  assert.equal(atomsOf('0.000000001', '값').ok, false);
  assert.equal(atomsOf('1,5', '값').error, COMMA_REFUSED);
  assert.equal(purchaseMemo('QS.CUP'), '6a0651532e435550');
  assert.deepEqual(readPurchase({ asset: ' qs.cup ', seller: ' RSELL ', price: '2.5', feeAddress: '', fee: '' }), {
    ok: true,
    args: { asset: 'QS.CUP', sellerAddress: 'RSELL', sellerAtoms: '250000000', feeAddress: null, feeAtoms: '0', memoScript: '6a0651532e435550' },
  });
  assert.equal(readPurchase({ asset: 'CUP', seller: 'R', price: '1' }).error, '살 자산의 이름을 QS.로 시작하게 적어 주세요.');
  assert.equal(readPurchase({ asset: 'QS.CUP', seller: '', price: '1' }).error, '판매자 주소를 적어 주세요.');
});

test('a prepared purchase shows every output but its record, and what leaves the wallet', () => {
  const s = {
    asset: 'QS.CUP', network_fee_atoms: '2260', total_atoms: '260002260',
    outputs: [
      { role: 'seller', address: 'RSELL', atoms: '250000000' }, { role: 'fee', address: 'RFEE', atoms: '10000000' },
      { role: 'memo', address: null, atoms: '0' }, { role: 'change', address: 'RME', atoms: '123' },
    ],
  };
  assert.deepEqual(purchaseFacts(s, satsRvn), [
    ['자산', 'QS.CUP'], ['판매자', '2.5 RVN → RSELL'], ['수수료', '0.1 RVN → RFEE'], ['거스름 (내 지갑으로)', '0.00000123 RVN → RME'],
    ['네트워크 수수료', '0.0000226 RVN'], ['지갑에서 나가는 돈', '2.6000226 RVN'],
  ]);
  assert.equal(purchaseQuestion(s, satsRvn), 'QS.CUP 값으로 RSELL에게 보내고, 모두 2.6000226 RVN이(가) 지갑에서 나갑니다. 보낸 돈은 되돌릴 수 없습니다. 보낼까요?');
});
