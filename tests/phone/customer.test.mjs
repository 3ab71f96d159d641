// The customer's shop page on a phone against the running shop server: the
// menu from the shop profile, ordering and paying through the simulated
// node, the order's progress, the shop computer out of reach, the table
// and kiosk modes. Timers run on the browser's fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, startShop, shots } from './fixture.mjs';
import { sealedCall, shopSecrets } from './seal_support.mjs';

const PROFILE = {
  name: '별빛 카페',
  description: '따뜻한 커피와 과자',
  location: '서울 마포구',
  pickup: true,
  currency: 'KRW',
  rate: 20,
  menu: [
    { name: '아메리카노', price: 4500 },
    { name: '쿠키', price: 2000, stock: 3 },
    { name: '머핀', price: 3000, stock: 6 },
    { name: '라떼', price: 5000, stock: 0 },
    { name: '딸기 공동구매', price: 20000, stock: 0, group: { pickup: '2099-06-20', deadline: '2099-06-18', min: 5 } },
    { name: '머그컵', price: 12, currency: 'USD' },
  ],
};

// A flow that hangs fails on its own instead of stalling the suite.
const LIMIT = { timeout: 120000 };

let browser, shop, secrets;
before(async () => {
  browser = await launchBrowser();
  shop = await startShop({ profile: PROFILE, webWallet: '' });
  secrets = await shopSecrets(shop.base);
});
after(async () => {
  try {
    await shop.stop();
  } finally {
    await browser.close();
  }
});

const row = (page, name) => page.locator('#menu .item', { has: page.locator('.nm', { hasText: name }) });
const count = (page, name) => row(page, name).locator('.cnt').textContent();

async function phoneAt(path, options = {}) {
  const phone = await openPhone(browser, options);
  if (options.clock !== false) await phone.page.clock.install();
  if (options.before) await options.before(phone);
  await phone.page.goto(phone.url(path));
  return phone;
}

async function waitMenu(page) {
  await page.locator('#menu .item').first().waitFor();
}

test('the menu shows sold-out and waiting-list items, the few-left line and its cap, and the totals', LIMIT, async () => {
  const phone = await phoneAt('/');
  const { page } = phone;
  await waitMenu(page);
  assert.equal(await page.textContent('#shopname'), '별빛 카페');
  assert.equal(await page.locator('#opentext').textContent(), '지금 영업 중');

  assert.equal(await row(page, '라떼').locator('.ctl').textContent(), '품절');
  assert.equal(await row(page, '딸기 공동구매').locator('.ctl button').textContent(), '대기 신청');
  assert.match(await row(page, '딸기 공동구매').textContent(), /공동구매 · 2099-06-20 받음 · 2099-06-18 마감 · 5개 모이면 진행/);
  assert.equal(await row(page, '쿠키').locator('.few').textContent(), '3개 남음');
  assert.equal(await row(page, '머핀').locator('.few').count(), 0, 'six left is not few');
  assert.equal(await row(page, '아메리카노').locator('.rvn').textContent(), '225 RVN');
  assert.equal(await row(page, '머그컵').locator('.rvn').count(), 0, 'no RVN line for another currency');

  assert.equal(await page.locator('#order').isDisabled(), true, 'an empty cart orders nothing');
  for (let i = 0; i < 5; i++) await row(page, '쿠키').locator('.plus').click();
  assert.equal(await count(page, '쿠키'), '3', '"+" stops at the stock left');
  await row(page, '아메리카노').locator('.plus').click();
  assert.equal(await page.textContent('#total'), '₩10,500');
  assert.equal(await page.textContent('#rvntotal'), '525 RVN');
  assert.equal(await page.locator('#order').isEnabled(), true);

  await row(page, '머그컵').locator('.plus').click();
  assert.equal(await page.textContent('#total'), '값이 다른 돈으로 적혀 있어 합계를 낼 수 없습니다 — 가게에 말씀해 주세요');
  assert.equal(await page.textContent('#rvntotal'), '');
  await row(page, '머그컵').locator('.minus').click();
  await row(page, '쿠키').locator('.minus').click();
  assert.equal(await page.textContent('#total'), '₩8,500');
  assert.equal(await page.textContent('#rvntotal'), '425 RVN');
  await shots(page, 'p-b', 'customer-menu');
  await phone.close();
});

