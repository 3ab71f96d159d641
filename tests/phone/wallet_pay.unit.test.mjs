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

const { accountAddress, accountPublic, accountSigner, keyAt } = await import('../../phone/walletpage/keys.mjs');
const { mnemonicToSeedSync } = await import('@scure/bip39');
const { listingEvent, listingPlace, listings: listingsOf, photoProblem, roomPosts } = await import('../../phone/walletpage/talk.mjs');
const { nextChangeIndex, paymentKey, ravenRequest, readKept, sendOutcome, signPayment, signStart, spendableCoins, txParts } = await import('../../phone/walletpage/pay.mjs');
const { walletStore } = await import('../../phone/walletpage/kept.mjs');

const ACCOUNT = accountPublic(WORDS);
const walletScript = (chain, index) => scriptOf(accountAddress(ACCOUNT, chain, index));

// A confirmed coin of the wallet at (chain, index) with its previous
// transaction, as a checked coin is.
function funded(sats, chain = 0, index = 0, seed = 7) {
  const prev = new Transaction({ allowUnknownOutputs: true });
  prev.addInput({ txid: new Uint8Array(32).fill(seed), index: 0 });
  prev.addOutput({ script: walletScript(chain, index), amount: sats });
  return { txid: prev.id, vout: 0, sats, script: walletScript(chain, index), chain, index, raw: prev.toBytes(true, false) };
}

// A payment signed as the page signs it, with change to /1/`changeIndex`.
function paid(coins, sats, changeIndex = 0) {
  const changeScript = walletScript(1, changeIndex);
  const total = coins.reduce((n, c) => n + c.sats, 0n);
  const fee = 226000n;
  const signer = accountSigner(WORDS);
  try {
    const signed = signPayment({ coins, toScript: TO, sats, changeScript, change: total - sats - fee }, (c) => signer.secretAt(c.chain, c.index));
    return { ...signed, parts: txParts(signed.hex), change: { vout: 1, chain: 1, index: changeIndex }, script: changeScript };
  } finally {
    signer.wipe();
  }
}

test('a send settles by its identity: a 503 of either kind or no answer keeps it, a spent input with an unknown txid voids it only when another transaction spending it is in a block', () => {
  const txid = 'ab'.repeat(32);
  const other = { txid: 'cd'.repeat(32), confirmations: 1 };
  const slow = { status: 503, body: { error: 'The local node took too long; let it finish synchronizing and retry.' } };
  const refused = { status: 503, body: { error: '서버가 거래를 거부했습니다. 서명·잔액·수수료를 폰에서 다시 확인하세요.' } };
  const cases = [
    ['the node took it', { status: 200, body: { txid } }, {}, 'paid'],
    ['another txid answered is no proof', { status: 200, body: { txid: 'cd'.repeat(32) } }, { state: 'unknown' }, 'unsettled'],
    ['the gate gave up on a slow node', slow, { state: 'unknown' }, 'unsettled'],
    ['the node refused it', refused, { state: 'unknown' }, 'unsettled'],
    ['no answer, then the mempool holds it', null, { state: 'mempool' }, 'paid'],
    ['a refusal, then a block holds it', refused, { state: 'confirmed', spent: true }, 'paid'],
    ['its own arrival spent its inputs', null, { state: 'mempool', spent: true }, 'paid'],
    ['an input spent by another transaction of a block', slow, { state: 'unknown', spent: true, spenders: [other] }, 'void'],
    ['an input spent, no spender known: not yet known', slow, { state: 'unknown', spent: true }, 'untold'],
    ['an input spent by another transaction no block holds', null, { state: 'unknown', spent: true, spenders: [{ ...other, confirmations: 0 }] }, 'untold'],
    ['mined, found as its own input\'s spender', null, { state: 'unknown', spent: true, spenders: [{ txid, confirmations: 3 }] }, 'paid'],
    ['mined and spent since, found by its change', null, { state: 'confirmed', spent: true }, 'paid'],
    ['no spender known after a 400 either', { status: 400, body: {} }, { state: 'unknown', spent: true }, 'untold'],
    ['no answer and nothing known', null, { state: null, spent: true, spenders: [other] }, 'unsettled'],
    ['the shop computer refused the bytes themselves', { status: 400, body: {} }, { state: 'unknown' }, 'refused'],
    ['a 400, and the node could not be asked', { status: 400, body: {} }, { state: null }, 'unsettled'],
  ];
  for (const [what, answer, look, want] of cases) assert.equal(sendOutcome(answer, txid, look), want, what);
});

