import { test } from 'node:test';
import assert from 'node:assert/strict';
import { lockLabel, typedWords, checkLines, restoreView } from '../../ui/src/security.js';

test('the lock reads as the node reports it, an open window in whole minutes', () => {
  const now = 1_800_000_000;
  const cases = [
    [{ encrypted: false, unlocked: true, unlocked_until: null }, '암호가 걸려 있지 않습니다'],
    [{ encrypted: true, unlocked: false, unlocked_until: 0 }, '암호가 걸려 있고 잠겨 있습니다'],
    [{ encrypted: true, unlocked: true, unlocked_until: now + 61 }, '암호가 걸려 있고, 2분 동안 열려 있습니다'],
    [{ encrypted: true, unlocked: true, unlocked_until: now + 5 }, '암호가 걸려 있고, 1분 동안 열려 있습니다'],
    // The node's own clock ran out before ours: it is locked by now.
    [{ encrypted: true, unlocked: true, unlocked_until: now - 1 }, '암호가 걸려 있고 잠겨 있습니다'],
    [null, '—'],
  ];
  for (const [state, want] of cases) assert.equal(lockLabel(state, now), want, JSON.stringify(state));
});

test('typed words are counted and sent in one spacing and case', () => {
  assert.deepEqual(typedWords('  Abandon\tability\n\nABLE  '), { text: 'abandon ability able', count: 3 });
  assert.deepEqual(typedWords(''), { text: '', count: 0 });
  assert.deepEqual(typedWords(undefined), { text: '', count: 0 });
});

test('a words check shows the core sentence for refused words, else what it found', () => {
  const refused = { ok: false, kind: 'unknown', at: [3], count: 0, message: '3번째 단어를 목록에서 찾지 못했습니다.' };
  assert.deepEqual(checkLines(refused), [{ kind: 'error', text: refused.message }]);

  const same = checkLines({ ok: true, count: 12, first: 'RAbc', same_wallet: true, history: 'found' });
  assert.deepEqual(same.map((l) => l.kind), ['ok', 'notice', 'muted']);
  assert.match(same[0].text, /12개.*RAbc$/);
  assert.equal(same[2].text, '이 단어의 주소로 오간 거래가 있습니다.');

  // Node off: neither the same-wallet fact nor the history is known.
  assert.deepEqual(checkLines({ ok: true, count: 12, first: 'RAbc', same_wallet: null, history: 'unknown' }).map((l) => l.kind), ['ok']);
});

test('a restore offers only the steps its stage allows, and is followed while it moves', () => {
  const status = (stage, more = {}) => ({ state: { stage, aside: 'wallet.dat.before-words-1' }, busy: false, rescanning: false, ...more });
  const cases = [
    // [answer, moving, can rescan, abort, undo, close]
    [{}, false, false, false, false, false],
    [{ busy: true }, true, false, false, false, false],
    [status('creating', { busy: true }), true, false, false, false, false],
    [status('rescanning', { busy: true, rescanning: true }), true, false, true, false, false],
    [status('rescan_stopped'), false, true, false, true, true],
    [status('reindexing'), true, false, false, true, true],
    [status('done'), false, true, false, true, true],
    [status('undone'), false, true, false, false, true],
    [status('closed'), false, false, false, false, true],
    [{ state: { stage: 'done' }, busy: false }, false, true, false, false, true],
    // Cut off while it stopped the node: still, and its undo ends it.
    [{ state: { stage: 'stopping' }, busy: false }, false, false, false, true, false],
    [{ state: { stage: 'stopping' }, busy: true }, true, false, false, false, false],
  ];
  for (const [answer, moving, rescan, abort, undo, close] of cases) {
    const v = restoreView(answer);
    assert.equal(v.moving, moving, `moving ${JSON.stringify(answer)}`);
    assert.deepEqual(v.can, { rescan, abort, undo, close }, JSON.stringify(answer));
  }
});

test('a restore reads its stage, progress and the core texts', () => {
  const v = restoreView({ state: { stage: 'rescanning', why: '' }, busy: true, rescanning: true, error: '노드가 답하지 않습니다.', progress: { height: 1200, tip: 2400, pct: 50, eta_min: 3 } });
  assert.equal(v.label, '지난 거래를 찾는 중');
  assert.equal(v.progress, '50.0% · 블록 1200 / 2400 · 약 3분 남음');
  assert.equal(v.error, '노드가 답하지 않습니다.');
  assert.equal(restoreView({ state: { stage: 'reindexing' }, progress: { height: null, pct: 12.3 } }).progress, '12.3%');
  assert.equal(restoreView({ state: { stage: 'someday' } }).label, 'someday', 'an unknown stage shows as it is');
});
