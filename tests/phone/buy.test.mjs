// The buy page of a published offer on a phone against the running shop
// server: the delivery address checked only from 20 characters and 350 ms
// after the last key, the claim with its payment QR, and the payment
// followed every 10 s until the asset is sent. Offers are published from
// the desktop, which the test shop has not: the offer's answer, and the
// "sent" mark the desktop sets, stand in here; address checks, claims and
// payments are the server's own. An offer whose file is on the computer's
// IPFS node is published as the desk publishes it and shown with the kind
// the server's /api/ipfs-kind read from the node's gateway.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ipfsAdd, launchBrowser, openPhone, startShop, shots } from './fixture.mjs';

const OFFER = { asset: 'MOONSONG', qty: 2, shop: '별빛 레코드', rvn: 5, currency: 'KRW', symbol: '₩', price: 10000 };

// A flow that hangs fails on its own instead of stalling the suite.
const LIMIT = { timeout: 120000 };

let browser, shop;
before(async () => {
  browser = await launchBrowser();
  shop = await startShop();
});
after(async () => {
  try {
    await shop.stop();
  } finally {
    await browser.close();
  }
});

async function openBuy(offer, id = 'o1', options = {}) {
  const phone = await openPhone(browser, options);
  const { page } = phone;
  await page.clock.install();
  await page.route('**/api/offer?*', (route) => route.fulfill({ json: offer }));
  const asked = { check: [], paid: [], kind: [] };
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/api/ipfs-kind') asked.kind.push(u.searchParams.get('cid'));
    if (u.pathname === '/api/check-address') asked.check.push(u.searchParams.get('a'));
    if (u.pathname === '/api/paid') asked.paid.push(u.searchParams.get('a'));
  });
  await page.goto(phone.url('/buy?id=' + encodeURIComponent(id)));
  await page.locator('#name:not(:text("불러오는 중…"))').waitFor();
  // From here the page's time moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 1000);
  return { ...phone, asked };
}

const newAddress = async () => (await shop.nodeRpc('getnewaddress', ['buyer'])).result;

// The server answers /api/paid from its payment pass, which asks the node
// every few seconds: poll, as the page does, until the page shows it.
async function pollUntil(page, locator, state = 'visible') {
  const shown = async () => (await locator.isVisible()) === (state === 'visible');
  for (let i = 0; i < 40 && !(await shown()); i++) {
    const polled = page.waitForResponse((r) => r.url().includes('/api/paid'));
    await page.clock.runFor(10000);
    await (await polled).finished();
    if (!(await shown())) await new Promise((r) => setTimeout(r, 250));
  }
  await locator.waitFor({ state, timeout: 1000 });
}

