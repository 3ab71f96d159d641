import { test } from 'node:test';
import assert from 'node:assert/strict';
import { workNames, issueArgs, nextStep, resolveLine, finishedRows } from '../../ui/src/create.js';

test('works are named under the brand, upper-cased, blanks dropped', () => {
  assert.deepEqual(workNames('ACME', ' a1, b-2\n c3 ,,'), ['ACME#A1', 'ACME#B-2', 'ACME#C3']);
  assert.deepEqual(workNames('ACME', ''), []);
});

test('each step sends only what it uses', () => {
  assert.deepEqual(issueArgs({ step: 'brand', brand: 'ACME', names: ['ACME#A'], quantity: 5, historyId: 'h' }),
    { step: 'brand', brand: 'ACME', names: [], quantity: 0, historyId: 'h' });
  assert.deepEqual(issueArgs({ step: 'ticket', brand: 'ACME', names: ['ACME/VIP'], quantity: 20, passphrase: 'p' }),
    { step: 'ticket', brand: 'ACME', names: ['ACME/VIP'], quantity: 20, passphrase: 'p' });
  assert.deepEqual(issueArgs({ step: 'uniques', brand: 'ACME', names: ['ACME#A'], fingerprint: 'Qm1', passphrase: '' }),
    { step: 'uniques', brand: 'ACME', names: ['ACME#A'], quantity: 0, ipfsHash: 'Qm1' });
});

test('the next step follows the entry; none while a send is open or once done', () => {
  const rows = [
    [{ status: 'started', kind: 'work' }, 'brand'],
    [{ status: 'brand-sent', kind: 'work' }, 'uniques'],
    [{ status: 'brand-sent', kind: 'ticket' }, 'ticket'],
    [{ status: 'sending' }, null],
    [{ status: 'sent-unknown' }, null],
    [{ status: 'done' }, null],
    [null, null],
  ];
  for (const [entry, step] of rows) assert.equal(nextStep(entry), step, JSON.stringify(entry));
});

test('only a check that says not-sent offers the owner to settle it so', () => {
  assert.equal(resolveLine({ state: 'unknown', waited: 600 }).notSent, false);
  assert.match(resolveLine({ state: 'unknown', waited: 600 }).text, /10분/);
  assert.equal(resolveLine({ state: 'not-sent', waited: 4000 }).notSent, true);
  assert.equal(resolveLine({ state: 'done', entry: {} }).text, '정리됐어요: 끝남');
  assert.equal(resolveLine(null).notSent, false);
});

test('finished rows keep what can be shown', () => {
  assert.deepEqual(finishedRows([{ id: 'a', title: 't', brand: 'B', names: ['B#1', 3], done_at: 9, kind: 'work' },
    { id: 'b', kind: 'ticket' }, { title: 'x' }, null]),
  [{ id: 'a', title: 't', brand: 'B', names: ['B#1'], doneAt: 9, printable: true },
    { id: 'b', title: '', brand: '', names: [], doneAt: 0, printable: false }]);
  assert.deepEqual(finishedRows({}), []);
});