test('an order opens the payment dialog, a payment turns it paid and the shop\'s move to ready notifies', LIMIT, async () => {
  const phone = await phoneAt('/', {
    before: ({ context }) => context.addInitScript(() => {
      window.__notes = [];
      window.Notification = class {
        static permission = 'granted';
        static requestPermission() { return Promise.resolve('granted'); }
        constructor(title, options) { window.__notes.push({ title, ...options }); }
      };
    }),
  });
  const { page } = phone;
  const orders = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/order') && r.method() === 'POST') orders.push(r.postDataJSON()); });
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#pay').waitFor();

  assert.equal(orders.length, 1);
  assert.deepEqual(orders[0], {
    items: [{ name: '아메리카노', price: 4500, qty: 2 }], total: 9000, currency: 'KRW', note: null, table: null, at: null, wait: null,
  });
  const address = await page.textContent('#payaddr');
  const amount = (await page.textContent('#payamount')).replace(' RVN', '');
  assert.match(address, /^[A-Za-z0-9]{26,40}$/);
  assert.equal(Number(amount), 450);
  const uri = `dorod:${address}?amount=${amount}`;
  assert.equal(await page.getAttribute('#openwallet', 'href'), uri);
  assert.equal(await page.getAttribute('#payqr', 'src'), '/api/qr?text=' + encodeURIComponent(uri));
  assert.equal(await page.textContent('#paylocal'), '₩9,000 · 지금 시세로 계산했습니다');
  assert.match(await page.textContent('#countdown'), /^이 금액은 \d+분 \d+초 동안 유효합니다$/);
  // The web wallet the server names takes the same payment, for phones without a wallet app.
  const wallet = await page.getAttribute('body', 'data-wallet');
  assert.match(wallet, /^https:\/\/.+\/wallet$/);
  assert.equal(await page.getAttribute('#newwallet', 'href'),
    `${wallet}#pay?to=${address}&rvn=${amount}&what=${encodeURIComponent('별빛 카페')}`);
  await page.locator('#paystate [data-state=waiting]').waitFor();
  await shots(page, 'p-b', 'customer-pay');

  // A second tap while paying sends nothing.
  assert.equal(await page.locator('#order').isDisabled(), true);
  await page.locator('#order').dispatchEvent('click');
  assert.equal(orders.length, 1);

  // The book remembers the order on this phone.
  const book = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-mine:' + location.host)));
  assert.deepEqual(book.map((e) => [e.a, e.state, e.total, e.cur]), [[address, 'waiting', 9000, 'KRW']]);

  const pay = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
  assert.equal(pay.error, null);
  // The server checks payments at most every few seconds: keep polling.
  for (let i = 0; i < 40 && !(await page.locator('#paystate [data-state=paid]').count()); i++) {
    await page.clock.runFor(5000);
    await new Promise((r) => setTimeout(r, 500));
  }
  assert.equal(await page.locator('#paystate .title').textContent(), '결제 확인됨');
  assert.equal(await page.locator('#paybody').isHidden(), true, 'no more payment request once paid');
  const ticket = await page.locator('#paystate .no').textContent();
  assert.match(ticket, /^\d+$/);

  const move = async (state) => {
    const moved = await sealedCall(shop.base, secrets, 'owner', 'POST', '/api/admin/state', { address, state });
    assert.equal(moved.status, 200, JSON.stringify(moved));
    await page.clock.runFor(5000);
    await page.locator(`#paystate [data-state=${state}]`).waitFor();
  };
  await move('making');
  assert.equal(await page.locator('#paystate .title').textContent(), '만드는 중');
  assert.deepEqual(await page.locator('#paystate .steps .on').allTextContents(), ['결제', '만드는 중']);
  assert.deepEqual(await page.evaluate(() => window.__notes), [], 'only ready notifies');
  await move('ready');
  assert.equal(await page.locator('#paystate .title').textContent(), '나왔습니다');
  const notes = await page.evaluate(() => window.__notes);
  assert.deepEqual(notes, [{ title: `${ticket}번 나왔습니다`, body: '별빛 카페 · 카운터에서 받아 가세요', icon: '/dorod-happy.webp', tag: 'quorn-order' }]);
  await page.clock.runFor(15000);
  assert.equal((await page.evaluate(() => window.__notes)).length, 1, 'one notification per state');

  await page.click('#payclose');
  const entry = await page.locator(`#mine .order-entry[data-address="${address}"]`);
  assert.equal(await entry.locator('.stage').textContent(), '나왔어요');
  assert.equal(await page.locator('#order').isEnabled(), true, 'closing the dialog allows a new order');
  await phone.close();
});

