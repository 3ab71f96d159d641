import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  issueRoad, heldBack, isSentUnknown, unknownMemo, unknownLine,
  readRestricted, readQualifier, readUniqueBatch, readTagging, readFreeze, roadTarget, listLines,
} from '../../ui/src/assets.js';
import { CoreFailure } from '../../ui/src/failure.js';
import { shownText } from './shown.mjs';

const LOST = 'SENT_UNKNOWN: 노드가 180초 안에 답하지 않았어요 (issue). 보냈는지 아직 몰라요 — 기록될 때까지 기다려 주세요. 같은 것을 다시 보내지 마세요.';

class Failure extends Error {
  constructor(text, notFound = false, kind = 'Failed') {
    super(text);
    this.notFound = notFound;
    this.kind = kind;
  }
}

// A core that records every call; `answers` maps a command to a value or a
// function of the arguments (throwing for a failure).
function fakeCore(answers) {
  const calls = [];
  const invoke = async (name, args) => {
    calls.push([name, args]);
    const a = answers[name];
    return typeof a === 'function' ? a(args) : a;
  };
  return { calls, invoke, names: () => calls.map(([n, a]) => (n === 'issue_unknown_mark' ? `${n}:${a.state}` : n)) };
}
const memoryStorage = () => {
  const m = new Map();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, String(v)), raw: m };
};
const target = { name: '#VIP', kind: 'qualifier', probe: '#VIP' };

test('a send goes out between a "sending" mark and its clearing, and answers the core value', async () => {
  const core = fakeCore({ issue_unknown_check: { state: 'none', since: null }, issue_qualifier: { txid: 'ab'.repeat(32) } });
  const memo = unknownMemo(memoryStorage());
  const out = await issueRoad(core.invoke, target, () => core.invoke('issue_qualifier', { name: '#VIP' }), { memo });
  assert.deepEqual(out, { value: { txid: 'ab'.repeat(32) } });
  assert.deepEqual(core.names(), ['issue_unknown_check', 'issue_unknown_mark:sending', 'issue_qualifier', 'issue_unknown_clear']);
  assert.deepEqual(core.calls[1][1], { name: '#VIP', kind: 'qualifier', probe: '#VIP', state: 'sending' });
  assert.deepEqual(memo.list(), []);
});

test('a lost answer is marked unknown, remembered, never cleared, and told without the machine prefix', async () => {
  const core = fakeCore({
    issue_unknown_check: { state: 'none' },
    issue_qualifier: () => { throw new CoreFailure('issue_qualifier', LOST, 'SentUnknown'); },
  });
  const memo = unknownMemo(memoryStorage());
  const out = await issueRoad(core.invoke, target, () => core.invoke('issue_qualifier', {}), { memo });
  assert.equal(out.unknown, true);
  assert.equal(shownText(out.error), LOST.slice('SENT_UNKNOWN: '.length));
  assert.deepEqual(core.names(), ['issue_unknown_check', 'issue_unknown_mark:sending', 'issue_qualifier', 'issue_unknown_mark:unknown']);
  assert.deepEqual(memo.list(), [target]);
});

test('any other failure clears the mark and shows the core text unchanged', async () => {
  const refusal = '지갑이 잠겨 있습니다. 암호가 필요합니다.';
  const core = fakeCore({ issue_unknown_check: { state: 'none' }, issue_qualifier: () => { throw new Failure(refusal); } });
  const memo = unknownMemo(memoryStorage());
  const out = await issueRoad(core.invoke, target, () => core.invoke('issue_qualifier', {}), { memo });
  assert.equal(out.unknown, false);
  assert.equal(shownText(out.error), refusal);
  assert.deepEqual(core.names(), ['issue_unknown_check', 'issue_unknown_mark:sending', 'issue_qualifier', 'issue_unknown_clear']);
  assert.deepEqual(memo.list(), []);
  // An earlier mint of the name still unsettled: its kind comes along.
  const held = fakeCore({ issue_unknown_check: { state: 'none' }, issue_qualifier: () => { throw new Failure(refusal, false, 'PayoutUnconfirmed'); } });
  assert.equal((await issueRoad(held.invoke, target, () => held.invoke('issue_qualifier', {}))).error.kind, 'PayoutUnconfirmed');
});

test('an earlier issue still open holds the send back before anything is marked', async () => {
  for (const state of ['sending', 'unknown', 'pending', 'landed', 'something new']) {
    const core = fakeCore({ issue_unknown_check: { state, since: 1700000000 } });
    let sent = false;
    const out = await issueRoad(core.invoke, target, async () => (sent = true));
    assert.equal(typeof out.held, 'string', state);
    assert.ok(out.held.length > 0, state);
    assert.equal(sent, false, state);
    assert.deepEqual(core.names(), ['issue_unknown_check'], state);
  }
  assert.equal(heldBack({ state: 'none' }), null);
});