test('the address is checked only from 20 characters, 350 ms after the last key, then claimed and paid for', LIMIT, async () => {
  const b = await openBuy(OFFER);
  const { page, asked } = b;
  assert.equal(await page.textContent('#name'), '2 × MOONSONG');
  assert.equal(await page.textContent('#shop'), '별빛 레코드');
  assert.equal(await page.textContent('#price'), '5 RVN');
  assert.equal(await page.textContent('#local'), '₩10,000 기준');
  assert.deepEqual(asked.kind, [], 'an offer without a file asks no kind');
  assert.equal(await page.locator('#media *').count(), 0);

  const to = await newAddress();
  await page.fill('#addr', to.slice(0, 19));
  await page.clock.runFor(2000);
  assert.deepEqual(asked.check, [], 'nineteen characters are never checked');
  await page.fill('#addr', '  ' + to.slice(0, 20));
  await page.clock.runFor(200);
  await page.fill('#addr', to);
  await page.clock.runFor(349);
  assert.deepEqual(asked.check, [], 'a key pressed 200 ms in starts the wait again');
  assert.equal(await page.locator('#claim').isDisabled(), true);
  const checked = page.waitForResponse((r) => r.url().includes('/api/check-address'));
  await page.clock.runFor(1);
  await checked;
  await page.locator('#note.ok').waitFor();
  assert.deepEqual(asked.check, [to]);
  assert.equal(await page.textContent('#note'), '받을 수 있는 주소입니다');
  assert.equal(await page.locator('#claim').isEnabled(), true);

  const claim = page.waitForRequest((r) => r.url().endsWith('/api/claim'));
  await page.click('#claim');
  assert.deepEqual((await claim).postDataJSON(), { id: 'o1', deliver_to: to });
  await page.locator('#step2').waitFor();
  const payTo = await page.textContent('#payaddr');
  assert.match(payTo, /^[A-Za-z0-9]{26,40}$/);
  assert.notEqual(payTo, to);
  assert.equal(await page.getAttribute('#qr', 'src'), '/api/qr?text=' + encodeURIComponent(`raven:${payTo}?amount=5`));
  assert.equal(await page.getAttribute('#qr', 'alt'), '결제 QR');
  assert.equal(await page.textContent('#exact'), '정확히 5 RVN 을 보내주세요. 금액이 다르면 자동으로 처리되지 않습니다.');
  assert.equal(await page.locator('#step1').isHidden(), true);
  await shots(page, 'p-b', 'buy-pay');

  await page.clock.runFor(9999);
  assert.deepEqual(asked.paid, [], 'not faster than every 10 s');
  const polled = page.waitForResponse((r) => r.url().includes('/api/paid'));
  await page.clock.runFor(1);
  await polled;
  assert.deepEqual(asked.paid, [payTo]);
  assert.equal(await page.textContent('#status'), '입금을 기다리는 중…');

  const paid = await shop.nodeRpc('sim_receive', [{ address: payTo, amount: '5', confirmations: 0 }]);
  assert.equal(paid.error, null);
  await pollUntil(page, page.locator('#status:has-text("입금이 도착했습니다")'));
  assert.equal(await page.textContent('#status'), '입금이 도착했습니다. 확인을 기다리는 중 (0)');
  await shop.nodeRpc('sim_generate', [1]);
  await pollUntil(page, page.locator('#status:has-text("입금 확인됨")'));
  assert.equal(await page.textContent('#status'), '입금 확인됨. 곧 보내드립니다.');

  // The desktop marks the asset sent: the next answer says so and watching stops.
  await page.route('**/api/paid?*', (route) => route.fulfill({ json: { paid: true, confirmations: 2, sent: true } }));
  await page.clock.runFor(10000);
  await page.locator('#status .ok').waitFor();
  assert.equal(await page.textContent('#status'), '보냈습니다. 지갑에서 확인해 주세요.');
  const polls = asked.paid.length;
  await page.clock.runFor(60000);
  assert.equal(asked.paid.length, polls, 'no question after "sent"');
  await b.close();
});

test('a wrong address is refused, and fixing the address after a claim stops the watch', LIMIT, async () => {
  const b = await openBuy(OFFER);
  const { page, asked } = b;
  await page.fill('#addr', 'R' + 'x'.repeat(33));
  await page.clock.runFor(350);
  await page.locator('#note.bad').waitFor();
  assert.equal(await page.textContent('#note'), '레이븐 주소가 아닙니다. 한 글자라도 틀리면 이렇게 나옵니다.');
  assert.equal(await page.locator('#claim').isDisabled(), true);
  await page.fill('#addr', 'R' + 'x'.repeat(10));
  assert.equal(await page.textContent('#note'), '', 'a short text clears the note');

  await page.fill('#addr', await newAddress());
  await page.clock.runFor(350);
  await page.locator('#note.ok').waitFor();
  await page.click('#claim');
  await page.locator('#step2').waitFor();
  await page.click('#fix');
  assert.equal(await page.locator('#step1').isVisible(), true);
  assert.equal(await page.locator('#claim').isEnabled(), true);
  await page.clock.runFor(30000);
  assert.deepEqual(asked.paid, [], 'the watch stopped');
  await b.close();
});

test('an amount below 100 satoshi is written with its eight decimals, never as an exponent', LIMIT, async () => {
  const b = await openBuy({ ...OFFER, rvn: 0.00000001 });
  const { page } = b;
  assert.equal(await page.textContent('#price'), '0.00000001 RVN');
  await page.fill('#addr', await newAddress());
  await page.clock.runFor(350);
  await page.locator('#note.ok').waitFor();
  await page.click('#claim');
  await page.locator('#step2').waitFor();
  const payTo = await page.textContent('#payaddr');
  assert.equal(await page.getAttribute('#qr', 'src'),
    '/api/qr?text=' + encodeURIComponent(`raven:${payTo}?amount=0.00000001`));
  assert.equal(await page.textContent('#exact'), '정확히 0.00000001 RVN 을 보내주세요. 금액이 다르면 자동으로 처리되지 않습니다.');
  await b.close();
});

