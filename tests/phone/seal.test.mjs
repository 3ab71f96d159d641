// The sealed-request client in the browser against the real shop server:
// where the connection pair comes from and goes, that every call with a
// role token travels sealed, and what the page gets back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhone } from './fixture.mjs';
import { leaks, openRolePage, roleSuite, watchRequests } from './seal_support.mjs';

const CONNECTION_KO =
  '안전한 연결이 필요합니다. 폰의 Quillstone 앱에서 새 연결 QR을 찍거나 HTTPS로 열어 주세요. 복구 단어와 지갑 암호를 HTTP 화면에 넣지 마세요.';

const suite = roleSuite();

const sealedPosts = (requests) => requests.filter((r) => new URL(r.url).pathname === '/api/scan/sealed');

// A token call made by the page itself, as its scripts make them.
function tokenCall(page, path, init = {}) {
  return page.evaluate(
    async ([path, init]) => {
      try {
        const headers = { 'x-quorn-token': window.QSShopSeal.connection().token, ...(init.headers || {}) };
        const r = await fetch(path, { ...init, headers });
        return { status: r.status, type: r.headers.get('content-type'), body: await r.json() };
      } catch (e) {
        return { failed: e.name, message: e.message };
      }
    },
    [path, init],
  );
}

test('the link pair is kept for the tab, leaves the address bar, and every token call goes sealed', async () => {
  // The inner calls are recorded; none is answered in the test.
  const phone = await openRolePage(suite, '/admin', 'owner');
  const { page, requests, seen } = phone;
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.deepEqual(JSON.parse(await page.evaluate(() => sessionStorage.getItem('qs-seal:/admin'))), {
    token: suite.secrets.owner,
    desk: suite.secrets.desk,
  });
  // The owner's status came through the real server.
  await page.locator('#status dt', { hasText: '잔액' }).waitFor();

  // A reload has no fragment any more and works from the stored pair.
  await page.reload();
  await page.locator('#status dt', { hasText: '잔액' }).waitFor();
  assert.equal(await page.locator('[role=alert]').count(), 0);

  const posts = sealedPosts(requests);
  assert.ok(posts.length >= 6, 'status, orders and states twice');
  for (const p of posts) {
    assert.equal(p.method, 'POST');
    assert.equal(p.headers['content-type'], 'application/json');
    assert.deepEqual(Object.keys(JSON.parse(p.body)), ['v', 'eph', 'n', 'ct']);
  }
  assert.deepEqual(leaks(requests, [suite.secrets.owner, suite.secrets.staff, suite.secrets.scanner]), []);
  // Nothing with a role went out unsealed.
  assert.deepEqual(
    requests.filter((r) => /^\/api\/(admin|staff|scan)\//.test(new URL(r.url).pathname) && !r.url.endsWith('/api/scan/sealed')),
    [],
  );
  const orders = seen.find((s) => s.path === '/api/admin/orders');
  assert.deepEqual({ role: orders.role, m: orders.m, body: orders.body }, { role: 'owner', m: 'GET', body: null });
  // Two inner requests never share a one-time key or a replay nonce.
  assert.equal(new Set(posts.map((p) => JSON.parse(p.body).eph)).size, posts.length);
  assert.equal(new Set(seen.map((s) => s.nonce)).size, seen.length);
  await phone.close();
});

test('without a usable pair the page shows the connection text and sends nothing', async () => {
  const T = suite.secrets.owner;
  const K = suite.secrets.desk;
  const cases = [
    ['a token in the query', `/admin?t=${T}#t=${T}&k=${K}`],
    ['an empty t in the query', `/scan?t=#t=${suite.secrets.scanner}&k=${K}`],
    ['no fragment and nothing stored', '/staff'],
    ['an upper-case token', `/admin#t=${T.toUpperCase()}&k=${K}`],
    ['a desk key one digit short', `/admin#t=${T}&k=${K.slice(1)}`],
  ];
  for (const [what, path] of cases) {
    const phone = await openPhone(suite.browser);
    const requests = watchRequests(phone.page);
    // The shop refuses a page address with a token in its query outright;
    // here it is served anyway, so that the page's own refusal shows.
    await phone.page.route(
      (url) => url.searchParams.has('t'),
      async (route) => {
        const bare = new URL(route.request().url()).pathname;
        await route.fulfill({ response: await route.fetch({ url: suite.shop.base + bare }) });
      },
    );
    await phone.page.goto(suite.shop.base + path);
    await phone.page.locator('[role=alert]').first().waitFor({ timeout: 30000 });
    assert.equal(await phone.page.locator('[role=alert]').first().textContent(), CONNECTION_KO, what);
    assert.deepEqual(sealedPosts(requests), [], what);
    const out = await tokenCall(phone.page, '/api/admin/status').catch((e) => ({ failed: String(e) }));
    assert.equal(out.message, CONNECTION_KO, what);
    assert.deepEqual(sealedPosts(requests), [], what);
    // The test's own address aside, nothing carries a token.
    const made = requests.filter((r) => r.type !== 'document');
    assert.deepEqual(leaks(made, [T, suite.secrets.scanner]), [], what);
    await phone.close();
  }
});

test('the inner status and body reach the page as the route answered them', async () => {
  const phone = await openRolePage(suite, '/scan', 'owner');
  const { page } = phone;

  // A path the sealed route does not pass on: its own 404 inside the seal.
  assert.deepEqual(await tokenCall(page, '/api/admin/nothing-here'), {
    status: 404,
    type: 'application/json',
    body: { code: 'SEAL_PATH' },
  });
  // A POST reaches the route with its body: the board does not know the order.
  const moved = await tokenCall(page, '/api/admin/state', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ address: 'RNoSuchOrderAddressxxxxxxxxxxxxxxx', state: 'making' }),
  });
  assert.equal(moved.status, 404);
  assert.equal(moved.body.error, '그런 주문이 없습니다.');
  // Refused by the client before anything is sent.
  const requests = watchRequests(page);
  for (const [path, init, message] of [
    ['/api/admin/status', { method: 'PUT' }, 'Unsupported sealed method'],
    ['/api/admin/publish', { method: 'POST', body: JSON.stringify({ big: 'x'.repeat(70000) }) }, 'Request too large'],
    ['/api/admin/status?t=1', {}, CONNECTION_KO],
  ]) {
    const out = await tokenCall(page, path, init);
    assert.equal(out.message, message, path);
  }
  assert.deepEqual(sealedPosts(requests), []);
  await phone.close();
});

