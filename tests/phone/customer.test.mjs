// The customer's shop page on a phone against the running shop server: the
// menu from the shop profile, ordering and paying through the simulated
// node, the order's progress, the shop computer out of reach, the table
// and kiosk modes (the waiting list, bookings, the phone's book and the
// question box are in customer_more.test.mjs). Timers run on the browser's
// fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { sealedCall, shopSecrets } from './seal_support.mjs';
import { LIMIT, PASS_MENU, PROFILE, count, customerShop, passOrderedAndReady, phoneAt, row, shop, waitMenu } from './customer_shop.mjs';

let secrets;
customerShop(async (s) => {
  secrets = await shopSecrets(s.base);
});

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
  const uri = `raven:${address}?amount=${amount}`;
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
  // The simulated node has no peers: the customer reads why a payment may not show yet.
  await page.locator('#paystate .node-offline').waitFor();
  assert.equal(await page.textContent('#paystate .node-offline'),
    '가게 컴퓨터가 지금 레이븐코인 네트워크에 연결되어 있지 않습니다. 연결되면 입금이 보입니다.');
  await shots(page, 'p-b', 'customer-pay');

  // A second tap while paying sends nothing.
  assert.equal(await page.locator('#order').isDisabled(), true);
  await page.locator('#order').dispatchEvent('click');
  assert.equal(orders.length, 1);

  // The book remembers the order on this phone.
  const book = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-mine:' + location.host)));
  assert.deepEqual(book.map((e) => [e.a, e.state, e.total, e.cur]), [[address, 'waiting', 9000, 'KRW']]);

  assert.equal(await row(page, '아메리카노').locator('.cnt').textContent(), '2', 'the cart holds the order while it waits');
  const pay = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
  assert.equal(pay.error, null);
  // The server checks payments at most every few seconds: keep polling.
  for (let i = 0; i < 40 && !(await page.locator('#paystate [data-state=paid]').count()); i++) {
    await page.clock.runFor(5000);
    await new Promise((r) => setTimeout(r, 500));
  }
  assert.equal(await page.locator('#paystate .title').textContent(), '결제 확인됨');
  assert.equal(await page.locator('#paystate .node-offline').count(), 0, 'a paid order waits for nothing');
  assert.equal(await page.locator('#paybody').isHidden(), true, 'no more payment request once paid');
  assert.equal(await row(page, '아메리카노').locator('.cnt').textContent(), '0', 'the cart is empty once paid');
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
  // The paid cart is gone: a new order starts from what is added now.
  assert.equal(await page.locator('#order').isEnabled(), false, 'nothing in the cart to order');
  await row(page, '아메리카노').locator('.plus').click();
  assert.equal(await page.locator('#order').isEnabled(), true, 'closing the dialog allows a new order');
  await phone.close();
});

test('an open pass sheet turns refunded after a whole refund, its pass no longer shown as good, with no reload', LIMIT, async () => {
  await shop.setProfile({ ...PROFILE, menu: PASS_MENU });
  try {
    const phone = await phoneAt('/');
    const { page } = phone;
    let loads = 0;
    page.on('load', () => loads++);
    const { address, amount, sheet, until } = await passOrderedAndReady(page, secrets);

    await shop.refund({ order: address, to: address, txid: 'ab'.repeat(32), rvn: Number(amount) });
    await until('#paystate [data-state=refunded]');
    assert.equal(await sheet.locator('.title').textContent(), '환불했어요');
    assert.match(await sheet.locator('.state').textContent(), /돈을 돌려보냈습니다/);
    assert.doesNotMatch(await sheet.textContent(), /카운터에서 받아 가세요|문에서 이 그림을 보여 주세요/);
    assert.equal(await sheet.locator('.pass').count(), 1);
    assert.equal(await sheet.locator('.pass.off').count(), 1, 'the pass is shown void');
    assert.match(await sheet.locator('.pass').textContent(), /환불해서 쓸 수 없는 표입니다/);
    assert.equal(loads, 0, 'nothing was reloaded');
    await phone.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('over the shop\'s plain-HTTP Wi-Fi, with no clipboard interface, the address and amount copy by selection', LIMIT, async () => {
  const phone = await phoneAt('/', {
    before: ({ context }) => context.addInitScript(() => {
      // What a phone gives a page that is not a secure one.
      Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined, configurable: true });
      window.__copied = [];
      document.addEventListener('copy', () => {
        const box = document.activeElement;
        window.__copied.push(box && 'value' in box ? box.value.slice(box.selectionStart, box.selectionEnd) : String(document.getSelection()));
      });
    }),
  });
  const { page } = phone;
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#pay').waitFor();
  const address = await page.textContent('#payaddr');
  await page.click('#copyaddr');
  assert.equal(await page.textContent('#copied'), '주소를 복사했습니다');
  await page.click('#copyamount');
  assert.equal(await page.textContent('#copied'), '금액을 복사했습니다');
  const copied = await page.evaluate(() => window.__copied);
  assert.equal(copied.length, 2, JSON.stringify(copied));
  assert.equal(copied[0], address);
  assert.equal(Number(copied[1]), Number((await page.textContent('#payamount')).replace(' RVN', '')));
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
