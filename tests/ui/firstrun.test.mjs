import { test } from 'node:test';
import assert from 'node:assert/strict';
import { initial, step, nextCall, reportLines } from '../../ui/src/firstrun.js';

const none = { mode: '', chosen: false, inferred: false };
const wallet = { mode: 'wallet', chosen: true, inferred: false };
const report = {
  notes: ['노드 설정을 맞췄습니다.'],
  started: [{ what: '노드', note: '켰습니다.', reindexing: true }],
  skipped: [{ what: 'IPFS', why: '지갑 모드입니다.' }],
  mining: { ready: false, why: '채굴 프로그램이 없습니다.' },
};

function run(events, from = initial) {
  return events.reduce(step, from);
}

test('a first run asks, saves the choice, then waits for the report', () => {
  let s = run([{ type: 'mode', mode: none }]);
  assert.equal(s.phase, 'ask');
  assert.equal(nextCall(s), null, 'nothing is called while the owner decides');
  s = step(s, { type: 'choose', mode: 'shop' });
  assert.deepEqual(nextCall(s), { command: 'mode_set', args: { mode: 'shop' } });
  s = step(s, { type: 'mode', mode: { mode: 'shop', chosen: true, inferred: false } });
  assert.equal(s.phase, 'waiting');
  assert.deepEqual(nextCall(s), { command: 'boot_report', args: {} });
});

test('a chosen or inferred mode goes straight to the report', () => {
  for (const mode of [wallet, { mode: 'shop', chosen: true, inferred: true }]) {
    const s = run([{ type: 'mode', mode }]);
    assert.equal(s.phase, 'waiting', JSON.stringify(mode));
  }
});

test('a refused save asks again and shows the core text', () => {
  const text = '고를 수 있는 것은 「돕기」·「지갑」·「장사」 셋뿐입니다.';
  const s = run([{ type: 'mode', mode: none }, { type: 'choose', mode: 'x' }, { type: 'failed', failure: text }]);
  assert.equal(s.phase, 'ask');
  assert.equal(s.error, text);
  assert.equal(step(s, { type: 'choose', mode: 'help' }).error, '', 'a new choice clears the old failure');
});

test('events out of turn change nothing', () => {
  const asking = run([{ type: 'mode', mode: none }]);
  const saving = step(asking, { type: 'choose', mode: 'help' });
  const cases = [
    [initial, { type: 'choose', mode: 'shop' }],
    [initial, { type: 'dismiss' }],
    [saving, { type: 'choose', mode: 'shop' }],
    [asking, { type: 'report', report }],
    [asking, { type: 'dismiss' }],
  ];
  for (const [state, event] of cases) assert.equal(step(state, event), state, `${state.phase} + ${event.type}`);
});

test('a pending report keeps waiting; the real one is shown until dismissed', () => {
  let s = run([{ type: 'mode', mode: wallet }, { type: 'report', report: { pending: true } }]);
  assert.equal(s.phase, 'waiting');
  assert.deepEqual(nextCall(s), { command: 'boot_report', args: {} });
  s = step(s, { type: 'failed', failure: '기다리던 일이 도중에 멈췄습니다' });
  assert.equal(s.phase, 'waiting', 'a failed poll is tried again');
  s = step(s, { type: 'report', report });
  assert.equal(s.phase, 'report');
  assert.equal(s.error, '');
  assert.equal(nextCall(s), null);
  assert.equal(step(s, { type: 'dismiss' }).phase, 'done');
});

test('the node\'s start follows the node\'s own figures once it answers', () => {
  const catchUp = '따라잡는 중입니다. 처음이면 며칠 걸릴 수 있습니다 — 남은 시간은 「노드 → 동기화와 연결」에서 보입니다';
  const started = { notes: [], started: [{ what: '노드', note: catchUp, reindexing: false }, { what: 'IPFS', note: '' }], skipped: [] };
  const nodeLine = (sync) => reportLines(started, sync)[0].text;
  assert.equal(nodeLine(null), `노드: ${catchUp}`, 'before the node answers, the start\'s own note');
  assert.equal(nodeLine({ synced: true, blocks: 121, headers: 121 }), '노드: 켰습니다 — 다 따라잡음 (블록 121 / 121)');
  assert.equal(nodeLine({ synced: false, blocks: 50, headers: 1210 }), `노드: ${catchUp} (블록 50 / 1,210)`);
  assert.equal(reportLines(started, { synced: true, blocks: 1, headers: 1 })[1].text, 'IPFS: 켰습니다.');
  // A rebuild keeps its own note: it takes hours whatever the figures say now.
  const rebuild = { started: [{ what: '노드', note: '자산 색인을 만드느라…', reindexing: true }] };
  assert.equal(reportLines(rebuild, { synced: true, blocks: 5, headers: 5 })[0].text, '노드: 자산 색인을 만드느라… (다시 색인하는 중)');
});

test('report lines keep the order notes, started, skipped, mining', () => {
  assert.deepEqual(reportLines(report), [
    { kind: 'note', text: '노드 설정을 맞췄습니다.' },
    { kind: 'started', text: '노드: 켰습니다. (다시 색인하는 중)' },
    { kind: 'skipped', text: 'IPFS: 지갑 모드입니다.' },
    { kind: 'mining', text: '채굴 프로그램이 없습니다.' },
  ]);
  assert.deepEqual(reportLines({ notes: [], started: [], skipped: [], mining: {} }), []);
  // A bare name is no line: a start says what happened.
  assert.deepEqual(reportLines({ started: [{ what: 'IPFS' }] }), [{ kind: 'started', text: 'IPFS: 켰습니다.' }]);
});