test('a tab begins signing only with locks, nothing unsettled, no coin on its way elsewhere and no coin of the plan spent by the page', () => {
  const a = funded(500000000n, 0, 0, 1);
  const b = funded(300000000n, 0, 2, 2);
  const first = paid([a], 150000000n, 0);
  const pending = { hex: first.hex, txid: first.txid };
  const plan = (...coins) => ({ coins });
  const base = { kept: null, own: [], plan: plan(b), locks: true, foreign: false };
  const cases = [
    ['nothing in the way', {}, { step: 'sign' }],
    ['a browser without locks', { locks: false }, { step: 'refuse', why: 'locks' }],
    ['no locks, whatever else is kept', { locks: false, kept: { pending }, foreign: true }, { step: 'refuse', why: 'locks' }],
    ['another tab\'s payment unsettled', { kept: { pending } }, { step: 'wait', why: 'kept' }],
    ['unsettled, and a coin on its way elsewhere', { kept: { pending }, foreign: true }, { step: 'wait', why: 'kept' }],
    ['a record that could not be read was dropped', { kept: { broken: '' } }, { step: 'sign' }],
    ['a coin spent in the mempool by a transaction the page does not know', { foreign: true }, { step: 'wait', why: 'block' }],
    ['a coin of the plan spent by a payment of the page', { own: [first], plan: plan(b, a) }, { step: 'refuse', why: 'spent' }],
    ['the page\'s payments spend other coins', { own: [first] }, { step: 'sign' }],
  ];
  for (const [what, change, want] of cases) assert.deepEqual(signStart({ ...base, ...change }), want, what);
});

test('a "raven:" request fills the form through the payment link\'s checks', () => {
  const to = receivingAddress(WORDS, 1);
  const cases = [
    [`raven:${to}?amount=2.5&label=%EC%BB%A4%ED%94%BC&message=two`, { to, rvn: '2.5', label: '커피', problem: null }],
    [`RAVEN:${to}?message=two+cups`, { to, rvn: '', label: 'two cups', problem: null }],
    [`raven:${to}?amount=1.123456789`, { to: '', rvn: '', label: '', problem: '보낼 RVN은 0보다 큰 수로, 소수점 아래 8자리까지 적어 주세요.' }],
    [`raven:${to}?amount=0.00000001`, { to: '', rvn: '', label: '', problem: '보낼 RVN이 너무 적습니다. 노드는 0.00000546 RVN보다 적은 출력을 받지 않습니다.' }],
    ['raven:RabcXYZ?amount=1', { to: '', rvn: '', label: '', problem: '받는 주소가 올바른 레이븐코인 주소가 아닙니다.' }],
    [`raven:${to}?amount=1&req-expires=99`, { to: '', rvn: '', label: '', problem: '결제 요청을 읽지 못했습니다. 받는 주소를 다시 넣어 주세요.' }],
    [`raven:${to}?amount=1&amount=2`, { to: '', rvn: '', label: '', problem: '결제 요청을 읽지 못했습니다. 받는 주소를 다시 넣어 주세요.' }],
    [`raven:${to}?label=%E0%A4`, { to: '', rvn: '', label: '', problem: '결제 요청을 읽지 못했습니다. 받는 주소를 다시 넣어 주세요.' }],
  ];
  for (const [text, want] of cases) assert.deepEqual(ravenRequest(text), want, text);
  assert.equal(ravenRequest(to), null, 'a bare address is no request');
});

