// The phone wallet's rooms, listings and conversations in Chromium against
// the real shop server and its relay: the events the page signs with the
// wallet's talk key (m/44'/175'/7'/0/0) verify here on their own, and what
// it shows is what the relay holds: the shop's rooms and others' posts,
// listings of every kind of asset. Events of other keys reach the relay
// straight over its socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots, toolsRequire } from './fixture.mjs';
import { createWallet, forward, openWallet, receivingAddress, shop, walletShop } from './wallet_phone.mjs';

const WebSocket = toolsRequire('ws');
const { schnorr } = await import('@noble/curves/secp256k1.js');
const { sha256 } = await import('@noble/hashes/sha2.js');
const { HDKey } = await import('@scure/bip32');
const { mnemonicToSeedSync } = await import('@scure/bip39');

walletShop();
// The server's reads and publishes reach its own relay through the list of
// public relays: the relay of this computer is where the test server is not.
const ownRelay = () => shop.setRelays([shop.base.replace(/^http/, 'ws') + '/api/relay']);

const hexOf = (b) => Buffer.from(b).toString('hex');
const talkSecret = (words) => HDKey.fromMasterSeed(mnemonicToSeedSync(words)).derive("m/44'/175'/7'/0/0").privateKey;
const keyOf = (words) => hexOf(schnorr.getPublicKey(talkSecret(words)));
const idOf = (e) => hexOf(sha256(Buffer.from(JSON.stringify([0, e.pubkey, e.created_at, e.kind, e.tags, e.content]))));

function sign(secret, kind, tags, content, created_at = Math.floor(Date.now() / 1000)) {
  const e = { pubkey: hexOf(schnorr.getPublicKey(secret)), created_at, kind, tags, content };
  const id = idOf(e);
  return { id, ...e, sig: hexOf(schnorr.sign(Buffer.from(id, 'hex'), secret)) };
}

// The event's id and BIP-340 signature, checked here.
function assertSigned(e, pubkey) {
  assert.equal(e.pubkey, pubkey);
  assert.equal(idOf(e), e.id);
  assert.equal(schnorr.verify(Buffer.from(e.sig, 'hex'), Buffer.from(e.id, 'hex'), Buffer.from(e.pubkey, 'hex')), true, 'the signature verifies');
}

// One frame exchange with the shop's relay.
function relay(frame, until) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(shop.base.replace(/^http/, 'ws') + '/api/relay');
    const got = [];
    ws.on('open', () => ws.send(JSON.stringify(frame)));
    ws.on('message', (m) => {
      const msg = JSON.parse(String(m));
      got.push(msg);
      if (until(msg)) {
        ws.close();
        resolve(got);
      }
    });
    ws.on('error', reject);
  });
}

async function put(event) {
  const [ok] = await relay(['EVENT', event], (m) => m[0] === 'OK');
  assert.equal(ok[2], true, ok[3]);
}

const held = async (filter) => (await relay(['REQ', 's', filter], (m) => m[0] === 'EOSE')).filter((m) => m[0] === 'EVENT').map((m) => m[2]);

// What the page published, as the server's publish route took it.
function published(phone) {
  const out = [];
  phone.page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/nostr/publish') out.push(JSON.parse(r.postData()));
  });
  return out;
}

