import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CoreFailure, failureText, showFailure, confirmLines } from '../../ui/src/failure.js';
import { fakeLine, shownText } from './shown.mjs';

// Failures whose words a screen would be tempted to decide by.
const FAILURES = [
  ['send', 'sendtoaddress: Insufficient funds', 'NodeRefused', 'INSUFFICIENT_FUNDS'],
  ['issue_asset', 'SENT_UNKNOWN: 노드가 답하지 않았어요 (issue).', 'SentUnknown'],
  ['member_join', 'NOT_MEMBER: 회원이 아닙니다.', 'Failed'],
  ['wallet_balance', '노드에 닿지 못했습니다. 노드가 꺼져 있습니다.', 'NodeUnreachable'],
];

test('a failure gives its words to no reading but the showing helpers', () => {
  // Every way a screen can turn a value into text, and the planted
  // decisions of a hurried screen: none sees the core's words.
  const readings = {
    message: (f) => f.message,
    string: (f) => String(f),
    template: (f) => `${f}`,
    toString: (f) => f.toString(),
    json: (f) => JSON.stringify(f),
    members: (f) => Object.getOwnPropertyNames(f).map((k) => String(f[k])).join(' '),
    stack: (f) => String(f.stack),
    failureText: (f) => failureText(f),
  };
  // A helper of another page handed the failure.
  const gone = (f) => String(f).includes('Insufficient');
  const decisions = {
    'String(f).includes': (f) => String(f).includes('Insufficient') || String(f).includes('NOT_MEMBER'),
    "message.split(':')[0] ===": (e) => ['sendtoaddress', 'NOT_MEMBER', 'SENT_UNKNOWN'].includes(e.message.split(':')[0]),
    'helper handed the failure': (f) => gone(f),
  };
  for (const [command, text, kind, code] of FAILURES) {
    const f = new CoreFailure(command, text, kind, code);
    for (const [name, read] of Object.entries(readings)) {
      const got = read(f);
      for (const word of ['Insufficient', 'NOT_MEMBER', 'SENT_UNKNOWN', '노드', '회원']) {
        assert.equal(got.includes(word), false, `${kind} ${name}: ${got}`);
      }
    }
    for (const [name, decide] of Object.entries(decisions)) assert.equal(decide(f), false, `${kind} ${name}`);
    // The kind and flags stay data to decide by.
    assert.deepEqual([f.kind, f.command, f.unreachable], [kind, command, kind === 'NodeUnreachable']);
  }
  // The same decisions on a page's own Error do see its words: they are
  // real decisions, held off by the failure alone.
  assert.equal(decisions['String(f).includes'](new Error('NOT_MEMBER: x')), true);
});

test('the showing helpers put the words on the line, with the kind', () => {
  const [refused, lost, member, away] = FAILURES.map(([c, t, k, code]) => new CoreFailure(c, t, k, code));
  const cases = [
    [refused, undefined, '잔액이 모자랍니다.\n(노드의 말: sendtoaddress: Insufficient funds)'],
    [lost, undefined, '노드가 답하지 않았어요 (issue).'],
    [member, undefined, 'NOT_MEMBER: 회원이 아닙니다.'],
    [member, { before: '실패: ', after: ' 다시 해 주세요.' }, '실패: NOT_MEMBER: 회원이 아닙니다. 다시 해 주세요.'],
    [member, '회원만 쓸 수 있어요.', '회원만 쓸 수 있어요.'],
    [member, { words: undefined, orElse: '못 했어요.' }, 'NOT_MEMBER: 회원이 아닙니다.'],
    // The window tells an unreachable node; a line says it only when asked.
    [away, undefined, ''],
    [away, { before: '실패: ' }, ''],
    [away, { orElse: '못 했어요.' }, '못 했어요.'],
    [away, { sayUnreachable: true }, '노드에 닿지 못했습니다. 노드가 꺼져 있습니다.'],
    [new CoreFailure('x', '', 'NodeUnreachable'), { sayUnreachable: true }, '노드에 닿지 못했습니다. 노드가 꺼져 있거나 아직 켜지는 중입니다.'],
    // A page's own text or Error, and a double's plain failure.
    ['주소를 넣어 주세요.', undefined, '주소를 넣어 주세요.'],
    [new Error('금액이 올바르지 않아요.'), undefined, '금액이 올바르지 않아요.'],
    [{ kind: 'Failed', message: '꺼져 있습니다' }, undefined, '꺼져 있습니다'],
    [null, undefined, ''],
  ];
  for (const [failure, how, want] of cases) assert.equal(shownText(failure, how), want, `${failure?.kind} ${JSON.stringify(how)}`);
  const line = fakeLine();
  showFailure(line, member);
  assert.deepEqual([line.text, line.dataset.kind], ['NOT_MEMBER: 회원이 아닙니다.', 'Failed']);
});

test("the window's question holds a failure's words between the page's lines", () => {
  const asked = [];
  globalThis.window = { confirm: (text) => (asked.push(text), true) };
  try {
    const failure = new CoreFailure('sample_fill', '가게 자료가 이미 있습니다.', 'Conflict');
    assert.equal(confirmLines([failure, '', '샘플로 채울까요?']), true);
    assert.equal(confirmLines(['받는 주소: R1', new CoreFailure('send_fee', '', 'NodeUnreachable'), '보낼까요?']), true);
    assert.deepEqual(asked, ['가게 자료가 이미 있습니다.\n\n샘플로 채울까요?', '받는 주소: R1\n\n보낼까요?']);
  } finally {
    delete globalThis.window;
  }
});
