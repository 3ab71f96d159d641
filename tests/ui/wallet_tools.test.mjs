import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  readFeeRate, readQty, readRequestAmount, splitAssets, typedMatches, previewView, confirmQuestion,
  txView, sinceRows, txKey, sameTx, channelNames, chainFacts, addressAssetFacts,
} from '../../ui/src/wallet_tools.js';
import { readNumber, COMMA_REFUSED } from '../../ui/src/send.js';

const TZ = 'Asia/Seoul';
const ADDR = 'RXissueAssetXXXXXXXXXXXXXXXXXhhZGt';

test('an asset quantity keeps to the decimals the asset allows', () => {
  const cases = [
    ['3', 0, { ok: true, qty: 3 }],
    ['1,000', 0, { ok: true, qty: 1000, readAs: '1,000을(를) 1000(으)로 읽었습니다.' }],
    ['1.5', 0, { ok: false, error: '이 자산은 소수 없이 정수로 보냅니다.' }],
    ['1.25', 2, { ok: true, qty: 1.25 }],
    ['1.255', 2, { ok: false, error: '수량은 숫자로, 소수점 아래 2자리까지 적어 주세요.' }],
    // Units the page was not told: the chain's eight places.
    ['0.00000001', null, { ok: true, qty: 0.00000001 }],
    ['0.000000001', undefined, { ok: false, error: '수량은 숫자로, 소수점 아래 8자리까지 적어 주세요.' }],
    ['0', 0, { ok: false, error: '수량은 0보다 커야 합니다.' }],
    ['-2', 0, { ok: false, error: '이 자산은 소수 없이 정수로 보냅니다.' }],
    ['', 3, { ok: false, error: '수량은 숫자로, 소수점 아래 3자리까지 적어 주세요.' }],
  ];
  for (const [text, units, want] of cases) assert.deepEqual(readQty(text, units), want, `${text} @ ${units}`);
});

test('a fee rate and a request amount are read as numbers, the range left to the core', () => {
  assert.deepEqual(readFeeRate(' 0.01 '), { ok: true, perKb: 0.01 });
  assert.deepEqual(readFeeRate('0'), { ok: true, perKb: 0 });
  // Above one RVN the core answers in its own words.
  assert.deepEqual(readFeeRate('1.5'), { ok: true, perKb: 1.5 });
  for (const bad of ['', 'abc', '-0.1', '0.123456789']) assert.equal(readFeeRate(bad).ok, false, bad);

  assert.deepEqual(readRequestAmount('  '), { ok: true, amount: undefined });
  assert.deepEqual(readRequestAmount('2.5'), { ok: true, amount: 2.5 });
  for (const bad of ['0', 'x', '1.000000001']) assert.equal(readRequestAmount(bad).ok, false, bad);
});

test('owner tokens are kept apart from what the send form may send', () => {
  const list = [
    // The wallet holds CAFE! (the list marks CAFE as mine).
    { name: 'CAFE', amount: 1000, units: 0, root: 'CAFE', mine: true },
    { name: 'BEAN', amount: 2.5, units: 2, root: 'BEAN', mine: false },
    // Held token, none of the asset left.
    { name: 'GONE', amount: 0, units: 0, root: 'GONE', mine: true },
    // A sub-asset marked mine may stand for its root's token: not guessed.
    { name: 'CAFE/CUP', amount: 3, units: 0, root: 'CAFE', mine: true },
    { name: 'ABC!', amount: 1, units: 0 },
    { amount: 3 },
  ];
  assert.deepEqual(splitAssets(list), {
    assets: [{ name: 'BEAN', amount: 2.5, units: 2 }, { name: 'CAFE', amount: 1000, units: 0 }, { name: 'CAFE/CUP', amount: 3, units: 0 }],
    tokens: ['ABC!', 'CAFE!', 'GONE!'],
  });
  assert.deepEqual(splitAssets({ error: 'x' }), { assets: [], tokens: [] });
});

test('the typed token name must be the name itself, spaces aside', () => {
  const cases = [
    ['CAFE!', ' CAFE! ', true],
    ['CAFE!', 'CAFE', false],
    ['CAFE!', 'cafe!', false],
    ['', '', false],
  ];
  for (const [name, typed, want] of cases) assert.equal(typedMatches(name, typed), want, `${name}/${typed}`);
});

