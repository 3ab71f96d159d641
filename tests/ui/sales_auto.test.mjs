import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  exposureLines, balanceLine, addressesOf, ownerTokensLine, autoOffers, offerAssets, fulfilQuestion, fulfilLines, usageLines,
  rebuiltLine,
} from '../../ui/src/sales_auto.js';
import { COMMA_REFUSED } from '../../ui/src/send.js';

test('automatic delivery says whether it is on and what is at stake', () => {
  assert.deepEqual(exposureLines({ rvn: 12.5, krw: 34567, armed: true }),
    ['자동 배송이 켜져 있습니다.', '사람 없이 나갈 수 있는 금액: 12.5 RVN (약 34,567)']);
  assert.deepEqual(exposureLines({ rvn: 0, krw: null, armed: false }),
    ['자동 배송이 꺼져 있습니다.', '사람 없이 나갈 수 있는 금액: 0 RVN']);
});

test('the sales account balance reads every satoshi, far past what a float holds', () => {
  const cases = [
    [{ confirmedSats: '0', checked: 1 }, '확인된 잔액 0 RVN · 주소 1개'],
    [{ confirmedSats: '150000000', checked: 2 }, '확인된 잔액 1.5 RVN · 주소 2개'],
    [{ confirmedSats: '2100000000000000001', checked: 100 }, '확인된 잔액 21,000,000,000.00000001 RVN · 주소 100개'],
    [{ confirmedSats: '-5', checked: 1 }, '잔액을 읽지 못했습니다.'],
    [null, '잔액을 읽지 못했습니다.'],
  ];
  for (const [r, want] of cases) assert.equal(balanceLine(r), want);
});

test('addresses are taken from lines, spaces and commas, each once', () => {
  assert.deepEqual(addressesOf(' RA1\nRB2, RA1  RC3,,'), ['RA1', 'RB2', 'RC3']);
  assert.deepEqual(addressesOf(''), []);
});

test('the deliveries typed a row each: the offers the core takes, or the row and field as the form names them', () => {
  const one = { asset: 'CUP', qty: 1, address: 'RPAY', deliver_to: 'RBUY', daily_cap: 5, rvn: 2, krw: 3000 };
  const typed = { asset: ' CUP ', qty: '1', address: 'RPAY', deliver_to: 'RBUY', daily_cap: '5', rvn: '2', krw: '3,000' };
  const blank = { asset: '', qty: ' ', address: '', deliver_to: '', daily_cap: '', rvn: '', krw: '' };
  assert.deepEqual(autoOffers([typed]), { offers: [one] });
  // A blank row is passed over; the price in won may be left out.
  const { krw, ...unpriced } = one;
  assert.deepEqual(autoOffers([blank, { ...typed, krw: '' }]), { offers: [unpriced] });
  const cases = [
    [[], '자동 배송이 하나도 없습니다. 한 줄 이상 적어 주세요.'],
    [[blank], '자동 배송이 하나도 없습니다. 한 줄 이상 적어 주세요.'],
    [[typed, { ...typed, deliver_to: ' ' }], '2번째 배송의 「자산 받을 주소」을(를) 적어 주세요.'],
    [[{ asset: 'X' }], '1번째 배송의 「보낼 수량」을(를) 적어 주세요.'],
    [[{ ...typed, rvn: 'two' }], '1번째 배송의 「값 (RVN)」은(는) 숫자로 적어 주세요.'],
    [[{ ...typed, daily_cap: '0' }], '1번째 배송의 「하루 한도」은(는) 0보다 커야 합니다.'],
    [[{ ...typed, qty: '1,5' }], `1번째 배송의 「보낼 수량」: ${COMMA_REFUSED}`],
    [[{ ...typed, krw: '3000.5' }], '1번째 배송의 「값 (원, 없어도 됨)」은(는) 숫자로 적어 주세요.'],
  ];
  for (const [rows, want] of cases) assert.deepEqual(autoOffers(rows), { error: want }, JSON.stringify(rows));
  // No member's own name in what the owner reads.
  for (const [, want] of cases) assert.doesNotMatch(want, /deliver_to|daily_cap|qty|rvn\b|asset/);
  assert.deepEqual(offerAssets([one, { ...one, address: 'R2' }, { ...one, asset: 'MUG' }]), ['CUP', 'MUG']);
});

test('a pass reads as each payment sent or passed over, and an empty pass says so', () => {
  assert.deepEqual(fulfilLines({ sent: [], skipped: [] }), [{ ok: true, text: '걸어 둔 주소로 들어온 결제가 없어 보낸 것이 없습니다.' }]);
  assert.deepEqual(fulfilLines({
    error: '지갑이 잠겨 있어 자동 발송을 하지 못했습니다.',
    sent: [{ qty: 1, asset: 'CUP', to: 'RBUY', txid: 'ab' }],
    skipped: [
      { asset: 'CUP', address: 'R1', why: '확인 대기', confirmations: 1, need: 3 },
      { asset: 'CUP', address: 'R2', why: '오늘 자동 발송 한도 도달', sent_today: 5, cap: 5 },
      { asset: 'CUP', address: 'R3', why: '받을 주소를 모름' },
    ],
  }), [
    { ok: false, text: '지갑이 잠겨 있어 자동 발송을 하지 못했습니다.' },
    { ok: true, text: '1 × CUP → RBUY · 보냄 (ab)' },
    { ok: false, text: 'CUP · R1 · 확인 대기 (확인 1 / 3번)' },
    { ok: false, text: 'CUP · R2 · 오늘 자동 발송 한도 도달 (오늘 5 / 한도 5)' },
    { ok: false, text: 'CUP · R3 · 받을 주소를 모름' },
  ]);
});

test('the owner tokens, today\'s figures and the rebuilt list read in Korean', () => {
  assert.equal(ownerTokensLine([]), '이 컴퓨터의 지갑에는 소유권 토큰이 없습니다.');
  assert.equal(ownerTokensLine(['A!', 'B!']), '이 컴퓨터의 지갑에 소유권 토큰이 있습니다: A!, B! — 다른 지갑으로 옮겨야 자동 배송을 켤 수 있습니다.');
  assert.deepEqual(usageLines({ CUP: 1.5 }, ['CUP', 'MUG']), ['CUP: 오늘 자동으로 1.5개 보냄', 'MUG: 오늘 자동으로 0개 보냄']);
  assert.equal(rebuiltLine({ delivered: [], count: 0 }), '지갑이 이미 보낸 판매를 찾지 못했습니다. 배송 기록은 그대로입니다.');
  assert.equal(rebuiltLine({ delivered: [{ asset: 'CUP', address: 'R1' }], count: 1 }), '지갑이 이미 보낸 판매 1건을 보낸 것으로 기록했습니다: CUP (R1)');
  assert.match(fulfilQuestion([{ qty: 1, asset: 'CUP', deliver_to: 'RBUY', address: 'RPAY', rvn: 2 }]), /^결제가 확인된 판매마다.*\n- 1 × CUP → RBUY \(RPAY 에 2 RVN이 들어왔을 때\)\n보낸 자산은 되돌릴 수 없습니다. 보낼까요\?$/s);
});
