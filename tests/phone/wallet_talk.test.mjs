// The phone wallet's rooms in Chromium against the real shop server and
// its relay: the events the page signs with the wallet's talk key verify
// here on their own, and what it shows is what the relay holds: the rooms
// of the wallet and of the shop, and others' posts in a room, read again
// when the shop computer is still reading them. Events of other keys reach
// the relay straight over its socket; the authors' profiles, which the
// shop's relay keeps no copy of, are held by a relay of the test's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { ipfsAdd, shots, toolsRequire } from './fixture.mjs';
import { assertSigned, hexOf, held, keyOf, ownRelay, published, put, sign, talkSecret } from './wallet_relay.mjs';
import { createWallet, forward, LOCAL, openWallet, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

const { schnorr } = await import('@noble/curves/secp256k1.js');

walletShop();

test('rooms are listed with the creator\'s names, read, posted to and replied to with events that verify; an asset room follows its gate', async () => {
  await ownRelay();
  // A node past its first block answers the wallet's reads of its addresses.
  await shop.nodeRpc('sim_generate', [1]);
  const phone = await openWallet();
  const { page } = phone;
  const words = await createWallet(page);
  const me = keyOf(words);
  const secret = talkSecret(words);
  const now = Math.floor(Date.now() / 1000);
  const coffee = sign(secret, 40, [['t', 'ravencoin']], JSON.stringify({ name: '커피 모임', about: '', asset: '' }), now - 100);
  const gated = sign(secret, 40, [['t', 'ravencoin'], ['asset', 'WALLETROOMCUP']], JSON.stringify({ name: '컵 가진 분', about: '', asset: 'WALLETROOMCUP' }), now - 50);
  for (const e of [
    coffee,
    gated,
    sign(secret, 41, [['e', coffee.id, '', 'root'], ['t', 'ravencoin']], JSON.stringify({ name: ' 아침\u200b 커피 ', about: '매일\u202e 아침', picture: '' }), now - 90),
    // Another key's metadata is not the creator's: it changes nothing.
    sign(schnorr.utils.randomSecretKey(), 41, [['e', gated.id, '', 'root'], ['t', 'ravencoin']], JSON.stringify({ name: '가짜 이름', about: '' }), now - 10),
  ])
    await put(e);
  const sent = published(phone);

  await page.evaluate(() => (location.hash = '#rooms'));
  await page.locator(`li[data-room="${gated.id}"]`).waitFor();
  assert.deepEqual(await page.locator('li[data-room] .room-open').allTextContents(), ['컵 가진 분', '아침 커피']);
  assert.equal(await page.locator(`li[data-room="${coffee.id}"] p`).first().textContent(), '매일 아침');
  await shots(page, 'w', 'wallet-rooms');

  await page.locator(`li[data-room="${coffee.id}"] .room-open`).click();
  await page.locator('#room-name', { hasText: '아침 커피' }).waitFor();
  assert.equal(new URL(page.url()).searchParams.get('room'), coffee.id);
  await page.locator('#room-text').fill('  첫 글입니다  ');
  await page.locator('#room-post').click();
  await page.locator('#posts li[data-post]').first().waitFor();
  const post = sent[0];
  assertSigned(post, me);
  assert.deepEqual([post.kind, post.content, post.tags], [42, '첫 글입니다', [['e', coffee.id, '', 'root'], ['t', 'ravencoin']]]);

  await page.locator(`li[data-post="${post.id}"] .post-reply`).click();
  await page.locator('#room-text').fill('답글입니다');
  await page.locator('#room-post').click();
  await page.locator('#posts li[data-post]').nth(1).waitFor();
  const reply = sent[1];
  assertSigned(reply, me);
  assert.deepEqual([reply.kind, reply.tags], [42, [['e', post.id, '', 'reply'], ['e', coffee.id, '', 'root'], ['t', 'ravencoin'], ['p', me]]]);
  const stored = (await held({ kinds: [42], authors: [me] })).map((e) => e.id).sort();
  assert.deepEqual(stored, [post.id, reply.id].sort(), 'the relay holds both');
  assert.deepEqual((await page.locator('#posts .post-text').allTextContents()).sort(), ['답글입니다', '첫 글입니다']);
  await shots(page, 'w', 'wallet-room');

  // Too long, then a room of an asset this wallet does not hold.
  await page.locator('#room-text').fill('가'.repeat(8001));
  await page.locator('#room-post').click();
  await page.locator('#room-note', { hasText: '글이 너무 깁니다. 8,000자 아래로 줄여 주세요.' }).waitFor();
  await page.goto(`${new URL(page.url()).origin}/wallet?room=${gated.id}`);
  await page.locator('#password').fill('correct horse 9');
  await page.locator('#open').click();
  const refusal = '이 방은 WALLETROOMCUP 을(를) 가진 분들의 방입니다. 아직 갖고 계시지 않습니다.';
  await page.locator('#room-gate', { hasText: refusal }).waitFor();
  await page.locator('#room-text').fill('들어가도 될까요');
  await page.locator('#room-post').click();
  await page.locator('#room-note', { hasText: refusal }).waitFor();

  // Holding it opens the room.
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset: 'WALLETROOMCUP', asset_amount: 1, confirmations: 1 }]);
  await page.reload();
  await page.locator('#password').fill('correct horse 9');
  await page.locator('#open').click();
  await page.locator('#room-gate', { hasText: '이 지갑은 갖고 있습니다.' }).waitFor();
  await page.locator('#room-text').fill('컵 있어요');
  await page.locator('#room-post').click();
  await page.locator('#room-note', { hasText: '올렸습니다.' }).waitFor();
  assert.equal(sent.length, 3);
  assert.deepEqual(sent[2].tags[0], ['e', gated.id, '', 'root']);
  await phone.close();
});

