// The wallet's payment and talk rules on their own: the coins spent and the
// change (dust goes to the fee), a previous transaction that does not match
// what the lookup said of it, and the room list's choice of metadata.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './seal_modules.mjs';

const { chooseCoins, dustThreshold, provenCoin, relayFee, scriptOf, txBytes } = await import('../../phone/walletpage/pay.mjs');
const { receivingAddress } = await import('../../phone/walletpage/keys.mjs');
const { roomList, signEvent } = await import('../../phone/walletpage/talk.mjs');
const { Transaction } = await import('@scure/btc-signer');
const { hex } = await import('@scure/base');

const WORDS = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const TO = scriptOf(receivingAddress(WORDS, 1));
const CHANGE = scriptOf(receivingAddress(WORDS, 2));
const coin = (sats, n = 0) => ({ txid: String(n).padStart(64, '0'), vout: 0, sats, script: scriptOf(receivingAddress(WORDS, 0)) });

test('the fee is 0.01 RVN per 1,000 bytes of the largest signed size, and change below the node\'s dust goes to the fee', () => {
  assert.equal(txBytes(1, [TO, CHANGE]), 226);
  assert.equal(relayFee(226), 226000n);
  assert.equal(dustThreshold(CHANGE), 546n);
  const cases = [
    ['change back', [coin(300000000n)], 100000000n, { n: 1, fee: 226000n, change: 199774000n }],
    ['change of exactly dust kept', [coin(100000000n + 226000n + 546n)], 100000000n, { n: 1, fee: 226000n, change: 546n }],
    ['change one below dust paid as fee', [coin(100000000n + 226000n + 545n)], 100000000n, { n: 1, fee: 226545n, change: 0n }],
    ['the largest coins first', [coin(50000000n, 1), coin(90000000n, 2), coin(20000000n, 3)], 100000000n, { n: 2, fee: relayFee(txBytes(2, [TO, CHANGE])), change: 40000000n - relayFee(txBytes(2, [TO, CHANGE])) }],
  ];
  for (const [what, coins, sats, want] of cases) {
    const got = chooseCoins(coins, sats, TO, CHANGE);
    assert.deepEqual({ n: got.coins.length, fee: got.fee, change: got.change }, want, what);
    const spent = got.coins.reduce((s, c) => s + c.sats, 0n);
    assert.equal(spent, sats + got.fee + got.change, `${what}: nothing lost`);
  }
  assert.match(chooseCoins([coin(100000000n)], 100000000n, TO, CHANGE).problem, /잔액이 모자랍니다/);
});

test('a previous transaction is taken only when it hashes to the coin\'s txid and pays the coin\'s script the same amount', () => {
  const prev = new Transaction({ allowUnknownOutputs: true });
  prev.addInput({ txid: new Uint8Array(32).fill(7), index: 0 });
  prev.addOutput({ script: coin(0n).script, amount: 250000000n });
  const raw = hex.encode(prev.toBytes(true, false));
  const good = { ...coin(250000000n), txid: prev.id };
  assert.ok(provenCoin(good, { rawTransaction: raw }).raw instanceof Uint8Array);
  const cases = [
    ['a larger amount said of it', { ...good, sats: 260000000n }, { rawTransaction: raw }],
    ['another txid', { ...good, txid: '1'.repeat(64) }, { rawTransaction: raw }],
    ['another script', { ...good, script: TO }, { rawTransaction: raw }],
    ['an output past the end', { ...good, vout: 1 }, { rawTransaction: raw }],
    ['an asset output', good, { rawTransaction: raw, assetName: 'CUP' }],
    ['no bytes', good, { rawTransaction: 'zz' }],
  ];
  for (const [what, c, proof] of cases) assert.equal(provenCoin(c, proof), null, what);
});

test('a room\'s name comes from its creator\'s newest metadata, hidden characters removed, ties to the greater id', () => {
  const creator = new Uint8Array(32).fill(3);
  const other = new Uint8Array(32).fill(4);
  const room = signEvent(creator, { kind: 40, tags: [['t', 'ravencoin']], content: '{"name":"처음","about":"설명","asset":""}', created_at: 1000 });
  const meta = (key, at, name) => signEvent(key, { kind: 41, tags: [['e', room.id, '', 'root'], ['t', 'ravencoin']], content: JSON.stringify({ name, about: 'a\u2066b' }), created_at: at });
  const a = meta(creator, 2000, '둘');
  const b = meta(creator, 2000, '셋');
  const tieWinner = a.id > b.id ? '둘' : '셋';
  const cases = [
    ['none', [], '처음', '설명'],
    ['another key', [meta(other, 3000, '남')], '처음', '설명'],
    ['too far ahead', [meta(creator, 100000 + 601, '미래')], '처음', '설명'],
    ['a tie', [a, b], tieWinner, 'ab'],
    ['a name of blanks keeps the name', [meta(creator, 2500, ' \u200b ')], '처음', 'ab'],
  ];
  for (const [what, metas, name, about] of cases) {
    const [entry] = roomList([room, ...metas], 100000);
    assert.deepEqual([entry.name, entry.about], [name, about], what);
  }
  assert.deepEqual(roomList([{ ...room, sig: '00'.repeat(64) }, a], 100000)[0].pubkey, '', 'a room that does not verify has no creator');
});
