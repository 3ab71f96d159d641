// What an order costs on the customer's phone against the running shop
// server: a menu priced in the shop's currency is quoted through the price
// service (its stand-in here), one priced in RVN needs no price service at
// all; the payment sheet says the price in the money the items were priced
// in, shows no order number before the payment gives one, and puts its
// title and countdown away once the order is paid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, startShop, shots } from './fixture.mjs';

const KRW_SHOP = {
  name: '골목 카페',
  currency: 'KRW',
  menu: [{ name: '아메리카노', price: 4500 }],
};
const RVN_ITEM_SHOP = {
  name: '골목 카페',
  currency: 'KRW',
  menu: [{ name: '원두 한 봉', price: 2.5, currency: 'RVN' }],
};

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

const row = (page, name) => page.locator('#menu .item', { has: page.locator('.nm', { hasText: name }) });

async function orderOne(name) {
  const phone = await openPhone(browser);
  const { page } = phone;
  const alerts = [];
  page.on('dialog', (d) => {
    alerts.push(d.message());
    d.dismiss();
  });
  await page.clock.install();
  await page.goto(phone.url('/'));
  await row(page, name).waitFor();
  await row(page, name).locator('.plus').click();
  await page.click('#order');
  return { phone, page, alerts };
}

test('a menu in won is quoted through the price service; without one it is refused in the shop words', LIMIT, async () => {
  await shop.setProfile(KRW_SHOP);
  await shop.setRates({ KRW: 20 });
  const quoted = await orderOne('아메리카노');
  await quoted.page.locator('#pay').waitFor();
  assert.equal(await quoted.page.textContent('#payamount'), '225 RVN');
  assert.equal(await quoted.page.textContent('#paylocal'), '₩4,500 · 지금 시세로 계산했습니다');
  await quoted.phone.close();

  await shop.setRates({});
  const refused = await orderOne('아메리카노');
  // Said in the page, above the order button, never in a dialog.
  await refused.page.locator('#orderwarn:not([hidden])').waitFor({ timeout: 20000 });
  assert.equal(await refused.page.textContent('#orderwarn'),
    '지금은 시세를 읽지 못해 이 메뉴를 주문받을 수 없어요. 잠시 뒤에 다시 주문해 주세요.');
  assert.deepEqual(refused.alerts, []);
  assert.equal(await refused.page.locator('#pay').isHidden(), true);
  await refused.phone.close();
});

// The first refused order makes the shop know it cannot price won: from
// then on every phone's menu says so at once, and the refused phone's line
// goes by itself once the shop can price again, its next order taken.
test('while the shop cannot price won its won lines say so at once, and the refusal goes by itself once a rate is back', LIMIT, async () => {
  await shop.setProfile(KRW_SHOP);
  try {
    // The last test's refusal ends once the shop, read, has a rate again.
    await shop.setRates({ KRW: 20 });
    for (let i = 0; i < 100 && (await (await fetch(new URL('/api/shop', shop.base))).json()).no_rate; i++)
      await new Promise((r) => setTimeout(r, 200));
    // Its own clock: the page reads the shop again every few seconds.
    const refused = await openPhone(browser);
    await refused.page.goto(refused.url('/'));
    await row(refused.page, '아메리카노').locator('.plus').click();
    await shop.setRates({});
    await refused.page.click('#order');
    const warn = refused.page.locator('#orderwarn');
    await warn.waitFor({ timeout: 20000 });
    assert.equal(await warn.textContent(), '지금은 시세를 읽지 못해 이 메뉴를 주문받을 수 없어요. 잠시 뒤에 다시 주문해 주세요.');
    // It stays while the shop cannot price: the cart cannot grow nor order.
    assert.equal(await row(refused.page, '아메리카노').locator('.plus').isDisabled(), true);
    assert.equal(await refused.page.locator('#order').isDisabled(), true);

    // A phone opened now is told on the line, in its language, before any order.
    const later = await openPhone(browser, { locale: 'en-US' });
    await later.page.goto(later.url('/'));
    const line = row(later.page, '아메리카노');
    await line.locator('.norate').waitFor();
    assert.equal(await line.locator('.norate').textContent(), 'Can’t be ordered right now: the exchange rate can’t be read');
    assert.equal(await line.locator('.plus').isDisabled(), true);
    assert.equal(await later.page.locator('#orderwarn').isVisible(), false, 'nothing in its cart was refused');

    await shop.setRates({ KRW: 20 });
    await warn.waitFor({ state: 'hidden', timeout: 30000 });
    await line.locator('.norate').waitFor({ state: 'detached', timeout: 30000 });
    assert.equal(await line.locator('.plus').isEnabled(), true);
    await refused.page.click('#order');
    await refused.page.locator('#pay').waitFor();
    assert.equal(await refused.page.textContent('#payamount'), '225 RVN');
    await later.close();
    await refused.close();
  } finally {
    await shop.setRates({ KRW: 20 });
  }
});

test('an item priced in RVN is ordered with no price service and reads in RVN from menu to payment', LIMIT, async () => {
  await shop.setProfile(RVN_ITEM_SHOP);
  await shop.setRates({});
  const { phone, page, alerts } = await orderOne('원두 한 봉');
  assert.equal(await row(page, '원두 한 봉').locator('.price').textContent(), '2.5 RVN');
  await page.locator('#pay').waitFor();
  assert.deepEqual(alerts, []);
  assert.equal(await page.textContent('#payamount'), '2.5 RVN');
  // Nothing was priced by a rate, and 2.5 RVN is no sum in won.
  assert.equal(await page.textContent('#paylocal'), '');
  assert.equal(await page.textContent('#total'), '2.5 RVN');
  assert.equal(await page.textContent('#paytitle'), '지갑 열기를 누르세요');
  assert.match(await page.textContent('#countdown'), /^이 금액은 \d+분 \d+초 동안 유효합니다$/);
  await page.locator('#paystate [data-state=waiting]').waitFor();
  // A new order has no number yet (the till keeps 0 until it is paid).
  assert.equal(await page.locator('#paystate .no').count(), 0);
  const book = await page.evaluate(() => JSON.parse(localStorage.getItem('qs-mine:' + location.host)));
  assert.deepEqual(book.map((e) => [e.total, e.cur]), [[2.5, 'RVN']]);
  assert.equal(await page.locator('#mine .order-entry').first().textContent().then((t) => t.includes('주문번호')), false);

  const address = await page.textContent('#payaddr');
  const pay = await shop.nodeRpc('sim_receive', [{ address, amount: 2.5, confirmations: 1 }]);
  assert.equal(pay.error, null);
  for (let i = 0; i < 40 && !(await page.locator('#paystate [data-state=paid]').count()); i++) {
    await page.clock.runFor(5000);
    await new Promise((r) => setTimeout(r, 500));
  }
  await page.locator('#paystate [data-state=paid]').waitFor();
  assert.match(await page.locator('#paystate .no').textContent(), /^[1-9]\d*$/);
  // Paid: no call to open the wallet, no price running out.
  assert.equal(await page.locator('#paytitle').isHidden(), true);
  assert.equal(await page.textContent('#countdown'), '');
  await page.clock.runFor(2000);
  assert.equal(await page.textContent('#countdown'), '', 'the countdown stopped');
  await shots(page, 'p-b', 'customer-paid-rvn');
  await phone.close();
});