test('a tunnel\'s 530 page or the shop computer off shows the off view, which retries after 30 s', LIMIT, async () => {
  const phone = await phoneAt('/');
  const { page } = phone;
  await waitMenu(page); // the phone remembers the name
  await page.route('**/api/shop', (route) =>
    route.fulfill({ status: 530, contentType: 'text/html', body: '<html><body>Error 1033</body></html>' }));
  await page.goto(phone.url('/'));
  await page.locator('#offline').waitFor();
  assert.equal(await page.textContent('#opentext'), '사장님 컴퓨터가 꺼져 있어요');
  assert.equal(await page.textContent('#shopname'), '별빛 카페', 'the remembered name');
  assert.equal(await page.locator('#menu .item').count(), 0);
  assert.equal(await page.locator('#order').isDisabled(), true);
  await shots(page, 'p-b', 'customer-offline');

  await page.unroute('**/api/shop');
  await shop.stopServer();
  try {
    await page.click('#retry');
    await page.waitForFunction(() => document.getElementById('retry').textContent === '다시 시도');
    assert.equal(await page.locator('#offline').isVisible(), true, 'no answer at all is off too');
  } finally {
    await shop.startServer();
  }
  await page.clock.runFor(29000);
  assert.equal(await page.locator('#offline').isVisible(), true);
  await page.clock.runFor(1500);
  await waitMenu(page);
  assert.equal(await page.locator('#offline').isHidden(), true);
  assert.equal(await page.textContent('#opentext'), '지금 영업 중');
  await phone.close();
});

test('a long table text shows its first 12 characters, as text', LIMIT, async () => {
  const raw = '  <b>x</b>&quot;12345678901234  ';
  const phone = await phoneAt('/?table=' + encodeURIComponent(raw));
  const { page } = phone;
  await waitMenu(page);
  assert.equal(await page.textContent('#tablebar'), '<b>x</b>&quo번 테이블');
  await row(page, '아메리카노').locator('.plus').click();
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/order'));
  await page.click('#order');
  assert.equal((await sent).postDataJSON().table, '<b>x</b>&quo');
  await phone.close();
});

test('kiosk mode empties itself after 90 idle seconds, but never while paying', LIMIT, async () => {
  const phone = await phoneAt('/?kiosk=1');
  const { page } = phone;
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await page.clock.runFor(60000);
  await row(page, '아메리카노').locator('.plus').click(); // a touch starts the 90 s again
  await page.clock.runFor(60000);
  assert.equal(await count(page, '아메리카노'), '2');
  await page.clock.runFor(31000);
  assert.equal(await count(page, '아메리카노'), '0');
  assert.equal(await page.textContent('#total'), '₩0');
  assert.equal(await page.locator('#order').isDisabled(), true);

  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#pay').waitFor();
  assert.equal(await page.textContent('#paytitle'), '휴대폰으로 QR을 찍어 결제하세요');
  assert.equal(await page.locator('#openwallet').isHidden(), true);
  await page.clock.runFor(200000);
  assert.equal(await page.locator('#pay').isVisible(), true, 'the dialog stays while paying');
  assert.equal(await count(page, '아메리카노'), '1');
  await page.click('#payclose');
  assert.equal(await page.locator('#pay').isHidden(), true);
  assert.equal(await count(page, '아메리카노'), '0', 'closing resets the kiosk');
  await phone.close();
});

