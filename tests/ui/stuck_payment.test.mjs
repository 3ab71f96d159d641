import { test } from 'node:test';
import assert from 'node:assert/strict';
import { stuckRefusal, settleStuck, PAYOUT_UNCONFIRMED } from '../../ui/src/send.js';
import { CoreFailure } from '../../ui/src/failure.js';

const REFUSAL = '이전 지급 결과가 미확인입니다. 재송금하지 말고 거래 내역과 지급 기록을 대표에게 확인받아 주세요. (미확인 지급: 가게 결제 · R1 · 1 RVN · 2026-01-01 10:00)';

test('only the refusal of an unconfirmed earlier payment offers settling, by its kind', () => {
  const cases = [
    [new CoreFailure('send_rvn', REFUSAL, PAYOUT_UNCONFIRMED), true],
    // an error line's dataset, as the screens keep the kind
    [{ kind: 'PayoutUnconfirmed' }, true],
    // the same words under another kind, and other failures
    [new CoreFailure('send_rvn', REFUSAL, 'Failed'), false],
    [new CoreFailure('send_rvn', 'SENT_UNKNOWN: 노드가 답하지 않았어요', 'SentUnknown'), false],
    [{}, false],
    [REFUSAL, false],
    [null, false],
    [undefined, false],
  ];
  for (const [failure, stuck] of cases) assert.equal(stuckRefusal(failure), stuck, JSON.stringify(failure));
});

test('settling asks send_ack with the kind and says what the core found', async () => {
  const asked = [];
  const answers = {
    paid: { settled: 'paid', say: '이전 지급은 나갔습니다. 다시 보내지 마세요. 거래 번호: ab' },
    none: null,
  };
  const invoke = (answer) => async (command, args) => {
    asked.push([command, args]);
    if (answer instanceof Error) throw answer;
    return answers[answer];
  };
  assert.equal(await settleStuck(invoke('paid'), 'order', 'ui-1'), answers.paid.say);
  assert.deepEqual(asked, [['send_ack', { requestId: 'ui-1', kind: 'order' }]]);
  assert.equal(await settleStuck(invoke('none'), 'sale', 'x'), null);
  // Still waiting: the refusal itself, so that its kind keeps the way to settle.
  const waiting = new CoreFailure('send_ack', REFUSAL, PAYOUT_UNCONFIRMED);
  const again = await settleStuck(invoke(waiting), 'wallet-link', 'r');
  assert.equal(again, waiting);
  assert.equal(stuckRefusal(again), true);
  const gone = Object.assign(new Error('no command'), { notFound: true });
  assert.equal(await settleStuck(invoke(gone), 'send', 'r'), null);
});

test('a kind kept per name is settled in the lane of that name', async () => {
  const asked = [];
  const invoke = async (command, args) => {
    asked.push([command, args]);
    return { settled: 'aborted', say: '이전 지급은 노드 지갑에 없어 보내지 않은 것으로 정리했습니다. 필요하면 다시 보내 주세요.' };
  };
  await settleStuck(invoke, 'mint', 'mint', '#VIP');
  await settleStuck(invoke, 'mint', 'mint', '');
  assert.deepEqual(asked, [
    ['send_ack', { requestId: 'mint', kind: 'mint', scope: '#VIP' }],
    ['send_ack', { requestId: 'mint', kind: 'mint' }],
  ]);
});