test('without the road commands only the send goes; a failing check or mark sends nothing', async () => {
  const missing = fakeCore({ issue_unknown_check: () => { throw new Failure('Command issue_unknown_check not found', true); }, reissue: { txid: 't' } });
  assert.deepEqual(await issueRoad(missing.invoke, target, () => missing.invoke('reissue', {})), { value: { txid: 't' } });
  assert.deepEqual(missing.names(), ['issue_unknown_check', 'reissue']);

  const noNode = '노드에 닿지 못했습니다 (127.0.0.1:8766): connection refused';
  const blind = fakeCore({ issue_unknown_check: () => { throw new Failure(noNode); } });
  let sent = false;
  const blinded = await issueRoad(blind.invoke, target, async () => (sent = true));
  assert.deepEqual([shownText(blinded.error), blinded.unknown], [noNode, false]);
  // A node out of reach: the form says which case it is, in the core's words.
  const away = '노드에 닿지 못했습니다. 노드가 꺼져 있습니다.';
  const gone = fakeCore({ issue_unknown_check: () => { throw new CoreFailure('issue_unknown_check', away, 'NodeUnreachable'); } });
  const unreached = await issueRoad(gone.invoke, target, async () => (sent = true));
  assert.deepEqual([shownText(unreached.error, { sayUnreachable: true }), unreached.unknown], [away, false]);

  const unwritable = '이 컴퓨터에 기록을 남기지 못했어요. 앱 자료 폴더 권한과 여유 공간을 확인해 주세요.';
  const noRecord = fakeCore({ issue_unknown_check: { state: 'none' }, issue_unknown_mark: () => { throw new Failure(unwritable); } });
  const unrecorded = await issueRoad(noRecord.invoke, target, async () => (sent = true));
  assert.deepEqual([shownText(unrecorded.error), unrecorded.unknown], [unwritable, false]);
  assert.equal(sent, false);
});

test('the wallet is opened around the mark and the send, never around the check', async () => {
  const core = fakeCore({ issue_unknown_check: { state: 'none' }, issue_asset: { txid: 'x' } });
  const order = [];
  const open = async (inside) => {
    order.push(`open after ${core.names().join(',')}`);
    try {
      return await inside();
    } finally {
      order.push(`lock after ${core.names().at(-1)}`);
    }
  };
  await issueRoad(core.invoke, { name: 'CAFE', kind: 'root' }, () => core.invoke('issue_asset', {}), { open });
  assert.deepEqual(order, ['open after issue_unknown_check', 'lock after issue_unknown_clear']);
  // An open that refuses (a wrong passphrase) leaves no mark behind.
  const refused = fakeCore({ issue_unknown_check: { state: 'none' } });
  const wrong = () => Promise.reject(new Failure('암호가 틀렸습니다.'));
  await assert.rejects(issueRoad(refused.invoke, target, async () => 1, { open: wrong }), /암호가 틀렸습니다/);
  assert.deepEqual(refused.names(), ['issue_unknown_check']);
});

test('the remembered names survive a reload, keep one entry per name, and a damaged store reads empty', () => {
  const storage = memoryStorage();
  unknownMemo(storage).remember({ name: 'CAFE', kind: 'root', probe: 'CAFE' });
  unknownMemo(storage).remember({ name: '$CAFE', kind: 'restricted', probe: '$CAFE' });
  unknownMemo(storage).remember({ name: 'CAFE', kind: 'reissue', probe: 'CAFE' });
  assert.deepEqual(unknownMemo(storage).list().map((t) => `${t.name}/${t.kind}`), ['$CAFE/restricted', 'CAFE/reissue']);
  unknownMemo(storage).forget('$CAFE');
  assert.deepEqual(unknownMemo(storage).list().map((t) => t.name), ['CAFE']);
  for (const junk of ['{', '{"name":"CAFE"}', '[1,null,{"kind":"root"}]']) {
    storage.setItem('qs.assets.unknown', junk);
    assert.deepEqual(unknownMemo(storage).list(), [], junk);
  }
});

test('the kind tells a lost answer; its machine prefix is dropped only at the start', () => {
  const lost = (text) => new Failure(text, false, 'SentUnknown');
  assert.equal(isSentUnknown(lost(LOST)), true);
  assert.equal(isSentUnknown(new Failure(LOST)), false, 'the text alone decides nothing');
  assert.equal(isSentUnknown(LOST), false);
  const core = (text, kind) => new CoreFailure('issue', text, kind);
  assert.equal(shownText(core(LOST, 'SentUnknown')), LOST.slice('SENT_UNKNOWN: '.length));
  assert.equal(shownText(core(`앞말 ${LOST}`, 'SentUnknown')), `앞말 ${LOST}`);
  assert.equal(shownText(core(LOST, 'Failed')), LOST);
  assert.equal(shownText('ISSUE_BUSY: 다른 만들기를 보내는 중이에요.'), 'ISSUE_BUSY: 다른 만들기를 보내는 중이에요.');
  assert.match(unknownLine('landed'), /기록됐습니다/);
  assert.match(unknownLine('none'), /확인을 끝냈습니다/);
});