test('shop, menu and table texts holding markup show as text and run nothing', LIMIT, async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const script = '"><script>window.__pwned=2</script>';
  await shop.setProfile({
    ...PROFILE,
    name: evil,
    description: script,
    icon: 'javascript:window.__pwned=3',
    menu: [{ name: script, price: 1000, image: evil }, { name: evil, price: 2000 }],
  });
  try {
    const phone = await phoneAt('/?table=' + encodeURIComponent('<svg onload=window.__pwned=4>'));
    const { page } = phone;
    await waitMenu(page);
    assert.equal(await page.textContent('#shopname'), evil);
    assert.equal(await page.textContent('#shopdesc'), script);
    assert.equal(await page.locator('#sign').isHidden(), true);
    assert.deepEqual(await page.locator('#menu .nm').allTextContents(), [script, evil]);
    assert.equal(await page.getAttribute('#menu .pic', 'src'), '/ipfs/imgsrcxonerrorwindowpwned1');
    assert.equal(await page.title(), evil);
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('#menu img:not(.pic), header script, main script').count(), 0);
    await phone.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('waiting entries: a 404 drops one, a network failure keeps it, an offered turn fills the cart', LIMIT, async () => {
  const phone = await phoneAt('/', {
    before: ({ context }) => context.addInitScript(() => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('qs-waits', JSON.stringify([
        { id: 9001, key: 'gone', item: '딸기 공동구매', qty: 1, state: 'waiting', position: 3, checked: 1 },
        { id: 9002, key: 'far', item: '딸기 공동구매', qty: 2, state: 'waiting', position: 1, checked: 1 },
      ]));
    }),
  });
  const { page } = phone;
  await page.route('**/api/wait?id=9002*', (route) => route.abort('connectionreset'));
  await waitMenu(page);
  await page.locator('#mine .wait-entry').first().waitFor();
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('qs-waits')).length === 1);
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-waits')));
  assert.deepEqual(kept.map((w) => [w.id, w.state, w.position]), [[9002, 'waiting', 1]]);
  assert.equal(await page.locator('#mine .wait-entry').count(), 1);
  assert.match(await page.locator('#mine .wait-entry').textContent(), /대기 1번 · 자리가 보장되지 않아요/);

  // The shop offers the turn (its answer stands in here), and the customer takes it.
  await page.unroute('**/api/wait?id=9002*');
  await page.route('**/api/wait?id=9002*', (route) => route.fulfill({
    json: { item: '딸기 공동구매', qty: 2, state: 'offered', until: Math.floor(Date.now() / 1000) + 3600 },
  }));
  await page.clock.runFor(30000);
  await page.locator('#mine .wait-entry .take').waitFor();
  assert.equal(await page.textContent('#mine .wait-entry .take'), '2개 담기');
  await page.click('#mine .wait-entry .take');
  assert.equal(await count(page, '딸기 공동구매'), '2', 'the held quantity goes in although the menu shows none left');
  await phone.close();
});

test('the waiting-list sheet joins the real list and the book follows the entry', LIMIT, async () => {
  const phone = await phoneAt('/');
  const { page } = phone;
  await waitMenu(page);
  await row(page, '딸기 공동구매').locator('.waitbtn').click();
  assert.equal(await page.textContent('#waittitle'), '딸기 공동구매 · 대기 신청');
  await page.fill('#waitcontact', '010-1234-5678');
  await page.fill('#waitqty', '250');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/wait') && r.method() === 'POST');
  await page.click('#waitsend');
  assert.deepEqual((await sent).postDataJSON(), { item: '딸기 공동구매', qty: 99, name: '', contact: '010-1234-5678' });
  await page.locator('#waitsheet').waitFor({ state: 'hidden' });
  await page.locator('#mine .wait-entry').waitFor();
  const waits = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-waits')));
  assert.equal(waits.length, 1);
  assert.equal(waits[0].item, '딸기 공동구매');
  assert.ok(waits[0].key);
  await phone.close();
});

test('a Japanese phone reads the page in Japanese, also texts drawn later', LIMIT, async () => {
  const phone = await phoneAt('/', { locale: 'ja-JP', clock: false });
  const { page } = phone;
  await waitMenu(page);
  await page.waitForFunction(() => document.getElementById('order').textContent === '注文する');
  await page.waitForFunction(() => document.querySelector('#menu .soldout')?.textContent === '売り切れ');
  await row(page, '아메리카노').locator('.plus').click();
  await row(page, '머그컵').locator('.plus').click();
  await page.waitForFunction(() => document.getElementById('total').textContent.startsWith('価格の通貨が違うため'));
  assert.equal(await page.textContent('#shopname'), '별빛 카페', 'the shop\'s own texts stay');
  await phone.close();
});

