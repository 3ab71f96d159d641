// The shop directory in Chromium: the page and its bundle from the shop
// server with the relays written in, Nostr relay stand-ins (Node with ws)
// serving listings signed with test keys, some tampered, and stand-ins of
// the chain routes (the simulated node registers no shops).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, openPhone, shots, startShop, toolsRequire } from './fixture.mjs';

const tools = process.env.QS_PHONE_TOOLS;
const { schnorr } = await import(pathToFileURL(join(tools, 'node_modules/@noble/curves/secp256k1.js')).href);
const { WebSocketServer } = toolsRequire('ws');

const hex = (b) => Buffer.from(b).toString('hex');
const keyA = new Uint8Array(32).fill(7);
const keyB = new Uint8Array(32).fill(9);

function signed(key, kind, tags, content, createdAt) {
  const pubkey = hex(schnorr.getPublicKey(key));
  const id = createHash('sha256').update(JSON.stringify([0, pubkey, createdAt, kind, tags, content])).digest('hex');
  return { id, pubkey, created_at: createdAt, kind, tags, content, sig: hex(schnorr.sign(Buffer.from(id, 'hex'), key)) };
}

const MARKUP = '<img src=x onerror="window.__pwned=1">"><script>window.__pwned=2</script>';
const good = signed(keyA, 30402, [['d', 'tangerine'], ['title', '귤 한 상자'], ['price', '30000', 'KRW']], '제주 귤', 1_760_000_000);
const marked = signed(keyA, 30402, [['d', 'marked'], ['title', MARKUP]], MARKUP, 1_760_000_100);
const tampered = { ...signed(keyA, 30402, [['d', 'tampered'], ['title', '바뀐 물건']], '원래 글', 1_760_000_200), content: '바뀐 글' };
const badSig = { ...signed(keyB, 30402, [['d', 'forged'], ['title', '남의 서명']], '', 1_760_000_300) };
badSig.sig = signed(keyA, 30402, [['d', 'forged'], ['title', '남의 서명']], '', 1_760_000_300).sig;
const gone = signed(keyB, 30402, [['d', 'gone'], ['title', '지운 물건']], '', 1_760_000_400);
const deletion = signed(keyB, 5, [['e', gone.id]], '', 1_760_000_500);
const kept = signed(keyB, 30402, [['d', 'kept'], ['title', '남이 못 지우는 물건']], '', 1_760_000_600);
const foreignDeletion = signed(keyA, 5, [['e', kept.id]], '', 1_760_000_700);

// A relay answering every REQ with the events, then EOSE unless `silent`.
function relay(events, { silent = false } = {}) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
  const r = { requests: [], closed: 0, server };
  server.on('connection', (ws) => {
    ws.on('message', (data) => {
      const msg = JSON.parse(String(data));
      r.requests.push(msg);
      if (msg[0] !== 'REQ') return;
      for (const e of events) ws.send(JSON.stringify(['EVENT', msg[1], e]));
      if (!silent) ws.send(JSON.stringify(['EOSE', msg[1]]));
    });
    ws.on('close', () => r.closed++);
  });
  return new Promise((resolve) =>
    server.on('listening', () => {
      r.url = `ws://127.0.0.1:${server.address().port}`;
      r.origin = `http://127.0.0.1:${server.address().port}`;
      resolve(r);
    }),
  );
}

const CARDS = [
  { asset: 'QS.S.CAFE', ipfs_hash: null, profile_ok: true, offline: false, title: 'CAFE', menu_count: 2, name: '별빛 카페', description: '골목 끝 카페', icon: 'data:image/gif;base64,R0lGODlhAQABAAAAACw=', location: '서울 마포구', order_url: 'javascript:alert(1)', lat: 37.55, lon: 126.92 },
  { asset: 'SHOP.MARKUP', ipfs_hash: null, profile_ok: true, offline: false, title: 'MARKUP', menu_count: 0, name: MARKUP, description: '', icon: 'javascript:alert(1)', location: '부산', order_url: 'https://shop.example/order' },
  { asset: 'QS.S.NOPROFILE', ipfs_hash: null, profile_ok: false, offline: true, title: 'NOPROFILE', menu_count: 0 },
];

