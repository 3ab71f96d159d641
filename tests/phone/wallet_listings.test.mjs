// The phone wallet's listings and conversations in Chromium against the
// real shop server and its relay: listings of every kind of asset put up,
// changed and withdrawn with events that verify here on their own, and a
// buyer's conversation about one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { shopSecrets } from './seal_support.mjs';
import { assertSigned, held, keyOf, ownRelay, published } from './wallet_relay.mjs';
import { createWallet, openWallet, receivingAddress, shop, walletShop } from './wallet_phone.mjs';

walletShop();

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
  await page.locator('#sell-note', { hasText: '지워 달라고 요청했습니다.' }).waitFor();
  const [withdrawn, deletion] = sent.slice(2);
  assertSigned(deletion, sKey);
  assert.deepEqual([deletion.kind, deletion.tags, deletion.content], [5, [['e', changed.id]], '']);
  assert.deepEqual([withdrawn.kind, withdrawn.tags[0]], [30402, ['d', d]]);
  assert.deepEqual((await held({ kinds: [30402], authors: [sKey] })).map((e) => e.id), [withdrawn.id]);
  await buyer.close();
  await seller.close();
});

// A wallet for each: the publish route takes four events of one key a minute.
test('listings of a unique asset and of a sub-asset are listed, changed and withdrawn, and a withdrawn one leaves the view at once', async () => {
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

    // The relays answer the read that follows with what they held before
    // they took the withdrawal: the view does not list what it withdrew.
    const before = JSON.stringify({ events: await held({ kinds: [30402, 5, 1], authors: [me] }) });
    await page.route((url) => url.pathname === '/api/nostr/query', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: before }));
    await changed.locator('.listing-withdraw').click();
    await page.locator('#sell-empty').waitFor();
    await page.locator('#sell-note', { hasText: '지워 달라고 요청했습니다.' }).waitFor();
    assert.equal(sent.length, 4, `${asset}: the replacement and the deletion`);
    const [left] = await held({ kinds: [30402], authors: [me] });
    assert.deepEqual([left.tags[0][1], JSON.parse(left.content)], [d, { withdrawn: true }]);
    await seller.close();
  }
});

// A gate on the page's requests whose path `holds`: held until the
// function answered is called, then passed on.
async function holdRequests(page, holds) {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  const match = (url) => holds(url.pathname);
  await page.route(match, async (route) => {
    await opened;
    await route.continue();
  });
  return open;
}

test('a withdrawn listing leaves the view at the press and comes back when no relay took the withdrawal', async () => {
  await ownRelay();
  const seller = await openWallet();
  const { page } = seller;
  const words = await createWallet(page);
  const me = keyOf(words);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset: 'WALLETGONE', asset_amount: 3, confirmations: 1 }]);
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('#sell-asset option[value="WALLETGONE"]').waitFor({ state: 'attached' });
  await page.locator('#sell-qty').fill('1');
  await page.locator('#sell-rvn').fill('4');
  await page.locator('#sell-save').click();
  const listed = page.locator('#listings li[data-listing]');
  await listed.waitFor();

  // Refused by the shop computer: the listing is put back, with the reason.
  // What was said of putting it up leaves at the press.
  await page.locator('#sell-note', { hasText: '올렸습니다.' }).waitFor();
  const publishing = (url) => url.pathname === '/api/nostr/publish';
  let answerNow;
  const answering = new Promise((r) => (answerNow = r));
  await page.route(publishing, async (route) => {
    await answering;
    await route.fulfill({ status: 502, contentType: 'application/json', body: JSON.stringify({ error: '릴레이가 받지 않았습니다' }) });
  });
  await listed.locator('.listing-withdraw').click();
  await page.locator('#sell-empty').waitFor();
  assert.equal(await page.locator('#sell-note').textContent(), '');
  answerNow();
  await page.locator('#sell-note', { hasText: '릴레이가 받지 않았습니다' }).waitFor();
  await listed.waitFor();
  await page.unroute(publishing);
  assert.equal((await held({ kinds: [30402], authors: [me] })).length, 1);

  // Gone at once, while the withdrawal is still on its way.
  const release = await holdRequests(page, (path) => path === '/api/nostr/publish');
  await listed.locator('.listing-withdraw').click();
  await page.locator('#sell-empty').waitFor();
  assert.doesNotMatch(await page.locator('#sell-note').textContent(), /지워 달라고/);
  release();
  await page.locator('#sell-note', { hasText: '지워 달라고 요청했습니다.' }).waitFor();
  assert.equal(await listed.count(), 0);
  const [left] = await held({ kinds: [30402], authors: [me] });
  assert.deepEqual(JSON.parse(left.content), { withdrawn: true });
  await seller.close();
});