test('rooms are listed with the creator\'s names, read, posted to and replied to with events that verify; an asset room follows its gate', async () => {
  await ownRelay();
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

test('the owner puts up, changes and withdraws a listing; a buyer writes about it; a malformed key is refused', async () => {
  await ownRelay();
  const seller = await openWallet();
  const sWords = await createWallet(seller.page);
  const sKey = keyOf(sWords);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(sWords, 0), asset: 'WALLETSHOPCUP', asset_amount: 5, confirmations: 1 }]);
  const sent = published(seller);
  const { page } = seller;
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('#sell-empty', { hasText: '올린 물건이 없습니다.' }).waitFor();
  await page.locator('#sell-asset option[value="WALLETSHOPCUP"]').waitFor({ state: 'attached' });
  await page.locator('#sell-qty').fill('2');
  await page.locator('#sell-rvn').fill('1.5');
  await page.locator('#sell-text').fill('손잡이 달린 컵');
  await page.locator('#sell-save').click();
  await page.locator('#listings li[data-listing]').waitFor();
  const first = sent[0];
  assertSigned(first, sKey);
  const d = first.tags[0][1];
  assert.match(d, /^shop:WALLETSHOPCUP\/[0-9a-f]{12}$/);
  assert.equal(first.kind, 30402);
  assert.deepEqual(first.tags.slice(1), [['title', 'WALLETSHOPCUP 2'], ['price', '1.5', 'RVN'], ['t', 'ravencoin']]);
  assert.deepEqual(JSON.parse(first.content), { asset: 'WALLETSHOPCUP', quantity: '2', price_rvn: '1.5', text: '손잡이 달린 컵' });

  await page.locator('.listing-edit').click();
  await page.locator('#sell-rvn').fill('2');
  await page.locator('#sell-save').click();
  await page.locator('#listings .listing-what', { hasText: '2 RVN' }).waitFor();
  const changed = sent[1];
  assert.equal(changed.tags[0][1], d, 'the same d');
  const onRelay = await held({ kinds: [30402], authors: [sKey] });
  assert.deepEqual(onRelay.map((e) => e.id), [changed.id], 'the change replaced the first');
  await shots(page, 'w', 'wallet-sell');

  // A buyer opens the conversation with the seller's key.
  const buyer = await openWallet();
  const bWords = await createWallet(buyer.page);
  const bKey = keyOf(bWords);
  const bSent = published(buyer);
  await buyer.page.evaluate(() => (location.hash = '#talk?to=nothex'));
  await buyer.page.locator('#talk-note', { hasText: '대화 상대의 열쇠가 올바르지 않습니다. 64자리 16진수여야 합니다.' }).waitFor();
  await buyer.page.evaluate((k) => (location.hash = '#talk?to=' + k), sKey);
  await buyer.page.locator(`#talk-listings li[data-listing="${changed.id}"]`).waitFor();
  await buyer.page.locator('#talk-text').fill('하나 살 수 있을까요?');
  await buyer.page.locator('#talk-send').click();
  await buyer.page.locator('#talk-lines li[data-post]').waitFor();
  const asked = bSent[0];
  assertSigned(asked, bKey);
  assert.deepEqual([asked.kind, asked.tags], [1, [['e', changed.id, '', 'reply'], ['t', 'ravencoin'], ['p', sKey]]]);
  await shots(buyer.page, 'w', 'wallet-talk');

  // The seller's listing view offers the conversation with the buyer.
  await page.reload();
  await page.locator('#password').fill('correct horse 9');
  await page.locator('#open').click();
  await page.locator(`.sell-talk[data-to="${bKey}"]`).click();
  await page.locator('#talk-lines .post-text', { hasText: '하나 살 수 있을까요?' }).waitFor();

  // Withdrawn: nothing on offer is left.
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('.listing-withdraw').click();
  await page.locator('#sell-empty').waitFor();
  const [withdrawn, deletion] = sent.slice(2);
  assertSigned(deletion, sKey);
  assert.deepEqual([deletion.kind, deletion.tags, deletion.content], [5, [['e', changed.id]], '']);
  assert.deepEqual([withdrawn.kind, withdrawn.tags[0]], [30402, ['d', d]]);
  assert.deepEqual((await held({ kinds: [30402], authors: [sKey] })).map((e) => e.id), [withdrawn.id]);
  await buyer.close();
  await seller.close();
});

// A wallet for each: the publish route takes four events of one key a minute.
test('listings of a unique asset and of a sub-asset are listed, changed and withdrawn', async () => {
  await ownRelay();
  for (const asset of ['WALLETART#WORK1', 'WALLETCAFE/COFFEE']) {
    const seller = await openWallet();
    const { page } = seller;
    const words = await createWallet(page);
    const me = keyOf(words);
    await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset, asset_amount: 1, confirmations: 1 }]);
    const sent = published(seller);
    await page.evaluate(() => (location.hash = '#sell'));
    await page.locator(`#sell-asset option[value="${asset}"]`).waitFor({ state: 'attached' });
    await page.locator('#sell-asset').selectOption(asset);
    await page.locator('#sell-qty').fill('1');
    await page.locator('#sell-rvn').fill('2');
    await page.locator('#sell-save').click();
    const listed = page.locator('#listings li[data-listing]').filter({ hasText: `${asset} 1 · 2 RVN` });
    await listed.waitFor();
    const d = await listed.getAttribute('data-d');
    assert.equal(d, sent[0].tags[0][1]);
    assert.match(d, /^shop:.+\/[0-9a-f]{12}$/);
    assert.equal(d.slice(5, d.lastIndexOf('/')), asset);

    await listed.locator('.listing-edit').click();
    await page.locator('#sell-rvn').fill('3');
    await page.locator('#sell-save').click();
    const changed = page.locator(`#listings li[data-d="${d}"]`).filter({ hasText: `${asset} 1 · 3 RVN` });
    await changed.waitFor();
    assert.deepEqual((await held({ kinds: [30402], authors: [me] })).map((e) => [e.id, e.tags[0][1]]), [[sent[1].id, d]], `${asset}: the change replaced the first`);

    await changed.locator('.listing-withdraw').click();
    await page.locator('#sell-empty').waitFor();
    const [left] = await held({ kinds: [30402], authors: [me] });
    assert.deepEqual([left.tags[0][1], JSON.parse(left.content)], [d, { withdrawn: true }]);
    await seller.close();
  }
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
  await phone.close();
});