test('while the shop\'s node has no peers the payment step says why a payment may not show, in the page\'s language', LIMIT, async () => {
  const b = await openBuy(OFFER, 'o1', { locale: 'en-US' });
  const { page } = b;
  await page.fill('#addr', await newAddress());
  await page.clock.runFor(350);
  await page.locator('#note.ok').waitFor();
  await page.click('#claim');
  await page.locator('#step2').waitFor();
  const note = page.locator('#nodeoff');
  assert.equal(await note.isHidden(), true, 'nothing said before the first answer');
  await pollUntil(page, note);
  assert.equal(await note.textContent(),
    'The shop’s computer is not connected to the Ravencoin network right now. Your payment will show once it is.');
  await shop.nodeRpc('sim_peers', [2]);
  try {
    await pollUntil(page, note, 'hidden');
  } finally {
    await shop.nodeRpc('sim_peers', [0]);
  }
  await b.close();
});

test('an offer that is not for sale shows the shop\'s answer in place of the name, and no address form', LIMIT, async () => {
  const phone = await openPhone(browser);
  await phone.page.goto(phone.url('/buy?id=' + encodeURIComponent('none<b>')));
  await phone.page.locator('#name:not(:text("불러오는 중…"))').waitFor();
  assert.equal(await phone.page.textContent('#name'), '지금은 팔지 않는 물건입니다.');
  assert.equal(await phone.page.locator('#step2').isHidden(), true);
  // Nothing to buy: nothing asks for an address to receive it.
  assert.equal(await phone.page.locator('#step1').isHidden(), true);
  assert.equal(await phone.page.locator('#addr').isVisible(), false);
  assert.equal(await phone.page.locator('#paynote').isHidden(), true);
  await phone.close();

  // An offer that could not be read is nothing to buy either.
  const off = await openPhone(browser);
  await off.page.route('**/api/offer?*', (route) => route.abort());
  await off.page.goto(off.url('/buy?id=o1'));
  await off.page.locator('#name', { hasText: '불러오지 못했습니다' }).waitFor();
  assert.equal(await off.page.locator('#step1').isHidden(), true);
  await off.close();

  // In English the heading is English too.
  const en = await openPhone(browser, { locale: 'en-US' });
  await en.page.goto(en.url('/buy?id=none'));
  await en.page.locator('#name', { hasText: 'This item is not for sale right now.' }).waitFor();
  await en.close();
});

test('offer texts holding markup show as text and run nothing', LIMIT, async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const b = await openBuy({ ...OFFER, asset: evil, shop: '"><script>window.__pwned=2</script>', qty: 1, symbol: evil, image: evil, gateway: 'javascript:alert(1)//' });
  const { page } = b;
  assert.equal(await page.textContent('#name'), evil);
  assert.equal(await page.textContent('#shop'), '"><script>window.__pwned=2</script>');
  assert.equal(await page.locator('#media *').count(), 0, 'no picture without an http(s) gateway');
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await b.close();
});

// A 1×1 PNG, a PDF, and bytes the gateway names audio or video.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const PDF = Buffer.from('%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n');
const SONG = Buffer.concat([Buffer.from('ID3\x04\x00\x00\x00\x00\x00\x00'), Buffer.alloc(400, 0x55)]);
const CLIP = Buffer.concat([Buffer.from([0, 0, 0, 0x18]), Buffer.from('ftypmp42'), Buffer.alloc(400, 0x11)]);
// A well-formed CID that the node does not hold.
const ABSENT = 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG';

const PLAYER_TIP = {
  audio: '눌러서 들어보실 수 있습니다. 사시면 원본이 지갑으로 들어갑니다.',
  video: '눌러서 보실 수 있습니다. 사시면 원본이 지갑으로 들어갑니다.',
};

// The buy page of an offer the desk published through the server, its
// file served by the shop's own /ipfs/ route; answers the page, what
// /api/ipfs-kind answered it, and the /ipfs/ requests it made.
async function openPublished(id, offer) {
  await shop.publishOffer(id, offer);
  const phone = await openPhone(browser);
  const { page } = phone;
  const media = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/ipfs/')) media.push(r.url());
  });
  const kind = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/ipfs-kind');
  await page.goto(phone.url('/buy?id=' + encodeURIComponent(id)));
  const answer = await kind;
  const told = { status: answer.status(), body: await answer.json(), cid: new URL(answer.url()).searchParams.get('cid') };
  // A file that is no picture shows as a broken, empty one: attached, not visible.
  await page.locator('#media > *').first().waitFor({ state: 'attached' });
  return { ...phone, told, media };
}