let shop;
let browser;
let relays;

before(async () => {
  relays = [await relay([good, marked, tampered, badSig, gone, deletion]), await relay([kept, foreignDeletion, good])];
  shop = await startShop({ relays: relays.map((r) => r.url) });
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await shop.stop();
  for (const r of relays) r.server.close();
});

async function openShops(extra = {}) {
  const phone = await openPhone(browser, { allowOrigins: [...relays, ...(extra.relays || [])].map((r) => r.origin) });
  const { page } = phone;
  phone.history = [];
  if (extra.clock) await page.clock.install();
  await page.route('**/api/chain/shops', (r) => r.fulfill({ contentType: 'application/json', body: JSON.stringify({ shops: CARDS, count: CARDS.length }) }));
  await page.route(/\/api\/shop-history\?/, (r) => {
    const a = new URL(r.request().url()).searchParams.get('a');
    phone.history.push(a);
    return r.fulfill({ contentType: 'application/json', body: JSON.stringify({ asset: a, block: 10, since: 1_700_000_000, pending: false }) });
  });
  await page.goto(shop.base + '/shops');
  return phone;
}

test('the page and its bundle carry the relays the shop computer is set to', async () => {
  const page = await (await fetch(shop.base + '/shops')).text();
  const policy = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(page)[1];
  assert.equal(
    policy,
    "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; img-src 'self' data: http: https:; " +
      `connect-src 'self' ${relays[0].url} ${relays[1].url}; manifest-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'`,
  );
  const bundle = await (await fetch(shop.base + '/shops.bundle.js')).text();
  assert.ok(bundle.includes(JSON.stringify(JSON.stringify(relays.map((r) => r.url))).slice(1, -1)), 'the bundle names the relays');
  assert.ok(!bundle.includes('__QS_RELAYS__'));
});

test('only listings whose id and signature verify are shown, less those their author deleted', async () => {
  const phone = await openShops();
  const { page } = phone;
  await page.getByRole('button', { name: '물건', exact: true }).tap();
  await page.waitForFunction(() => document.getElementById('items-status').textContent === '' && document.querySelectorAll('.listing').length > 0);
  await page.waitForFunction(() => document.querySelectorAll('.listing').length === 3);
  const titles = await page.locator('.listing .title').allTextContents();
  assert.deepEqual(titles, ['남이 못 지우는 물건', MARKUP, '귤 한 상자']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  for (const r of relays) {
    assert.deepEqual(r.requests[0], ['REQ', r.requests[0][1], { kinds: [30402, 5], limit: 200 }]);
  }
  await shots(page, 'a', 'shops-items');
  await phone.close();
});

test('shop cards show outside text as text, drop unsafe links and pictures, and ask each age once', async () => {
  const phone = await openShops();
  const { page } = phone;
  await page.locator('.card[data-asset]').first().waitFor();
  await page.waitForFunction(() => document.querySelectorAll('.card .age').length === 3 && [...document.querySelectorAll('.card .age')].every((e) => e.textContent));
  const cards = await page.evaluate(() =>
    [...document.querySelectorAll('#shops .card')].map((c) => ({
      asset: c.dataset.asset,
      name: c.querySelector('.name').textContent,
      img: c.querySelector('img') && c.querySelector('img').getAttribute('src'),
      order: c.querySelector('a.go') && c.querySelector('a.go').getAttribute('href'),
      way: !!c.querySelector('.way'),
    })),
  );
  assert.deepEqual(cards, [
    { asset: 'QS.S.CAFE', name: '별빛 카페', img: CARDS[0].icon, order: null, way: true },
    { asset: 'SHOP.MARKUP', name: MARKUP, img: null, order: 'https://shop.example/order', way: false },
    { asset: 'QS.S.NOPROFILE', name: 'NOPROFILE', img: null, order: null, way: false },
  ]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await shots(page, 'a', 'shops-cards');

  await page.locator('#search').fill('마포');
  assert.deepEqual(await page.locator('#shops .card .name').allTextContents(), ['별빛 카페']);
  await page.locator('#search').fill('');
  await page.locator('#search').fill('noprofile');
  assert.deepEqual(await page.locator('#shops .card .name').allTextContents(), ['NOPROFILE']);
  assert.deepEqual(phone.history.sort(), ['QS.S.CAFE', 'QS.S.NOPROFILE', 'SHOP.MARKUP'], 'each shop asked once');
  await phone.close();
});

test('directions come from the shop server: each map application with its web link to the place', async () => {
  const phone = await openShops();
  const { page } = phone;
  await page.locator('.way').tap();
  await page.locator('#maps-list a').first().waitFor({ timeout: 20000 });
  const links = await page.locator('#maps-list a').evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute('href')]));
  assert.deepEqual(links.map(([name]) => name), ['기본 지도 앱', '네이버 지도', '카카오맵', '티맵', '구글 지도', '애플 지도']);
  assert.ok(links.every(([, href]) => href.startsWith('https://')), JSON.stringify(links));
  assert.ok(links[4][1].endsWith('/maps/dir/?api=1&destination=37.55,126.92'), links[4][1]);
  assert.ok(links[1][1].includes('/126.92,37.55,%EB%B3%84%EB%B9%9B%20%EC%B9%B4%ED%8E%98/'), links[1][1]);
  await phone.close();
});

