// The customer's page on phones set to Japanese, English and Chinese when
// the shop refuses an order for what it found when the order came: a
// booked time someone else has just taken, fewer pieces left than the cart
// holds, none left. Each refusal is worded in the page's language from the
// kind and values the shop's answer carries, the item named as the shop
// wrote it; a waiting-list refusal from the page's dictionary. A suite of
// its own: the shop takes few orders a minute from one phone, and this one
// makes four.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LIMIT, PROFILE, customerShop, phoneAt, row, shop, untranslated, waitMenu } from './customer_shop.mjs';

customerShop();

const CLASS = { name: '드립 수업', price: 30000, minutes: 60 };

// The refusal above the order button once the order was answered.
async function refusalSaid(page) {
  const warn = page.locator('#orderwarn:not([hidden])');
  await warn.waitFor();
  return warn.textContent();
}

test('a booked time taken meanwhile is refused in Japanese', LIMIT, async () => {
  await shop.setProfile({ ...PROFILE, menu: [...PROFILE.menu, CLASS] });
  try {
    // A Korean phone books the first free start, held while it pays.
    const first = await phoneAt('/');
    await waitMenu(first.page);
    await row(first.page, '드립 수업').locator('.plus').click();
    const asked = first.page.waitForResponse((r) => r.url().endsWith('/api/slots'));
    await first.page.click('#order');
    const start = (await (await asked).json()).days[0].slots[0];
    await first.page.locator('#slotdays .slot').first().click();
    await first.page.click('#policyok');
    await first.page.locator('#pay').waitFor();
    await first.close();

    // A Japanese phone whose sheet still offered that start.
    const phone = await phoneAt('/', { locale: 'ja-JP' });
    const { page } = phone;
    await page.route('**/api/slots', (route) => route.fulfill({ json: { needed: true, minutes: 60, days: [{ slots: [start] }] } }));
    await waitMenu(page);
    await row(page, '드립 수업').locator('.plus').click();
    const answered = page.waitForResponse((r) => r.url().endsWith('/api/order'));
    await page.click('#order');
    await page.locator('#slotdays .slot').first().click();
    await page.click('#policyok');
    const reply = await (await answered).json();
    assert.equal(reply.error, '방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.', 'the server keeps its Korean');
    assert.equal(await refusalSaid(page), 'たった今ほかの方がその時間を予約しました。別の時間をお選びください。');
    assert.equal(await page.locator('#pay').isHidden(), true);
    assert.deepEqual(await untranslated(page, { fakeClock: true }), []);
    await phone.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('fewer pieces left, or none, than the cart holds is said in English and Chinese, the item as the shop wrote it', LIMIT, async () => {
  const cases = [
    ['en-US', 3, 2, '“쿠키”: only 2 can be ordered.'],
    ['zh-CN', 1, 0, '「쿠키」刚刚卖完了。请选择其他商品。'],
  ];
  try {
    for (const [locale, wanted, left, said] of cases) {
      await shop.setProfile(PROFILE);
      const phone = await phoneAt('/', { locale });
      const { page } = phone;
      await waitMenu(page);
      for (let i = 0; i < wanted; i++) await row(page, '쿠키').locator('.plus').click();
      // Sold at the counter while the cart was filled (the page's clock
      // stands still: it reads the shop no more before the order).
      await shop.setProfile({ ...PROFILE, menu: PROFILE.menu.map((m) => (m.name === '쿠키' ? { ...m, stock: left } : m)) });
      await page.click('#order');
      assert.equal(await refusalSaid(page), said, locale);
      assert.equal(await page.locator('#orderwarn [translate="no"]').textContent(), '쿠키', `${locale}: the shop's own word`);
      assert.deepEqual(await untranslated(page, { fakeClock: true }), [], locale);
      await phone.close();
    }
  } finally {
    await shop.setProfile(PROFILE);
  }
});

// The waiting list's refusals carry no values: the page's dictionary has them.
test('a waiting-list request the shop refuses is said in Japanese', LIMIT, async () => {
  const phone = await phoneAt('/', { locale: 'ja-JP' });
  const { page } = phone;
  await waitMenu(page);
  await row(page, '딸기 공동구매').locator('.waitbtn').click();
  await page.locator('#waitsheet').waitFor();
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/wait'));
  await page.click('#waitsend');
  assert.equal((await (await answered).json()).error, '결제 차례를 알려 드릴 연락처를 적어 주세요.');
  await page.locator('#waiterror:not(:empty)').waitFor();
  assert.deepEqual(await untranslated(page, { fakeClock: true }), []);
  assert.equal(await page.textContent('#waiterror'), 'お支払いの番をお知らせする連絡先を入力してください。');
  await phone.close();
});