test('a kept send is read whole or not at all', () => {
  const tx = paid([funded(300000000n)], 100000000n);
  const good = { hex: tx.hex, txid: tx.txid, to: receivingAddress(WORDS, 1), sats: '100000000', fee: '226000', label: '커피', change: tx.change };
  assert.deepEqual(readKept(JSON.stringify(good)), { pending: good });
  const { change: _, ...older } = good;
  assert.deepEqual(readKept(JSON.stringify({ ...older, why: '가게 컴퓨터에 닿지 못했습니다.' })), { pending: { ...good, change: null, why: '가게 컴퓨터에 닿지 못했습니다.' } }, 'a send kept before change was written');
  const cases = [
    ['sats not a number', { ...good, sats: 'many' }, tx.txid],
    ['sats a JSON number', { ...good, sats: 100000000 }, tx.txid],
    ['no fee', { ...good, fee: undefined }, tx.txid],
    ['bytes of another transaction', { ...good, hex: paid([funded(300000000n, 0, 0, 9)], 1000000n).hex }, tx.txid],
    ['bytes that are no transaction', { ...good, hex: 'zz' }, tx.txid],
    ['a malformed txid', { ...good, txid: 'x' }, ''],
    ['a change on the receiving chain', { ...good, change: { vout: 1, chain: 0, index: 0 } }, tx.txid],
    ['a label past 60 characters', { ...good, label: '가'.repeat(61) }, tx.txid],
  ];
  for (const [what, record, txid] of cases) assert.deepEqual(readKept(JSON.stringify(record)), { broken: txid }, what);
  assert.deepEqual(readKept('{'), { broken: '' });
  assert.equal(readKept(null), null);
});

test('the coins to spend leave out what the page\'s own transactions spend and take in their change the node holds', () => {
  const a = funded(500000000n, 0, 0, 1);
  const b = funded(300000000n, 0, 2, 2);
  const first = paid([a], 150000000n, 0);
  const firstChange = { txid: first.txid, vout: 1, sats: first.parts.outputs[1].amount, chain: 1, index: 0, raw: first.parts.raw };
  const second = paid([firstChange], 100000000n, 1);
  const indexed = [a, b].map(({ raw: _, ...c }) => c);
  const key = (coins) => coins.map((c) => `${c.txid}:${c.vout}`).sort();
  const cases = [
    ['the node holds the payment', [{ ...first, live: true }], [b, firstChange]],
    ['the node does not know it yet', [{ ...first, live: false }], [b]],
    ['change paid to a script that is not the wallet\'s', [{ ...first, live: true, script: walletScript(1, 5) }], [b]],
    ['no change written down', [{ ...first, live: true, change: null, script: null }], [b]],
    ['the change spent by a later payment', [{ ...first, live: true }, { ...second, live: true }], [b, { txid: second.txid, vout: 1 }]],
  ];
  for (const [what, own, want] of cases) assert.deepEqual(key(spendableCoins(indexed, own)), key(want), what);
  const [change] = spendableCoins(indexed, [{ ...first, live: true }]).filter((c) => c.unconfirmed);
  assert.equal(change.sats, 500000000n - 150000000n - 226000n);
  assert.deepEqual([change.chain, change.index, hex.encode(change.raw)], [1, 0, first.hex], 'proved by the page\'s own bytes');
  // Confirmed coins are spent first, the unconfirmed change after them.
  assert.deepEqual(chooseCoins([change, { ...b }], 100000000n, TO, CHANGE).coins.map((c) => c.txid), [b.txid]);
  assert.deepEqual(chooseCoins([change, { ...b }], 400000000n, TO, CHANGE).coins.map((c) => c.txid), [b.txid, first.txid]);
  // The first change address never used: a hole below a used one is filled.
  assert.equal(nextChangeIndex(new Set([0, 1, 3])), 2);
  assert.equal(nextChangeIndex(new Set()), 0);
});

test('the signer of a payment makes the seed once and its keys are those of the paths', () => {
  const seen = [];
  const seedOf = (words) => {
    seen.push(words);
    return mnemonicToSeedSync(words);
  };
  const coins = [funded(100000000n, 0, 0, 1), funded(100000000n, 1, 3, 2), funded(100000000n, 0, 7, 3)];
  const signer = accountSigner(WORDS, seedOf);
  const secrets = coins.map((c) => signer.secretAt(c.chain, c.index));
  signer.wipe();
  assert.equal(seen.length, 1, 'one seed for three inputs');
  coins.forEach((c, i) => assert.deepEqual(secrets[i], keyAt(WORDS, `m/44'/175'/0'/${c.chain}/${c.index}`).privateKey));
});