test('a cart that takes time asks for a start and the no-refund policy before ordering', LIMIT, async () => {
  await shop.setProfile({ ...PROFILE, menu: [...PROFILE.menu, { name: '드립 수업', price: 30000, minutes: 60, refund: '  강사 사정이면 돌려드려요 ' }] });
  try {
    const phone = await phoneAt('/');
    const { page } = phone;
    const orders = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/order')) orders.push(r.postDataJSON()); });
    await waitMenu(page);

    // Coffee alone needs no time: no sheet at all.
    await row(page, '아메리카노').locator('.plus').click();
    const coffee = page.waitForResponse((r) => r.url().endsWith('/api/slots'));
    await page.click('#order');
    assert.equal((await (await coffee).json()).needed, false);
    await page.locator('#pay').waitFor();
    assert.equal(await page.locator('#slotsheet').isHidden(), true);
    assert.equal(await page.locator('#policysheet').isHidden(), true);
    assert.equal(orders.length, 1);
    await page.click('#payclose');
    await row(page, '아메리카노').locator('.minus').click();

    await row(page, '드립 수업').locator('.plus').click();
    const asked = page.waitForResponse((r) => r.url().endsWith('/api/slots'));
    await page.click('#order');
    const offered = await (await asked).json();
    assert.equal(offered.needed, true);
    await page.locator('#slotsheet').waitFor();
    assert.equal(await page.textContent('#slottitle'), '언제 오시겠어요? (60분 걸립니다)');
    const first = offered.days[0].slots[0];
    assert.match(await page.locator('#slotdays .slot').first().textContent(), /^오[전후] \d{1,2}:\d\d$/);
    await page.locator('#slotdays .slot').first().click();

    await page.locator('#policysheet').waitFor();
    assert.equal(await page.textContent('#policytitle'), '결제 전에 꼭 읽어 주세요');
    assert.equal(await page.textContent('#policynotes'), '가게 안내: 강사 사정이면 돌려드려요');
    assert.equal(await page.textContent('#policywait'), '', 'no waiting-list line without a group buy');
    await page.click('#policyno');
    assert.equal(orders.length, 1, 'saying no creates nothing');
    assert.equal(await page.locator('#order').isEnabled(), true);

    await page.click('#order');
    await page.locator('#slotdays .slot').first().click();
    await page.click('#policyok');
    await page.locator('#pay').waitFor();
    assert.equal(orders.length, 2);
    assert.equal(orders[1].at, first);
    const book = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-mine:' + location.host)));
    assert.deepEqual([book[1].slot, book[1].policy], [first, true]);
    await phone.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('with no free start in the coming week the sheet says so and nothing is ordered', LIMIT, async () => {
  const phone = await phoneAt('/');
  const { page } = phone;
  const orders = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/order')) orders.push(r); });
  await page.route('**/api/slots', (route) => route.fulfill({ json: { needed: true, minutes: 30, days: [] } }));
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#slotsheet').waitFor();
  assert.equal(await page.textContent('#slottitle'), '앞으로 일주일에 빈 시간이 없습니다.');
  assert.equal(await page.textContent('#slotdays'), '가게에 전화해 보세요.');
  await page.click('#slotno');
  assert.equal(await page.locator('#slotsheet').isHidden(), true);
  assert.deepEqual(orders, []);
  await phone.close();
});

test('with the shop out of reach the book shows its last known states, parcel links and what can be removed', LIMIT, async () => {
  const HOUR = 3600000;
  const phone = await phoneAt('/', {
    before: async ({ context }) => {
      const now = Date.now();
      const book = [
        { a: 'RDoneLongAgo', made: now - 31 * 24 * HOUR, checked: now - 31 * 24 * HOUR, state: 'done', items: [{ name: '쿠키', qty: 1 }] },
        { a: 'RLapsed', made: now - 2 * HOUR, checked: now - 2 * HOUR, state: 'waiting', exp: Math.floor(now / 1000) - 3600, items: [{ name: '라떼', qty: 1 }] },
        { a: 'RShipped', made: now - 5 * HOUR, checked: now - 3 * HOUR, state: 'paid', ticket: 7, policy: true,
          items: [{ name: '딸기 공동구매', qty: 2 }], pickup: [], ship: { carrier: 'CJ 대한통운', number: '1234-5678-90' } },
      ];
      await context.addInitScript((value) => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem('qs-mine:' + location.host, value);
        }
      }, JSON.stringify(book));
      await context.route('**/api/**', (route) => route.fulfill({ status: 530, contentType: 'text/html', body: '<p>offline</p>' }));
    },
  });
  const { page } = phone;
  await page.locator('#offline').waitFor();
  await page.locator('#mine .order-entry').first().waitFor();
  assert.equal(await page.textContent('#mine h2'), '내 예약');
  const entries = page.locator('#mine .order-entry');
  assert.deepEqual(await entries.evaluateAll((els) => els.map((e) => e.dataset.address)), ['RShipped', 'RLapsed'],
    'newest first; the delivered order of a month ago is gone');

  const shipped = entries.nth(0);
  assert.equal(await shipped.locator('.stage').textContent(), '발송함');
  assert.deepEqual(await shipped.locator('.steps .on').allTextContents(), ['신청함', '결제 확인', '준비 중', '발송함']);
  assert.match(await shipped.textContent(), /주문번호 7/);
  assert.match(await shipped.textContent(), /발송함 · CJ 대한통운 1234-5678-90/);
  assert.equal(await shipped.locator('a.track').getAttribute('href'), 'https://www.cjlogistics.com/ko/tool/parcel/tracking?gnbInvcNo=1234567890');
  assert.equal(await shipped.locator('a.track').getAttribute('rel'), 'noopener noreferrer');
  assert.equal(await shipped.locator('.ago').textContent(), '마지막 확인 3시간 전');
  assert.match(await shipped.textContent(), /결제한 예약은 취소·환불 안 돼요/);
  assert.equal(await shipped.locator('.remove').count(), 0, 'a paid order in progress cannot be removed');

  const lapsed = entries.nth(1);
  assert.equal(await lapsed.locator('.stage').textContent(), '결제하지 않았어요 · 금액 유효 시간이 지났어요');
  await lapsed.locator('.remove').click();
  assert.equal(await page.locator('#mine .order-entry').count(), 1);
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-mine:' + location.host)));
  assert.deepEqual(kept.map((e) => e.a), ['RShipped']);
  await shots(page, 'p-b', 'customer-book-offline');
  await phone.close();
});

test('the question box while its routes stand in; no notices are asked while their route is not built', LIMIT, async () => {
  const notices = [];
  const phone = await phoneAt('/', {
    before: async ({ page }) => {
      page.on('request', (r) => r.url().includes('/api/notices') && notices.push(r.url()));
      await page.route('**/api/ai-status', (route) => route.fulfill({ json: { awake: true } }));
      await page.route('**/api/shop', async (route) => {
        const res = await route.fetch();
        route.fulfill({ response: res, json: { ...(await res.json()), ai: true } });
      });
      let asks = 0;
      await page.route('**/api/ask', (route) => {
        asks += 1;
        route.fulfill(asks === 1
          ? { json: { answer: '네,\n쿠키에 호두가 들어가요.' } }
          : { status: 429, json: { error: '잠시 뒤에 다시 물어봐 주세요' } });
      });
    },
  });
  const { page } = phone;
  await waitMenu(page);
  assert.deepEqual(notices, []);

  await page.locator('#ask').waitFor();
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/ask'));
  await page.click('#askbtn');
  await page.fill('#question', '  견과류 있나요? ');
  await page.click('#askbtn');
  assert.deepEqual((await sent).postDataJSON(), { question: '견과류 있나요?' }, 'an empty question sends nothing');
  await page.locator('#answer .answer').waitFor();
  assert.equal(await page.locator('#answer .pre').evaluate((e) => e.innerText), '네,\n쿠키에 호두가 들어가요.');
  await page.click('#askbtn');
  await page.locator('#answer .warn').waitFor();
  assert.equal(await page.textContent('#answer'), '잠시 뒤에 다시 물어봐 주세요');
  await phone.close();
});

test('the question box stays hidden while the assistant sleeps', LIMIT, async () => {
  const phone = await phoneAt('/', {
    before: ({ page }) => page.route('**/api/shop', async (route) => {
      const res = await route.fetch();
      route.fulfill({ response: res, json: { ...(await res.json()), ai: true } });
    }),
  });
  const { page } = phone;
  await waitMenu(page);
  await page.waitForFunction(() => window.QSPage && window.QSPage.state.tavikAsleep === true);
  assert.equal(await page.locator('#ask').isHidden(), true);
  await phone.close();
});