test('the rights forms become the core arguments, or say what is missing', () => {
  const restricted = { name: ' CAFE ', qty: '1,000', units: '2', verifier: '#KYC', toAddress: ' RXaddr ', reissuable: true, ipfs: '' };
  assert.deepEqual(readRestricted(restricted).args, { name: '$CAFE', qty: 1000, verifier: '#KYC', toAddress: 'RXaddr', units: 2, reissuable: true });
  assert.equal(readRestricted({ ...restricted, name: '$CAFE', ipfs: 'Qm1' }).args.ipfsHash, 'Qm1');
  const refused = [
    [readRestricted, { ...restricted, name: ' ' }, /이름/],
    [readRestricted, { ...restricted, name: '$' }, /이름/],
    [readRestricted, { ...restricted, qty: '0' }, /수량/],
    [readRestricted, { ...restricted, units: '9' }, /0부터 8/],
    [readRestricted, { ...restricted, verifier: '  ' }, /자격 조건/],
    [readRestricted, { ...restricted, toAddress: '' }, /주소/],
    [readQualifier, { name: 'VIP', qty: '11' }, /1개부터 10개/],
    [readQualifier, { name: 'VIP', qty: '1.5' }, /1개부터 10개/],
    [readQualifier, { name: '', qty: '1' }, /이름/],
    [readUniqueBatch, { root: '', tags: 'a' }, /자산/],
    [readUniqueBatch, { root: 'CAFE', tags: ' \n , ' }, /태그/],
    [readUniqueBatch, { root: 'CAFE', tags: Array.from({ length: 61 }, (_, i) => `T${i}`).join('\n') }, /60개까지만.*61개/],
    [readTagging, { tag: 'KYC', address: ' ' }, /주소/],
    [readTagging, { tag: '#', address: 'R1' }, /자격 증명/],
    [readFreeze, { asset: 'CAFE', address: '', wholeAsset: false }, /주소/],
  ];
  for (const [read, form, why] of refused) assert.match(read(form).error || '', why, `${read.name} ${JSON.stringify(form).slice(0, 80)}`);
  assert.deepEqual(readQualifier({ name: ' VIP', qty: '' }).args, { name: '#VIP', qty: 1 });
  assert.deepEqual(readUniqueBatch({ root: 'CAFE#001', tags: '001\n002, 003\n002\n', toAddress: '' }).args, { root: 'CAFE', tags: ['001', '002', '003'] });
  assert.equal(readUniqueBatch({ root: 'CAFE', tags: Array.from({ length: 60 }, (_, i) => `T${i}`).join(',') }).args.tags.length, 60);
  assert.deepEqual(readTagging({ tag: 'KYC', address: ' R1 ' }).args, { tag: '#KYC', address: 'R1' });
  // The whole asset needs no address, and none is sent with it.
  assert.deepEqual(readFreeze({ asset: 'CAFE', address: 'R1', wholeAsset: true }).args, { asset: '$CAFE', wholeAsset: true });
  assert.deepEqual(readFreeze({ asset: '$CAFE', address: 'R1' }).args, { asset: '$CAFE', wholeAsset: false, address: 'R1' });
});

test('each issue is recorded under the name the chain will show, with the kind the check looks for', () => {
  const cases = [
    ['issue_asset', { name: 'CAFE' }, { name: 'CAFE', kind: 'root', probe: 'CAFE' }],
    ['issue_asset', { name: 'CAFE/COUPON' }, { name: 'CAFE/COUPON', kind: 'sub', probe: 'CAFE/COUPON' }],
    ['issue_asset', { name: 'CAFE#7' }, { name: 'CAFE#7', kind: 'unique', probe: 'CAFE#7' }],
    ['reissue', { asset: 'CAFE', qty: 5 }, { name: 'CAFE', kind: 'reissue', probe: 'CAFE' }],
    ['issue_restricted', { name: '$CAFE' }, { name: '$CAFE', kind: 'restricted', probe: '$CAFE' }],
    ['issue_qualifier', { name: '#VIP' }, { name: '#VIP', kind: 'qualifier', probe: '#VIP' }],
    ['issue_many_unique', { root: 'CAFE', tags: ['A', 'B'] }, { name: 'CAFE#A', kind: 'bulk', probe: 'CAFE#A' }],
  ];
  for (const [command, args, want] of cases) assert.deepEqual(roadTarget(command, args), want, command);
});

test('the node list answers read as lines', () => {
  assert.deepEqual(listLines(['#KYC', '#VIP']), ['#KYC', '#VIP']);
  assert.deepEqual(listLines({ RAddr: ['$CAFE'] }), ['RAddr: ["$CAFE"]']);
  assert.deepEqual(listLines(null), []);
});
