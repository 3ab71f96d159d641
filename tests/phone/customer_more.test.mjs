// The customer's shop page on a phone against the running shop server, its
// further parts: waiting entries and the waiting-list sheet, other
// languages, carts that take time and their start, the phone's book with the
// shop out of reach, notices and the question box. Timers run on the
// browser's fake clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { LIMIT, PROFILE, hoursAroundNow, count, customerShop, phoneAt, row, shop, waitMenu } from './customer_shop.mjs';

customerShop();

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

test('an English phone reads the hours and a pass\'s length in English; a Korean one as the server says them', LIMIT, async () => {
  const { hour, clock, hours } = hoursAroundNow();
  await shop.setProfile({ ...PROFILE, hours, menu: [...PROFILE.menu, { name: '요가 한 달권', price: 90000, pass_months: 1 }] });
  try {
    const english = await phoneAt('/', { locale: 'en-US', clock: false });
    await waitMenu(english.page);
    await english.page.waitForFunction(() => document.getElementById('opentext').textContent.startsWith('Open now'));
    const bar = await english.page.textContent('#opentext');
    assert.match(bar, /^Open now · Closes (today )?at \d\d:00$/);
    assert.equal(bar.endsWith(clock(hour + 2)), true, bar);
    assert.equal(await row(english.page, '요가 한 달권').locator('.info .small').first().textContent(), '1 month · from the day of purchase');
    await english.close();

    const korean = await phoneAt('/', { clock: false });
    await waitMenu(korean.page);
    assert.match(await korean.page.textContent('#opentext'), new RegExp(`^지금 영업 중 · (오늘 )?${clock(hour + 2)}에 닫습니다$`));
    assert.equal(await row(korean.page, '요가 한 달권').locator('.info .small').first().textContent(), '1개월 · 산 날부터');
    await korean.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('a waiting order says in English that the shop\'s node is off the network, until it has peers', LIMIT, async () => {
  const phone = await phoneAt('/', { locale: 'en-US' });
  const { page } = phone;
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#paystate [data-state=waiting]').waitFor();
  const offline = page.locator('#paystate .node-offline');
  await page.waitForFunction(() => document.querySelector('#paystate .node-offline')?.textContent.startsWith('The shop'));
  assert.equal(await offline.textContent(),
    'The shop’s computer is not connected to the Ravencoin network right now. Your payment will show once it is.');
  await shop.nodeRpc('sim_peers', [2]);
  try {
    // The server's pass runs at most every few seconds: keep polling.
    for (let i = 0; i < 40 && (await offline.count()); i++) {
      await page.clock.runFor(5000);
      await new Promise((r) => setTimeout(r, 500));
    }
    assert.equal(await offline.count(), 0, 'the node has peers again');
    assert.equal(await page.locator('#paystate [data-state=waiting]').count(), 1, 'still waiting for the payment');
  } finally {
    await shop.nodeRpc('sim_peers', [0]);
  }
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

test('the question box asks the AI the shop chose; no notices are asked while their route is not built', LIMIT, async () => {
  const notices = [];
  const reply = (content) => ({ body: { choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] } });
  await shop.setAi({ provider: 'openai', keys: ['openai'], answers: { '/openai/v1/chat/completions': [reply('네,\n쿠키에 호두가 들어가요.')] } });
  try {
    const phone = await phoneAt('/', {
      before: async ({ page }) => {
        page.on('request', (r) => r.url().includes('/api/notices') && notices.push(r.url()));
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
    // A second question within three seconds is turned away by the shop.
    await page.click('#askbtn');
    await page.locator('#answer .warn').waitFor();
    assert.equal(await page.textContent('#answer'), '[AI_LIMIT] 잠시 후 다시 물어봐 주세요. 오늘 사용 한도나 동시 실행 한도에 도달했습니다.');
    await phone.close();
  } finally {
    await shop.setAi({ provider: '' });
  }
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