test('the wallet\'s records are shared by its tabs: a broken one is dropped once with its txid, a paid one joins the own and the paid', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)), removeItem: (k) => store.delete(k) };
  const tab = new Map([['qs-wallet-pending', '{"txid":"' + 'ef'.repeat(32) + '","sats":"x"}']]);
  const tabStorage = { getItem: (k) => (tab.has(k) ? tab.get(k) : null), removeItem: (k) => tab.delete(k) };
  const wallet = walletStore({ storage, tab: tabStorage, id: 'R1' });
  assert.deepEqual(wallet.kept(), { broken: 'ef'.repeat(32) }, 'the old tab record moved over and was read');
  assert.equal(wallet.kept(), null, 'dropped once');
  assert.equal(tab.size, 0);

  const tx = paid([funded(300000000n)], 100000000n);
  const pending = { hex: tx.hex, txid: tx.txid, to: receivingAddress(WORDS, 1), sats: '100000000', fee: '226000', label: '커피', change: tx.change };
  wallet.keep(pending);
  assert.deepEqual(walletStore({ storage, id: 'R1' }).kept(), { pending }, 'another tab reads it');
  assert.equal(walletStore({ storage, id: 'R2' }).kept(), null, 'another wallet does not');
  wallet.drop('00'.repeat(32));
  assert.deepEqual(wallet.kept(), { pending }, 'dropped only by its own txid');
  wallet.paid(pending);
  assert.equal(wallet.kept(), null);
  assert.deepEqual(wallet.own().map((o) => [o.txid, o.change]), [[tx.txid, tx.change]]);
  assert.equal(wallet.paidWith(pending.to, 100000000n, '커피'), tx.txid);
  assert.equal(wallet.paidWith(pending.to, 100000001n, '커피'), null);
  assert.equal(paymentKey(pending.to, '100000000', '커피'), paymentKey(pending.to, 100000000n, ' 커피 '));
  wallet.forget([tx.txid]);
  assert.deepEqual(wallet.own(), []);
});

test('a listing of any asset the relay admits finds its asset and item; a room\'s posts are those whose room tag names it', () => {
  const cases = [
    ['shop:CAFE/abc123', { asset: 'CAFE', item: 'abc123' }],
    ['shop:ART#WORK1/abc123', { asset: 'ART#WORK1', item: 'abc123' }],
    ['shop:CAFE/COFFEE/abc123', { asset: 'CAFE/COFFEE', item: 'abc123' }],
    ['shop:CAFE/COFFEE#CUP_1/x-y', { asset: 'CAFE/COFFEE#CUP_1', item: 'x-y' }],
    ['shop:CAFE~NEWS/i', { asset: 'CAFE~NEWS', item: 'i' }],
    ['shop:CAFE', null],
    ['shop:cafe/abc', null],
    ['shop:AB/abc', null],
    ['shop:CAFE/', null],
    ['shop:CAFE/a b', null],
    ['shop:CAFE COFFEE/abc', null],
    ['CAFE/abc', null],
  ];
  for (const [d, want] of cases) assert.deepEqual(listingPlace(d), want, d);

  const key = new Uint8Array(32).fill(5);
  const listing = (d, content, at) => signEvent(key, { kind: 30402, tags: [['d', d], ['t', 'ravencoin']], content: JSON.stringify(content), created_at: at });
  const got = listingsOf([
    listing('shop:CAFE/COFFEE/i1', { asset: 'CAFE/COFFEE', quantity: '1', price_rvn: '2', text: '' }, 10),
    listing('shop:ART#WORK1/i2', { asset: 'ART#WORK1', quantity: '1', price_rvn: '3', text: '' }, 11),
    listing('shop:ART#WORK1/i2', { withdrawn: true }, 12),
  ]);
  assert.deepEqual(got.map((l) => [l.asset, l.item, l.rvn]), [['CAFE/COFFEE', 'i1', '2']]);

  const room = 'aa'.repeat(32);
  const other = 'bb'.repeat(32);
  const post = (tags, at) => signEvent(key, { kind: 42, tags, content: 'x', created_at: at });
  const inRoom = post([['e', room, '', 'root'], ['t', 'ravencoin']], 1);
  const replyToRoom = post([['e', room, '', 'reply'], ['t', 'ravencoin']], 2);
  const replyElsewhere = post([['e', room, '', 'reply'], ['e', other, '', 'root']], 3);
  assert.deepEqual(roomPosts([inRoom, replyToRoom, replyElsewhere], room).map((e) => e.id), [replyToRoom.id, inRoom.id]);
});