test('a send preview stops a bad address and a short balance, and says who is paid', () => {
  const base = { address: ADDR, asset: null, amount: 1.5, valid: true, is_mine: false, held: 100, enough: true, needs_rvn_for_fee: false };

  assert.deepEqual(previewView({ ...base, valid: false }), { stop: '받는 주소가 올바르지 않습니다.', lines: [] });

  const fresh = previewView({ ...base, history: { known: false, count: 0 } }, TZ);
  assert.equal(fresh.stop, null);
  assert.deepEqual(fresh.lines, [`받는 주소: ${ADDR}`, '보낼 것: 1.5 RVN', '이 주소로는 처음 보냅니다. 주소를 한 번 더 확인해 주세요.']);

  // 2023-11-14 22:13:20 UTC is the next morning in Seoul.
  const known = previewView({ ...base, history: { known: true, count: 3, last_time: 1_700_000_000, last_amount: -2, label: '원두 가게' } }, TZ);
  assert.equal(known.lines[2], '이 주소로 3번 보낸 적이 있습니다 (마지막 2023. 11. 15. 07:13, 2 RVN) · 원두 가게.');

  const short = previewView({ ...base, asset: 'BEAN', amount: 5, held: 2.5, enough: false, needs_rvn_for_fee: true, is_mine: true, history: {} });
  assert.equal(short.stop, '가진 것이 모자랍니다. 가진 것: 2.5 BEAN');
  assert.ok(short.lines.includes('보낼 것: 5 BEAN'));
  assert.ok(short.lines.includes('이 지갑의 주소입니다. 내 지갑 안에서 옮깁니다.'));
  assert.ok(short.lines.includes('자산을 보낼 때도 수수료는 RVN으로 냅니다.'));
});

test('the question before a send names the address, what leaves, the fee and how the amount was read', () => {
  const asset = confirmQuestion({ address: ADDR, amount: 1200, asset: 'CAFE', notes: ['자산을 보낼 때도 수수료는 RVN으로 냅니다.'] });
  assert.equal(asset, `받는 주소: ${ADDR}\n보낼 것: 1,200 CAFE\n자산을 보낼 때도 수수료는 RVN으로 냅니다.\n\n보낸 뒤에는 되돌릴 수 없습니다. 보낼까요?`);
  const rvnSend = confirmQuestion({ address: ADDR, amount: 1000, fee: 0.0001, readAs: '1,000을(를) 1000(으)로 읽었습니다.', closing: '돌려보낼까요?' });
  assert.equal(rvnSend, `받는 주소: ${ADDR}\n보낼 것: 1,000 RVN\n수수료: 약 0.0001 RVN\n1,000을(를) 1000(으)로 읽었습니다.\n\n돌려보낼까요?`);
  // A fee the node did not tell is said so, never left out.
  assert.ok(confirmQuestion({ address: ADDR, amount: 0.5 }).includes('\n수수료: 노드가 보낼 때 정합니다\n'));
});

test('a comma in an amount is a thousands separator only where nothing else can be meant', () => {
  const cases = [
    ['1,000', 8, 1000, '1,000을(를) 1000(으)로 읽었습니다.'],
    ['12,345.5', 8, 12345.5, '12,345.5을(를) 12345.5(으)로 읽었습니다.'],
    ['1,234,567', 0, 1234567, '1,234,567을(를) 1234567(으)로 읽었습니다.'],
    ['0.5', 8, 0.5, null],
  ];
  for (const [text, places, value, readAs] of cases) assert.deepEqual(readNumber(text, places), { ok: true, value, readAs }, text);
  // A decimal comma, or a group that is not three digits: never guessed.
  for (const text of ['0,5', '1,5', '1,00', '1,0000', ',5', '1,000,00', '0,500', '1,000.5,0']) {
    assert.deepEqual(readNumber(text, 8), { ok: false, comma: true }, text);
  }
  assert.deepEqual(readQty('0,5', 2), { ok: false, error: COMMA_REFUSED });
  assert.deepEqual(readFeeRate('0,01'), { ok: false, error: COMMA_REFUSED });
  assert.deepEqual(readRequestAmount('2,5'), { ok: false, error: COMMA_REFUSED });
});