test('an offer whose file is on the IPFS node shows what the server says the file is', LIMIT, async () => {
  const png = await ipfsAdd(PNG, 'cover.png');
  const pdf = await ipfsAdd(PDF, 'booklet.pdf');
  const song = await ipfsAdd(SONG, 'song.mp3');
  const clip = await ipfsAdd(CLIP, 'clip.mp4');
  // A CID carries no name: the gateway names the type from the bytes.
  await shop.ipfsTypes({ [song.cid]: 'audio/mpeg', [clip.cid]: 'video/mp4' });
  const cases = [
    // what, the offer's image, the kind answered, the element shown
    ['a picture', png.cid, 'image', 'img'],
    ['a PDF shows as a picture link', pdf.cid, 'book', 'img'],
    ['a song', song.cid, 'audio', 'audio'],
    ['a clip', clip.cid, 'video', 'video'],
    ['a file the node does not hold', ABSENT, 'other', 'img'],
  ];
  for (const [what, cid, kind, tag] of cases) {
    const id = 'ipfs-' + kind;
    const b = await openPublished(id, { ...OFFER, qty: 1, image: cid, gateway: shop.base + '/' });
    const { page } = b;
    assert.equal(await page.textContent('#name'), 'MOONSONG', what);
    assert.deepEqual(b.told, { status: 200, body: { kind }, cid }, what);
    const shown = await page.$$eval('#media > *', (els) =>
      els.map((e) => ({ tag: e.localName, src: e.getAttribute('src'), text: e.localName === 'p' ? e.textContent : undefined })));
    const src = shop.base + '/ipfs/' + cid;
    if (tag === 'img') {
      assert.deepEqual(shown, [{ tag, src, text: undefined }], what);
    } else {
      assert.deepEqual(shown, [{ tag, src, text: undefined }, { tag: 'p', src: null, text: PLAYER_TIP[tag] }], what);
      const player = await page.$eval('#media ' + tag, (e) => ({ controls: e.controls, preload: e.preload, inline: e.hasAttribute('playsinline') }));
      assert.deepEqual(player, { controls: true, preload: 'none', inline: tag === 'video' }, what);
      assert.deepEqual(b.media, [], `${what}: nothing is loaded before the player is pressed`);
    }
    if (kind === 'image') {
      // The picture comes whole through the shop's /ipfs/ route.
      await page.waitForFunction(() => document.querySelector('#media img').complete);
      assert.equal(await page.$eval('#media img', (e) => e.naturalWidth), 1, what);
      assert.deepEqual(b.media, [src], what);
    }
    await b.close();
  }
  await shop.ipfsReset();
});

test('when the IPFS node\'s gateway does not answer the page still shows a picture', LIMIT, async () => {
  // Answered, this CID is "other" (see above); only a failed probe makes it a picture.
  await shop.ipfsFault('drop', 5);
  try {
    const b = await openPublished('ipfs-down', { ...OFFER, image: ABSENT, gateway: shop.base });
    assert.deepEqual(b.told, { status: 200, body: { kind: 'image' }, cid: ABSENT });
    assert.equal(await b.page.getAttribute('#media img', 'src'), shop.base + '/ipfs/' + ABSENT);
    await b.close();
  } finally {
    await shop.ipfsReset();
  }
});

test('a CID with other characters is asked for with them removed, and the offer stays buyable', LIMIT, async () => {
  const png = await ipfsAdd(PNG, 'cover.png');
  const b = await openPublished('ipfs-dirty', { ...OFFER, image: ` ${png.cid.slice(0, 10)}/../${png.cid.slice(10)}\n`, gateway: shop.base });
  const { page } = b;
  assert.deepEqual(b.told, { status: 200, body: { kind: 'image' }, cid: png.cid });
  assert.equal(await page.getAttribute('#media img', 'src'), shop.base + '/ipfs/' + png.cid);
  // The file does not stand in the way of the sale.
  await page.fill('#addr', await newAddress());
  await page.locator('#note.ok').waitFor();
  await page.click('#claim');
  await page.locator('#step2').waitFor();
  assert.equal(await page.textContent('#price2'), '5 RVN');
  await b.close();
});
