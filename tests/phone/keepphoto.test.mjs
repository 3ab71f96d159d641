// The owner's phone keeps a photo from a public HTTPS address in the shop
// computer's IPFS node through the real /api/keepphoto route (sealed, as
// the page's seal client sends every token call), then sells it: the
// published offer's buy page shows the kept file as the server describes it.
// The photo server is the HTTPS photo double behind "photos.test";
// "lan.photos.test" also resolves to an address in the shop network.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { openPhone } from './fixture.mjs';
import { leaks, openRolePage, roleSuite } from './seal_support.mjs';

const suite = roleSuite();
after(() => suite.shop.stop());

const NOT_KEPT = {
  refused: '사진 서버가 거절했습니다. 원래 사진 주소를 확인해 주세요.',
  address: '인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.',
  inside: '로컬·사설 주소는 보관하지 않습니다. 공개 사진 서버의 HTTPS 주소를 사용해 주세요.',
  notPicture: '사진 내용이 JPG·PNG·GIF·WebP·AVIF 형식과 다릅니다. 원래 사진 파일을 다시 올려 주세요.',
};

// A token call made by the owner's page as its scripts make them.
function keepFromPage(page, url) {
  return page.evaluate(async (url) => {
    const r = await fetch('/api/keepphoto', {
      method: 'POST',
      headers: { 'x-quorn-token': window.QSShopSeal.connection().token, 'content-type': 'application/json' },
      body: JSON.stringify({ url }),
    });
    return { status: r.status, body: await r.json() };
  }, url);
}

test('the owner keeps a photo from the web and sells it on the buy page', async () => {
  await suite.shop.setPhoto('/cover.jpg', { picture: 'jpeg', type: 'image/jpeg', size: 3000 });
  await suite.shop.setPhoto('/gone.jpg', { status: 404 });
  await suite.shop.setPhoto('/page.jpg', { picture: 'html', type: 'image/jpeg', size: 300 });
  const owner = await openRolePage(suite, '/admin', 'owner');
  await owner.page.locator('#status dt', { hasText: '잔액' }).waitFor();

  const kept = await keepFromPage(owner.page, 'https://photos.test/cover.jpg');
  assert.equal(kept.status, 200);
  assert.equal(kept.body.kept, true, JSON.stringify(kept.body));
  assert.equal(kept.body.bytes, 3000);
  assert.match(kept.body.cid, /^Qm[1-9A-HJ-NP-Za-km-z]{44}$/);

  const refusals = [
    ['https://photos.test/gone.jpg', NOT_KEPT.refused],
    ['http://photos.test/cover.jpg', NOT_KEPT.address],
    ['https://photos.test:8443/cover.jpg', NOT_KEPT.address],
    // The name also leads into the shop network.
    ['https://lan.photos.test/cover.jpg', NOT_KEPT.inside],
    ['https://photos.test/page.jpg', NOT_KEPT.notPicture],
  ];
  for (const [url, why] of refusals) assert.deepEqual(await keepFromPage(owner.page, url), { status: 200, body: { kept: false, why } }, url);

  // Each call went sealed to the real route, as the owner, and nothing else did.
  const keeps = owner.seen.filter((s) => s.path === '/api/keepphoto');
  assert.deepEqual(keeps.map((s) => [s.role, s.m, s.body.url]), [
    ['owner', 'POST', 'https://photos.test/cover.jpg'],
    ...refusals.map(([url]) => ['owner', 'POST', url]),
  ]);
  assert.deepEqual(owner.requests.filter((r) => new URL(r.url).pathname === '/api/keepphoto'), []);
  assert.deepEqual(leaks(owner.requests, [suite.secrets.owner]), []);
  await owner.close();

  // The kept file, whole, from the shop's own /ipfs/ route.
  const served = await fetch(suite.shop.base + '/ipfs/' + kept.body.cid);
  assert.equal(served.status, 200);
  const bytes = Buffer.from(await served.arrayBuffer());
  assert.equal(bytes.length, 3000);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);

  await suite.shop.publishOffer('kept-photo', { asset: 'COVER', qty: 1, shop: '별빛 레코드', rvn: 3, currency: 'RVN', image: kept.body.cid, gateway: suite.shop.base });
  const buyer = await openPhone(suite.browser);
  const kind = buyer.page.waitForResponse((r) => new URL(r.url()).pathname === '/api/ipfs-kind');
  await buyer.page.goto(buyer.url('/buy?id=kept-photo'));
  assert.deepEqual(await (await kind).json(), { kind: 'image' });
  await buyer.page.locator('#media img').waitFor({ state: 'attached' });
  assert.equal(await buyer.page.getAttribute('#media img', 'src'), suite.shop.base + '/ipfs/' + kept.body.cid);
  assert.equal(await buyer.page.textContent('#name'), 'COVER');
  await buyer.close();
});
