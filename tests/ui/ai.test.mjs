import { test } from 'node:test';
import assert from 'node:assert/strict';
import { keyRows, connectionAdvice, modelRows, moveInOrder, answeredByLine, debateSides } from '../../ui/src/ai.js';

test('key rows tell where each key is and never more than its last four', () => {
  const status = {
    has_key: { anthropic: true, openai: false, google: true, custom: false },
    available: { anthropic: true, google: true, custom: true },
    configured: { anthropic: true, custom: true },
    last4: { anthropic: 'wxyz', google: '1234', openai: '' },
    storage_sources: { anthropic: 'keychain', google: 'device-encrypted', openai: 'none' },
    storage_errors: { groq: '보안 저장소를 쓸 수 없습니다' },
    custom_label: '가게 서버',
  };
  const rows = Object.fromEntries(keyRows(status).map((r) => [r.id, r]));
  assert.equal(keyRows(status).length, 7);
  assert.deepEqual([rows.anthropic.state, rows.anthropic.where, rows.anthropic.inDeviceFile], ['저장됨 …wxyz', 'OS 보안 저장소', false]);
  assert.deepEqual([rows.google.where, rows.google.inDeviceFile, rows.google.usable], ['이 컴퓨터의 암호화 파일', true, true]);
  assert.deepEqual([rows.openai.state, rows.openai.where, rows.openai.usable], ['키 없음', '', false]);
  assert.equal(rows.groq.state, '보안 저장소를 쓸 수 없습니다');
  // A custom server used without a key is still usable.
  assert.deepEqual([rows.custom.state, rows.custom.usable, rows.custom.label], ['키 없이 씀', true, '직접 지정한 서버 (가게 서버)']);
  // A broken answer shows every provider without a key.
  assert.ok(keyRows(null).every((r) => r.state === '키 없음' && !r.usable));
});

test('connection advice per kind, with the status only where the core gave one', () => {
  const cases = [
    [null, '연결됩니다.'],
    [{ kind: 'rejected', status: 401 }, '키가 거절되었습니다 (HTTP 401). 키가 맞는지, 아직 쓸 수 있는지 확인해 주세요.'],
    [{ kind: 'quota', status: 429 }, '사용 한도에 걸렸습니다 (HTTP 429). 요금제나 잔액을 확인해 주세요.'],
    [{ kind: 'http', status: 404 }, '뜻밖의 응답입니다 (HTTP 404).'],
    [{ kind: 'network' }, '연결하지 못했습니다. 인터넷 연결을 확인해 주세요.'],
    [{ kind: 'setup' }, '키나 서버 주소가 아직 없습니다. 먼저 저장해 주세요.'],
  ];
  for (const [answer, text] of cases) assert.equal(connectionAdvice(answer), text);
});

test('model rows follow the provider order and moving stays inside the list', () => {
  const rows = modelRows({ google: { model: '', default: 'gemini-x' }, anthropic: { model: 'claude-y', default: 'claude-z' } });
  assert.deepEqual(rows.map((r) => [r.id, r.model, r.fallback]), [['anthropic', 'claude-y', 'claude-z'], ['google', '', 'gemini-x']]);
  const order = ['anthropic', 'openai', 'google'];
  assert.deepEqual(moveInOrder(order, 2, -1), ['anthropic', 'google', 'openai']);
  assert.deepEqual(moveInOrder(order, 0, -1), order);
  assert.deepEqual(moveInOrder(order, 2, 1), order);
  assert.deepEqual(order, ['anthropic', 'openai', 'google']);
});

test('an answer in turn names who answered and the order asked; a debate side that failed says so', () => {
  assert.equal(answeredByLine({ text: 'x', provider: 'openai', tried: ['anthropic', 'openai'] }),
    '답한 곳: OpenAI (ChatGPT) · 물어본 차례: Anthropic (Claude) → OpenAI (ChatGPT)');
  assert.equal(answeredByLine({ text: 'x', provider: 'groq', tried: ['groq'] }), '답한 곳: Groq');
  assert.deepEqual(debateSides({ a: { provider: 'google', text: '네' }, b: { provider: '', error: '시간 초과' } }), [
    { side: 'a', label: 'Google (Gemini)', text: '네', failed: false },
    { side: 'b', label: '답하지 못한 곳', text: '답을 받지 못했습니다: 시간 초과', failed: true },
  ]);
  // An empty reply is still the provider's answer.
  assert.equal(debateSides({ a: { provider: 'xai', text: '' }, b: null })[0].failed, false);
  assert.equal(debateSides({ a: { provider: 'xai', text: '' }, b: null })[1].failed, true);
});