test('only a transaction never confirmed and not given up may be given up', () => {
  const tx = (confirmations, more = {}) => ({
    txid: 'ab'.repeat(32), amount: -1.5, fee: -0.0002, confirmations, time: 1_700_000_000,
    details: [{ category: 'send', amount: -1.5, address: ADDR, label: '' }], ...more,
  });
  const cases = [
    [tx(0), true],
    [tx(-1), true],
    [tx(1), false],
    [tx(0, { details: [{ category: 'send', amount: -1.5, address: ADDR, abandoned: true }] }), false],
    [{ txid: 'x' }, false],
  ];
  for (const [t, want] of cases) assert.equal(txView(t, TZ).canAbandon, want, JSON.stringify(t.confirmations));

  const v = txView(tx(0, { asset_details: [{ asset_name: 'CAFE', amount: 10, category: 'send', destination: ADDR }] }), TZ);
  assert.deepEqual(v.facts, [
    ['거래 번호', 'ab'.repeat(32)],
    ['때', '2023. 11. 15. 07:13'],
    ['금액', '-1.5 RVN'],
    ['수수료', '0.0002 RVN'],
    ['확인', '아직 없음'],
  ]);
  assert.deepEqual(v.parts, [`보냄 · -1.5 RVN · ${ADDR}`, `보냄 · 10 CAFE · ${ADDR}`]);
  assert.deepEqual(txView(tx(0, { details: [{ category: 'send', amount: -1, abandoned: true }] }), TZ).facts.at(-1), ['상태', '포기한 거래']);
});

test('a row of the history keeps its name across answers, apart from the other rows of its transaction', () => {
  const T = 'ab'.repeat(32);
  const entry = (category, vout, more = {}) => ({ txid: T, vout, category, amount: category === 'receive' ? 1 : -1, confirmations: 3, ...more });
  const cases = [
    // [a, b, one row]
    [entry('send', 0), entry('send', 0, { confirmations: 4, abandoned: true }), true],
    [entry('send', 0), entry('refund', 0), true],
    [entry('immature', 0), entry('generate', 0), true],
    // A payment to the wallet's own address: sent and received.
    [entry('send', 0), entry('receive', 0), false],
    [entry('send', 0), entry('send', 1), false],
    [entry('receive', 0), { ...entry('receive', 0), txid: 'cd'.repeat(32) }, false],
  ];
  for (const [a, b, one] of cases) {
    assert.equal(txKey(a) === txKey(b), one, `${a.category}/${a.vout} ${b.category}/${b.vout}`);
    assert.equal(sameTx(a, b), one, `${a.category}/${a.vout} ${b.category}/${b.vout}`);
  }
});

test('the whole history reads newest first; channels once each, by name', () => {
  const rows = sinceRows({ transactions: [{ txid: 'a', time: 5 }, { txid: 'b', time: 9 }, { txid: 'c' }], lastblock: 'x' });
  assert.deepEqual(rows.map((r) => r.txid), ['b', 'a', 'c']);
  assert.deepEqual(sinceRows(null), []);

  assert.deepEqual(channelNames(['CAFE~notice', { name: 'BEAN!' }, 'CAFE~notice', 7, {}]), ['BEAN!', 'CAFE~notice']);
  assert.deepEqual(channelNames({ channels: ['CAFE~notice', 'BEAN!'] }), ['BEAN!', 'CAFE~notice']);
  assert.deepEqual(channelNames({ not: 'a list' }), []);
});

test('an address lookup says where its answer came from', () => {
  const own = chainFacts({ address: ADDR, rvn: 12.5, assets: { ZED: 1, CAFE: 1000 }, utxos: [{}, {}], source: 'node', trusted: true });
  assert.deepEqual(own, [['RVN', '12.5 RVN'], ['CAFE', '1,000'], ['ZED', '1'], ['쓸 수 있는 조각', '2'], ['알려 준 곳', 'node (내 노드)']]);
  // The Electrum-style server's answer has no assets member.
  const far = chainFacts({ address: ADDR, rvn: 0, utxos: [], source: 'explorer', trusted: false });
  assert.deepEqual(far, [['RVN', '0 RVN'], ['쓸 수 있는 조각', '0'], ['알려 준 곳', 'explorer (바깥 조회처)']]);

  assert.deepEqual(addressAssetFacts({ address: ADDR, assets: { confirmed: { CAFE: 10, BEAN: 0.5 }, unconfirmed: {} } }), [['BEAN', '0.5'], ['CAFE', '10']]);
  assert.deepEqual(addressAssetFacts({ address: ADDR, assets: {} }), []);
});
