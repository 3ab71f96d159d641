import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readDistribution, requestLine, payoutQuestion, payableLine, distributionFacts } from '../../ui/src/rewards.js';

test('the payout form reads as the node is asked, or says what is wrong', () => {
  assert.deepEqual(readDistribution({ asset: ' shopcoin ', height: '120', payWith: '', amount: '1,000.5', skip: 'Ra\n Rb, ' }), {
    ok: true, args: { asset: 'SHOPCOIN', height: 120, payWith: 'RVN', amount: 1000.5, skip: ['Ra', 'Rb'] },
  });
  const refused = [
    [{ asset: ' ', height: '1', amount: '1' }, '자산 이름이 필요합니다.'],
    [{ asset: 'A', height: '1.5', amount: '1' }, '블록 높이는 숫자로 적어 주세요.'],
    [{ asset: 'A', height: '1', amount: '0,5' }, '쉼표(,)는 천 단위를 나눌 때만 씁니다. 소수점은 점(.)으로 적어 주세요. 예: 0.5'],
    [{ asset: 'A', height: '1', amount: '0' }, '나눠 줄 양이 0보다 커야 합니다.'],
    [{ asset: 'A', height: '1', amount: '0.123456789' }, '나눠 줄 양은 숫자로, 소수점 아래 8자리까지 적어 주세요.'],
  ];
  for (const [form, error] of refused) assert.deepEqual(readDistribution(form), { ok: false, error }, JSON.stringify(form));
});

test('a booked snapshot says how far away it is, and the question what goes out to whom', () => {
  assert.equal(requestLine({ asset_name: 'A', block_height: 110 }, 100, 60), 'A · 110번 블록 · 10블록 남음 (약 10분)');
  assert.equal(requestLine({ asset_name: 'A', block_height: 100 }, 100, 60), 'A · 100번 블록 · 기록됨');
  const args = { asset: 'A', height: 90, payWith: 'RVN', amount: 1234.5, skip: ['Rb'] };
  const owners = [{ address: 'Ra' }, { address: 'Rb' }, { address: 'Rc' }];
  assert.equal(payoutQuestion(args, { owners }),
    'A 보유자 2명에게 90번 블록의 보유량대로 나눠 보냅니다.\n보낼 것: 1,234.5 RVN (네트워크 수수료 별도)\n뺀 주소: 1개\n보낸 뒤에는 되돌릴 수 없습니다. 보낼까요?');
  assert.match(payoutQuestion({ ...args, skip: [] }, null), /^A 보유자에게 90번 블록/);
});

test('a snapshot can be paid out on once the chain is the node\'s minimum past it, and not before', () => {
  assert.deepEqual(payableLine(100, 150, 60, 60), { ready: false, text: '노드는 160번 블록부터 나눠 보냅니다: 10블록 뒤 (약 10분).' });
  assert.deepEqual(payableLine(100, 159, 60, 90), { ready: false, text: '노드는 160번 블록부터 나눠 보냅니다: 1블록 뒤 (약 2분).' });
  assert.deepEqual(payableLine(100, 160, 60), { ready: true, text: '160번 블록부터 나눠 보낼 수 있어, 지금 보낼 수 있습니다.' });
  assert.equal(payableLine(100, 101, 0).ready, true);
});

test('the node\'s distribution record reads in the owner\'s words, its status named', () => {
  const record = { 'Asset Name': 'SHOPCOIN', Height: '120', 'Distribution Name': 'RVN', 'Distribution Amount': 1234.5, Status: 2 };
  assert.deepEqual(distributionFacts(record), [
    ['자산', 'SHOPCOIN'], ['기록한 블록', '120'], ['나눠 준 것', 'RVN'], ['총량', '1,234.5'], ['상태', '다 나눠 보냈습니다'],
  ]);
  assert.equal(distributionFacts({ ...record, Status: 3 })[4][1], '지갑 잔액이 모자라 기다립니다');
  assert.equal(distributionFacts({ ...record, Status: 42 })[4][1], '알 수 없는 상태 (42)');
  assert.equal(distributionFacts('Distribution not found'), null);
});
