import { test } from 'node:test';
import assert from 'node:assert/strict';
import { windowLines, indexFacts, progressText } from '../../ui/src/repair.js';

test('the closed stretch for a reindex reads in hours and minutes, with a warning when tight', () => {
  const at = (w) => windowLines({ need_min: 360, addressindex_on: false, ...w });
  assert.deepEqual(at({ kind: 'window', starts_in_min: 0, window_min: 600, tight: false }).map((l) => l.text),
    ['지금부터 10시간 동안 가게가 닫혀 있습니다. 그때 다시 읽기를 하면 손님을 놓치지 않습니다.']);
  const tight = at({ kind: 'window', starts_in_min: 95, window_min: 400, tight: true });
  assert.match(tight[0].text, /^1시간 35분 뒤부터 6시간 40분 동안/);
  assert.deepEqual(tight[1], { kind: 'notice', text: '닫힌 시간이 빠듯합니다. 적어도 6시간이 걸립니다.' });
  assert.equal(at({ kind: 'window', starts_in_min: 45, window_min: 360, tight: true })[0].text.slice(0, 8), '45분 뒤부터 ');
  for (const kind of ['always_open', 'no_hours', 'bad_hours']) assert.equal(at({ kind }).length, 1, kind);
  assert.deepEqual(windowLines({ kind: 'later' }), []);
});

test('the index facts tell built from wanted, and a run from a consent', () => {
  const cases = [
    [{ armed: false, running: false, want: false, done: false }, ['꺼짐', '하지 않음']],
    [{ armed: true, running: false, want: true, done: false }, ['켜져 있지만 아직 안 만들어짐', '다음에 노드를 켤 때 합니다']],
    [{ armed: true, running: true, want: true, done: false }, ['켜져 있지만 아직 안 만들어짐', '하는 중']],
    [{ armed: false, running: false, want: true, done: true }, ['켜져 있고 다 만들어짐', '하지 않음']],
  ];
  for (const [s, want] of cases) assert.deepEqual(indexFacts(s).map(([, v]) => v), want, JSON.stringify(s));
});

test('a run reads as its percent while it goes, and as its end when it stops', () => {
  assert.equal(progressText({ running: true, progress: 0.4567, blocks: 123456, answers: false }), '45.6% · 블록 123,456');
  assert.equal(progressText({ running: true, progress: 'x', blocks: null }), '0.0%');
  assert.equal(progressText({ running: false, progress: 1, blocks: 10, answers: true }), '다시 읽기를 마쳤습니다. 색인이 답합니다.');
  assert.equal(progressText({ running: false, progress: 0.2, blocks: 10, answers: false }), '다시 읽기가 멈췄습니다 · 블록 10');
});