test('the shop\'s rooms are read by the shop\'s key, and a room shows the posts others wrote in it, saying so while it reads', async () => {
  await ownRelay();
  const shopSecret = schnorr.utils.randomSecretKey();
  await shop.homeFile('talkkey.json', JSON.stringify({ sk: hexOf(shopSecret), from: 'random', path: 'random', note: '' }));
  const shopKey = hexOf(schnorr.getPublicKey(shopSecret));
  const phone = await openWallet();
  const { page } = phone;
  await createWallet(page);
  const guest = schnorr.utils.randomSecretKey();
  const now = Math.floor(Date.now() / 1000);
  const hall = sign(shopSecret, 40, [['t', 'ravencoin']], JSON.stringify({ name: '가게 사랑방', about: '단골 모임', asset: '' }), now - 100);
  const welcome = sign(shopSecret, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin']], '어서 오세요', now - 90);
  const events = [
    hall,
    welcome,
    // A reply to the shop, found by the key it mentions.
    sign(guest, 42, [['e', welcome.id, '', 'reply'], ['e', hall.id, '', 'root'], ['t', 'ravencoin'], ['p', shopKey]], '반가워요', now - 80),
    // The same writer's post in the room that mentions no one.
    sign(guest, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin']], '오늘 문 여나요?', now - 70),
    // Its post in another room.
    sign(guest, 42, [['e', 'ee'.repeat(32), '', 'root'], ['t', 'ravencoin']], '다른 방 이야기', now - 60),
  ];
  for (const e of events) await put(e);

  await page.evaluate(() => (location.hash = '#rooms'));
  await page.locator(`li[data-room="${hall.id}"] .room-open`, { hasText: '가게 사랑방' }).waitFor();
  let release;
  const answered = new Promise((r) => (release = r));
  await page.route((url) => url.pathname === '/api/nostr/query', async (route) => {
    await answered;
    return forward(route, {});
  });
  await page.locator(`li[data-room="${hall.id}"] .room-open`).click();
  await page.locator('#room-reading', { hasText: '글을 읽는 중입니다…' }).waitFor();
  release();
  await page.locator('#room-name', { hasText: '가게 사랑방' }).waitFor();
  await page.locator('#posts li[data-post]').nth(2).waitFor();
  assert.deepEqual(await page.locator('#posts .post-text').allTextContents(), ['오늘 문 여나요?', '반가워요', '어서 오세요']);
  assert.equal(await page.locator('#room-reading').textContent(), '');

  // The shop computer still reading them (503, come back in 2 seconds):
  // the room says so, not that it has no posts, and asks again then.
  // The page's time stands still but as the test moves it.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  const postReads = [];
  await page.route((url) => url.pathname === '/api/nostr/query', (route) => {
    if (!JSON.parse(route.request().postData()).filter['#e']) return route.fallback();
    postReads.push(route.request());
    if (postReads.length > 1) return route.fallback();
    return route.fulfill({ status: 503, headers: { 'retry-after': '2' }, contentType: 'application/json', body: JSON.stringify({ error: 'Relay read timed out.' }) });
  });
  await page.getByRole('button', { name: '방 목록' }).click();
  await page.locator(`li[data-room="${hall.id}"] .room-open`).click();
  await page.locator('#room-reading', { hasText: '가게 컴퓨터가 아직 글을 읽는 중입니다.' }).waitFor();
  assert.equal(await page.locator('#posts li[data-post]').count(), 0);
  await page.clock.runFor(1999);
  assert.equal(postReads.length, 1, 'not before the time given');
  await page.clock.runFor(1);
  await page.locator('#posts li[data-post]').nth(2).waitFor();
  assert.equal(postReads.length, 2);
  assert.equal(await page.locator('#room-reading').textContent(), '');
  await phone.close();
});

test('a room shows another wallet\'s top-level post, read by the room\'s id; a post tagged for another room stays out', async () => {
  await ownRelay();
  const first = await openWallet();
  const words = await createWallet(first.page);
  const now = Math.floor(Date.now() / 1000);
  const room = sign(talkSecret(words), 40, [['t', 'ravencoin']], JSON.stringify({ name: '동네 모임', about: '', asset: '' }), now - 100);
  const elsewhere = sign(talkSecret(words), 40, [['t', 'ravencoin']], JSON.stringify({ name: '옆 동네', about: '', asset: '' }), now - 99);
  const stranger = schnorr.utils.randomSecretKey();
  for (const e of [
    room,
    elsewhere,
    sign(stranger, 42, [['e', elsewhere.id, '', 'root'], ['t', 'ravencoin']], '옆 동네 이야기', now - 60),
    // A reply in the other room to a post of this one: its room is the other.
    sign(stranger, 42, [['e', room.id, '', 'reply'], ['e', elsewhere.id, '', 'root'], ['t', 'ravencoin']], '옆 동네 답글', now - 50),
  ])
    await put(e);

  // A second wallet, which mentions no one, posts in the room from its page.
  const second = await openWallet();
  const other = keyOf(await createWallet(second.page));
  await second.page.goto(`${LOCAL}/wallet?room=${room.id}`);
  await unlock(second.page, undefined, '#room-post');
  await second.page.locator('#room-text').fill('처음 왔어요');
  await second.page.locator('#room-post').click();
  await second.page.locator('#room-note', { hasText: '올렸습니다.' }).waitFor();

  await first.page.goto(`${LOCAL}/wallet?room=${room.id}`);
  await unlock(first.page, undefined, '#room-post');
  await first.page.locator('#room-name', { hasText: '동네 모임' }).waitFor();
  await first.page.locator('#posts li[data-post]').first().waitFor();
  assert.deepEqual(await first.page.locator('#posts .post-text').allTextContents(), ['처음 왔어요']);
  assert.match(await first.page.locator('#posts li[data-post] .muted').first().textContent(), new RegExp('^' + other.slice(0, 8)));
  await second.close();
  await first.close();
});

// A public relay holding the given events: it answers each REQ with those
// its filter's kinds, authors and "#e" match, takes every EVENT, and
// closes with the test.
async function eventsRelay(events) {
  const { WebSocketServer } = toolsRequire('ws');
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  await new Promise((r) => server.once('listening', r));
  const matches = (f, e) =>
    (!f.kinds || f.kinds.includes(e.kind)) && (!f.authors || f.authors.includes(e.pubkey)) &&
    (!f['#e'] || e.tags.some((t) => t[0] === 'e' && f['#e'].includes(t[1])));
  server.on('connection', (ws) => ws.on('message', (m) => {
    const [verb, sub, ...filters] = JSON.parse(String(m));
    if (verb === 'EVENT') return ws.send(JSON.stringify(['OK', sub.id, true, '']));
    if (verb !== 'REQ') return;
    for (const e of events) if (filters.some((f) => matches(f, e))) ws.send(JSON.stringify(['EVENT', sub, e]));
    ws.send(JSON.stringify(['EOSE', sub]));
  }));
  return { url: `ws://127.0.0.1:${server.address().port}`, close: () => new Promise((r) => server.close(r)) };
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

test('a holder reads a photo post with its picture from the shop\'s own IPFS, and each author by the name it published, the key where none is', async () => {
  const shopSecret = schnorr.utils.randomSecretKey();
  await shop.homeFile('talkkey.json', JSON.stringify({ sk: hexOf(shopSecret), from: 'random', path: 'random', note: '' }));
  const shopKey = hexOf(schnorr.getPublicKey(shopSecret));
  const guest = schnorr.utils.randomSecretKey();
  const stranger = schnorr.utils.randomSecretKey();
  const forger = schnorr.utils.randomSecretKey();
  const now = Math.floor(Date.now() / 1000);
  const { cid } = await ipfsAdd(PNG, 'menu.png');
  const address = `https://ipfs.io/ipfs/${cid}`;
  const hall = sign(shopSecret, 40, [['t', 'ravencoin']], JSON.stringify({ name: '가게 사랑방', about: '', asset: '' }), now - 100);
  const photo = sign(shopSecret, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin'],
    ['imeta', `url ${address}`, 'm image/png', `x ${createHash('sha256').update(PNG).digest('hex')}`, `size ${PNG.length}`], ['ipfs', cid]],
  `오늘의 새 메뉴\n${address}`, now - 90);
  const posts = [
    hall,
    photo,
    sign(guest, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin']], '맛있어 보여요', now - 80),
    sign(stranger, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin']], '저도요', now - 70),
    // A picture post whose CID is no CID: shown as the text it is.
    sign(stranger, 42, [['e', hall.id, '', 'root'], ['t', 'ravencoin'], ['ipfs', '../api/shop']], 'https://ipfs.io/ipfs/../api/shop', now - 60),
  ];
  const profile = (secret, content, at) => sign(secret, 0, [], JSON.stringify(content), at);
  const profiles = await eventsRelay([
    profile(shopSecret, { name: '별빛 카페', about: '', picture: '' }, now - 500),
    // The newest of a key is its profile; a name is trimmed.
    profile(shopSecret, { name: '  별빛 카페 사장  ', about: '', picture: '' }, now - 400),
    profile(guest, { name: '민지', about: 7 }, now - 300),
    // Signed by another key: no profile of the stranger's.
    { ...profile(forger, { name: '가짜 이름' }, now - 200), pubkey: hexOf(schnorr.getPublicKey(stranger)) },
  ]);
  try {
    await shop.setRelays([shop.base.replace(/^http/, 'ws') + '/api/relay', profiles.url]);
    for (const e of posts) await put(e);
    const phone = await openWallet();
    const { page } = phone;
    await createWallet(page);
    await page.evaluate((id) => { history.pushState(null, '', '/wallet?room=' + id); window.dispatchEvent(new HashChangeEvent('hashchange')); }, hall.id);
    await page.locator('#posts li[data-post]').nth(3).waitFor();
    const picture = page.locator(`li[data-post="${photo.id}"] img.post-photo`);
    assert.equal(await picture.getAttribute('src'), `/ipfs/${cid}`);
    await page.waitForFunction((id) => document.querySelector(`li[data-post="${id}"] img.post-photo`).naturalWidth > 0, photo.id);
    assert.deepEqual(await page.locator('#posts .post-text').allTextContents(), ['https://ipfs.io/ipfs/../api/shop', '저도요', '맛있어 보여요', '오늘의 새 메뉴']);
    assert.equal(await page.locator('#posts img').count(), 1);
    const author = (e) => page.locator(`li[data-post="${e.id}"] .post-author`);
    await author(photo).filter({ hasText: '별빛 카페 사장' }).waitFor();
    assert.equal(await author(posts[2]).textContent(), '민지');
    const strangerKey = hexOf(schnorr.getPublicKey(stranger));
    assert.equal(await author(posts[3]).textContent(), `${strangerKey.slice(0, 8)}…${strangerKey.slice(-4)}`);
    await shots(page, 'w', 'wallet-room-photo');
    await phone.close();
  } finally {
    await shop.setRelays([shop.base.replace(/^http/, 'ws') + '/api/relay']);
    await profiles.close();
  }
});