test('an answer that is not a good sealed answer gives the connection text, never a body', async () => {
  const phone = await openRolePage(suite, '/scan', 'owner');
  const { page } = phone;
  const flip = (hex, at) => hex.slice(0, at) + (hex[at] === '0' ? '1' : '0') + hex.slice(at + 1);
  const spoil = {
    'one ciphertext digit changed': (a) => ({ ...a, ct: flip(a.ct, 20) }),
    'the reply nonce changed': (a) => ({ ...a, n: flip(a.n, 0) }),
    'the version changed': (a) => ({ ...a, v: 2 }),
    'an unsealed body': () => ({ balance: { confirmed: 1 } }),
  };
  for (const [what, change] of Object.entries(spoil)) {
    await page.route('**/api/scan/sealed', async (route) => {
      const res = await route.fetch();
      const answer = await res.json();
      await route.fulfill({ response: res, body: JSON.stringify(change(answer)) });
    });
    const out = await tokenCall(page, '/api/admin/status');
    assert.deepEqual(out, { failed: 'SealError', message: CONNECTION_KO }, what);
    await page.unrouteAll({ behavior: 'wait' });
  }
  // A token the shop does not know: refused in the clear, which is no answer.
  await page.evaluate((desk) => {
    sessionStorage.setItem('qs-seal:/scan', JSON.stringify({ token: 'ab'.repeat(32), desk }));
  }, suite.secrets.desk);
  await page.reload();
  assert.deepEqual(await tokenCall(page, '/api/scan/check', { method: 'POST', body: '{"query":"x"}' }), {
    failed: 'SealError',
    message: CONNECTION_KO,
  });
  await phone.close();
});

test('a Japanese phone without a pair reads the connection text in Japanese', async () => {
  const JA =
    'スマホの Quillstone アプリで新しい接続QRを読み取るか、HTTPS で開いてください。復元ワードやウォレットのパスワードを HTTP の画面に入力しないでください。';
  const phone = await openPhone(suite.browser, { locale: 'ja-JP' });
  await phone.page.goto(suite.shop.base + '/scan');
  await phone.page.locator('[role=alert]', { hasText: JA }).waitFor();
  // A call refused later speaks the page's language too.
  const out = await phone.page.evaluate(() => window.QSShopSeal.sealedFetch('/api/scan/check').catch((e) => e.message));
  assert.equal(out, JA);
  await phone.close();
});