test('directions fall back to the built-in maps when the shop server gives none', async () => {
  const phone = await openShops();
  const { page } = phone;
  await page.route(/\/api\/directions\?/, (r) => r.fulfill({ status: 501, body: '' }));
  await page.locator('.way').tap();
  // The list is drawn once the shop server's answer is in.
  await page.locator('#maps-list a').first().waitFor({ timeout: 20000 });
  const links = await page.locator('#maps-list a').evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute('href')]));
  assert.equal(links.length, 3);
  assert.ok(links.every(([, href]) => href.startsWith('https://')), JSON.stringify(links));
  assert.ok(links.some(([, href]) => href.includes('37.55')), JSON.stringify(links));
  await phone.close();
});

test('a relay that never ends its stored events is left after six seconds', async () => {
  const silent = await relay([good], { silent: true });
  await shop.setRelays([silent.url]);
  const phone = await openShops({ clock: true, relays: [silent] });
  const { page } = phone;
  await page.waitForFunction(() => document.querySelectorAll('.listing').length === 1);
  assert.equal(await page.locator('#items-status').textContent(), '올라온 물건을 찾는 중입니다');
  await page.clock.runFor(6000);
  await page.waitForFunction(() => document.getElementById('items-status').textContent === '');
  for (let i = 0; i < 100 && !silent.closed; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal(silent.closed, 1, 'the page closed its socket');
  await phone.close();
  await shop.setRelays(relays.map((r) => r.url));
  silent.server.close();
});

test('the first swipe hint stands clear of the report button and the tab bar', async () => {
  const phone = await openShops();
  const { page } = phone;
  const hint = page.locator('.qs-swipe-hint');
  await hint.waitFor();
  await page.locator('.qs-report-btn').waitFor();
  const boxes = await page.evaluate(() => ['.qs-swipe-hint', '.qs-report-btn', 'nav[data-tabbar]'].map((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  }));
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  assert.equal(meet(boxes[0], boxes[1]), false, JSON.stringify(boxes));
  assert.equal(meet(boxes[0], boxes[2]), false, JSON.stringify(boxes));
  await phone.close();
});