test('while the wallet\'s assets are read the form says so and 올리기 waits for them; a listing put up is listed beside its note, which the next one\'s first keystroke ends', async () => {
  await ownRelay();
  const seller = await openWallet();
  const { page } = seller;
  const words = await createWallet(page);
  for (const asset of ['WALLETTWOA', 'WALLETTWOB'])
    await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset, asset_amount: 1, confirmations: 1 }]);
  const sent = published(seller);
  const release = await holdRequests(page, (path) => path.startsWith('/api/chain/'));
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('#sell-asset option', { hasText: '자산을 읽는 중입니다…' }).waitFor({ state: 'attached' });
  assert.equal(await page.locator('#sell-asset').isDisabled(), true);
  await page.locator('#sell-qty').fill('1');
  await page.locator('#sell-rvn').fill('2');
  await page.locator('#sell-save').click();
  await page.locator('#sell-note', { hasText: '자산을 읽는 중입니다…' }).waitFor();
  release();
  // Two assets: which one is the owner's to say, never "none to list".
  await page.locator('#sell-note', { hasText: '올릴 자산을 골라 주세요.' }).waitFor();
  assert.deepEqual(await page.locator('#sell-asset option').allTextContents(), ['WALLETTWOA', 'WALLETTWOB']);
  assert.equal(sent.length, 0);
  await page.locator('#sell-asset').selectOption('WALLETTWOB');
  // The relays' read answers before it holds the listing: the list still
  // shows what the note says was put up.
  await page.route((url) => url.pathname === '/api/nostr/query', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: '{"events":[]}' }));
  await page.locator('#sell-save').click();
  await page.locator('#listings .listing-what', { hasText: 'WALLETTWOB 1 · 2 RVN' }).waitFor();
  assert.equal(await page.textContent('#sell-note'), '올렸습니다.');
  assert.equal(await page.locator('#sell-empty').count(), 0);
  assert.equal(sent.length, 1);
  // The next listing's first keystroke ends the last one's note.
  await page.locator('#sell-qty').fill('3');
  assert.equal(await page.textContent('#sell-note'), '');
  await seller.close();
});

test('a listing\'s public HTTPS photo is kept on the shop computer through the owner\'s sealed call, and without the owner\'s connection the page says where it can be kept', async () => {
  await ownRelay();
  await shop.setPhoto('/cup.jpg', { picture: 'jpeg', type: 'image/jpeg', size: 2000 });
  await shop.setPhoto('/page.jpg', { picture: 'html', type: 'image/jpeg', size: 300 });
  const secrets = await shopSecrets(shop.base);
  const pair = JSON.stringify({ token: secrets.owner, desk: secrets.desk });
  const owner = await openWallet({ init: `sessionStorage.setItem('qs-seal:/admin', ${JSON.stringify(pair)})` });
  const { page } = owner;
  const requests = [];
  page.on('request', (r) => requests.push({ path: new URL(r.url()).pathname, headers: r.headers() }));
  const words = await createWallet(page);
  const me = keyOf(words);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset: 'WALLETPHOTO', asset_amount: 2, confirmations: 1 }]);
  const sent = published(owner);
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('#sell-asset option[value="WALLETPHOTO"]').waitFor({ state: 'attached' });
  await page.locator('#sell-qty').fill('1');
  await page.locator('#sell-rvn').fill('3');
  const photoNote = page.locator('#sell-photo-note');

  // Refused before anything is signed: not a public HTTPS address.
  for (const [address, why] of [
    ['http://photos.test/cup.jpg', '인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.'],
    ['https://me:pw@photos.test/cup.jpg', '인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.'],
    ['photos.test/cup.jpg', '사진 HTTPS 주소를 확인해 주세요.'],
  ]) {
    await page.locator('#sell-photo').fill(address);
    await page.locator('#sell-save').click();
    await page.locator('#sell-note', { hasText: why }).waitFor();
  }
  assert.equal(sent.length, 0);

  await page.locator('#sell-photo').fill('https://photos.test/cup.jpg');
  await page.locator('#sell-save').click();
  await photoNote.filter({ hasText: '가게 컴퓨터에도 이 사진의 사본을 보관했습니다.' }).waitFor({ timeout: 30000 });
  assert.deepEqual(sent[0].tags.find((t) => t[0] === 'image'), ['image', 'https://photos.test/cup.jpg']);
  const listed = page.locator('#listings li[data-listing]');
  await listed.locator('.listing-photo', { hasText: 'https://photos.test/cup.jpg' }).waitFor();
  // Sealed: the route's path and the owner's token never left in the clear.
  assert.equal(requests.some((r) => r.path === '/api/keepphoto'), false);
  assert.equal(requests.some((r) => JSON.stringify(r).includes(secrets.owner)), false);
  assert.equal(requests.filter((r) => r.path === '/api/scan/sealed').length >= 1, true);

  // Changed to an address whose file is no picture: the job's own reason.
  await listed.locator('.listing-edit').click();
  assert.equal(await page.locator('#sell-photo').inputValue(), 'https://photos.test/cup.jpg');
  await page.locator('#sell-photo').fill('https://photos.test/page.jpg');
  await page.locator('#sell-save').click();
  await photoNote.filter({ hasText: '사진 내용이 JPG·PNG·GIF·WebP·AVIF 형식과 다릅니다. 원래 사진 파일을 다시 올려 주세요.' }).waitFor({ timeout: 30000 });
  assert.deepEqual((await held({ kinds: [30402], authors: [me] })).map((e) => e.tags.find((t) => t[0] === 'image')), [['image', 'https://photos.test/page.jpg']]);
  await owner.close();

  // The same wallet in a tab that holds no owner connection.
  const plain = await openWallet();
  const other = await createWallet(plain.page);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(other, 0), asset: 'WALLETPHOTO', asset_amount: 1, confirmations: 1 }]);
  await plain.page.evaluate(() => (location.hash = '#sell'));
  await plain.page.locator('#sell-asset option[value="WALLETPHOTO"]').waitFor({ state: 'attached' });
  await plain.page.locator('#sell-qty').fill('1');
  await plain.page.locator('#sell-rvn').fill('3');
  await plain.page.locator('#sell-photo').fill('https://photos.test/cup.jpg');
  await plain.page.locator('#sell-save').click();
  await plain.page.locator('#sell-photo-note', { hasText: '이 화면에서는 사진을 가게 컴퓨터에 보관하지 않았습니다. 이 컴퓨터의 퀼스톤 창에서 「자산」 화면의 「파일 올리기」에 사진 주소를 넣고 「사진 보존」을 눌러 보관해 주세요.' }).waitFor();
  await plain.close();
});