test('a chain is read on while its addresses are used and stops after twenty never used in a row, to a most it says it reached', async () => {
  const { GAP, SCAN_MOST, changeReadable, scanChain } = await import('../../phone/walletpage/chainread.mjs');
  assert.equal(GAP, 20);
  const upTo = (n) => Array.from({ length: n }, (_, i) => i);
  // [what, used indices, seen used before, what the scan finds]
  const cases = [
    ['a gap of 19 is read across', [0, 1, 2, 22], [], [0, 1, 2, 22]],
    ['a gap of 20 ends the chain', [0, 1, 2, 23], [], [0, 1, 2]],
    ['a gap of 21 ends the chain', [0, 1, 2, 24], [], [0, 1, 2]],
    ['nothing used', [], [], []],
    ['a gap of 19 right at the start', [19], [], [19]],
    ['a gap of 20 right at the start', [20], [], []],
    ['past two hundred', upTo(230), [], upTo(230)],
    ['read on from what was seen before', [300, 319], [300], [300, 319]],
    ['the last address the most allows', [SCAN_MOST - GAP - 1], [SCAN_MOST - GAP - 1], [SCAN_MOST - GAP - 1]],
    ['every address used', upTo(SCAN_MOST + 50), [], 'bound'],
    ['one past the last the most allows', [SCAN_MOST - GAP], [SCAN_MOST - GAP], 'bound'],
  ];
  for (const [what, usedAt, known, want] of cases) {
    const used = new Set(usedAt);
    const asked = [];
    const got = await scanChain(async (indices) => {
      asked.push(...indices);
      return indices.map((i) => ({ used: used.has(i) }));
    }, new Set(known));
    assert.ok(asked.every((i) => i < SCAN_MOST), `${what}: nothing read past the most`);
    assert.equal(new Set(asked).size, asked.length, `${what}: each address read once`);
    if (want === 'bound') {
      assert.deepEqual(got, { bound: true }, what);
      continue;
    }
    assert.deepEqual([...got.used].sort((a, b) => a - b), want, what);
    assert.equal(Math.max(-1, ...asked), Math.max(-1, ...want) + GAP, `${what}: read to ${GAP} past the last used`);
  }
  const failed = await scanChain(async (indices) => indices.map((i) => (i === 5 ? { problem: 'down' } : { used: i < 3 })));
  assert.deepEqual(failed, { problem: 'down' });
  // Change is paid only where the next scan reads.
  assert.deepEqual([changeReadable(SCAN_MOST - GAP - 1), changeReadable(SCAN_MOST - GAP)], [true, false]);
});

test('a listing\'s photo is a public HTTPS address the shop computer would keep, carried as its image', () => {
  const refused = '인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.';
  const cases = [
    ['', null],
    ['https://photos.example/cup.jpg', null],
    ['https://photos.example:443/a/cup.webp?size=2', null],
    ['http://photos.example/cup.jpg', refused],
    ['https://photos.example:8443/cup.jpg', refused],
    ['https://me@photos.example/cup.jpg', refused],
    ['https://photos.example/cup.jpg#top', refused],
    ['https://photos.example/' + 'a'.repeat(2030), refused],
    ['ftp://photos.example/cup.jpg', refused],
    ['cup.jpg', '사진 HTTPS 주소를 확인해 주세요.'],
  ];
  for (const [text, want] of cases) assert.equal(photoProblem(text), want, text);

  const key = new Uint8Array(32).fill(6);
  const base = { asset: 'CAFE', item: 'i1', quantity: '1', rvn: '2', text: '' };
  const signed = (image, at) => signEvent(key, { ...listingEvent({ ...base, item: `i${at}`, image }), created_at: at });
  const withPhoto = signed('https://photos.example/cup.jpg', 1);
  assert.deepEqual(withPhoto.tags.find((t) => t[0] === 'image'), ['image', 'https://photos.example/cup.jpg']);
  assert.equal(signed('', 2).tags.some((t) => t[0] === 'image'), false);
  // Read back only as an address the page would put up itself.
  const foreign = signEvent(key, { kind: 30402, tags: [['d', 'shop:CAFE/i3'], ['image', 'http://lan.example/x.jpg'], ['t', 'ravencoin']], content: JSON.stringify({ asset: 'CAFE', quantity: '1', price_rvn: '1', text: '' }), created_at: 3 });
  const read = Object.fromEntries(listingsOf([withPhoto, signed('', 2), foreign]).map((l) => [l.item, l.image]));
  assert.deepEqual(read, { i1: 'https://photos.example/cup.jpg', i2: '', i3: '' });
});
