// The phone wallet's listings and conversations in Chromium against the
// real shop server and its relay: listings of every kind of asset put up,
// changed and withdrawn with events that verify here on their own, and a
// buyer's conversation about one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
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
    assert.equal(sent.length, 4, `${asset}: the replacement and the deletion`);
    const [left] = await held({ kinds: [30402], authors: [me] });
    assert.deepEqual([left.tags[0][1], JSON.parse(left.content)], [d, { withdrawn: true }]);
    await seller.close();
  }
});
