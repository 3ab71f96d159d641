// The customer's shop page on phones set to Japanese, Chinese and English:
// the opening bar's hours, a pass's length, the note of a shop whose node
// has no peers, and the sentence of a shop computer still catching up, each
// worded in the phone's language from the shop answer's members; an order
// the shop could not price for want of a rate said in the page itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LIMIT, PROFILE, hoursAroundNow, customerShop, phoneAt, row, shop, waitMenu } from './customer_shop.mjs';

customerShop();

test('Japanese and Chinese phones read the hours and a pass\'s length in their language', LIMIT, async () => {
  const { hour, clock, hours } = hoursAroundNow();
  await shop.setProfile({ ...PROFILE, hours, menu: [...PROFILE.menu, { name: '요가 한 달권', price: 90000, pass_months: 1 }] });
  try {
    const cases = [
      ['ja-JP', '営業中', `${clock(hour + 2)}に閉まります`, '1か月 · 購入日から'],
      ['zh-CN', '正在营业', `${clock(hour + 2)}关门`, '1个月 · 自购买之日起'],
    ];
    for (const [locale, openNow, closes, pass] of cases) {
      const phone = await phoneAt('/', { locale, clock: false });
      await waitMenu(phone.page);
      await phone.page.waitForFunction((word) => document.getElementById('opentext').textContent.includes(word), openNow);
      const bar = await phone.page.textContent('#opentext');
      assert.equal(/[\uac00-\ud7a3]/u.test(bar), false, `${locale}: no Korean in "${bar}"`);
      assert.equal(bar.endsWith(closes), true, `${locale}: ${bar}`);
      assert.equal(await row(phone.page, '요가 한 달권').locator('.info .small').first().textContent(), pass, locale);
      await phone.close();
    }
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('a waiting order says in Chinese that the shop\'s node is off the network', LIMIT, async () => {
  const phone = await phoneAt('/', { locale: 'zh-CN' });
  const { page } = phone;
  await waitMenu(page);
  await row(page, '아메리카노').locator('.plus').click();
  await page.click('#order');
  await page.locator('#paystate [data-state=waiting]').waitFor();
  await page.waitForFunction(() => document.querySelector('#paystate .node-offline')?.textContent.startsWith('店家'));
  assert.equal(await page.textContent('#paystate .node-offline'), '店家的电脑目前没有连接到Ravencoin网络。连接后即可看到您的付款。');
  await phone.close();
});

test('a shop computer still catching up says how far in the page\'s language', LIMIT, async () => {
  const { blocks } = (await shop.nodeRpc('sim_sync', [{}])).result;
  const behind = (await shop.nodeRpc('sim_sync', [{ headers: Math.max(blocks, 1) * 2, stalled: true }])).result;
  const percent = Math.floor((behind.blocks / behind.headers) * 100);
  try {
    // The server asks the node at most once a second: wait until it has.
    for (let i = 0; i < 100; i++) {
      const open = (await (await fetch(new URL('/api/shop', shop.base))).json()).open;
      if (open.catching_up === percent) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const cases = [
      ['en-US', `The shop’s computer is catching up (${percent}%). Please open this page again in a little while.`],
      ['zh-CN', `店家的电脑正在整理中(${percent}%)。请稍后再打开。`],
      ['ko-KR', `가게 컴퓨터가 정리 중입니다(${percent}%). 조금 뒤에 다시 열어 주세요.`],
    ];
    for (const [locale, said] of cases) {
      const phone = await phoneAt('/', { locale, clock: false });
      await phone.page.waitForFunction((s) => document.getElementById('opentext').textContent.endsWith(s), said);
      await phone.close();
    }
  } finally {
    await shop.nodeRpc('sim_sync', [{ headers: null, stalled: false }]);
  }
});

test('a menu priced in RVN shows an empty cart\'s total in RVN in every language', LIMIT, async () => {
  const menu = [{ name: '1개월 자유이용', price: 10, currency: 'RVN', pass_months: 1 }, { name: '커피', price: 0.5, currency: 'RVN' }];
  const profiles = [['items in RVN', { ...PROFILE, menu }], ['a shop in RVN', { ...Object.fromEntries(Object.entries(PROFILE).filter(([k]) => k !== 'rate')), currency: 'RVN', menu: menu.map((m) => ({ name: m.name, price: m.price })) }]];
  try {
    for (const [what, profile] of profiles) {
      await shop.setProfile(profile);
      for (const locale of ['ko-KR', 'en-US', 'ja-JP', 'zh-CN']) {
        const phone = await phoneAt('/', { locale });
        await waitMenu(phone.page);
        const total = await phone.page.textContent('#total');
        assert.match(total, /RVN/, `${what}, ${locale}: "${total}"`);
        assert.doesNotMatch(total, /[₩$¥€]/u, `${what}, ${locale}: "${total}"`);
        await phone.close();
      }
    }
  } finally {
    await shop.setProfile(PROFILE);
  }
});

test('an order refused for want of a rate is said in the page in its language, and taken once a rate is back', LIMIT, async () => {
  await shop.setRates({ USD: 0.015 });
  try {
    const cases = [
      ['ko-KR', '지금은 시세를 읽지 못해 이 메뉴를 주문받을 수 없어요. 잠시 뒤에 다시 주문해 주세요.'],
      // Last: its order, taken, stays in the phones' book.
      ['en-US', 'The shop can’t read the exchange rate right now, so this order can’t be taken. Please try again in a little while.'],
    ];
    for (const [locale, said] of cases) {
      const phone = await phoneAt('/', { locale, clock: false });
      const { page } = phone;
      const dialogs = [];
      page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss().catch(() => {}); });
      await waitMenu(page);
      await row(page, '아메리카노').locator('.plus').click();
      await page.click('#order');
      await page.locator('#orderwarn').waitFor();
      assert.equal(await page.textContent('#orderwarn'), said, locale);
      assert.deepEqual(dialogs, [], `${locale}: no alert`);
      assert.equal(await page.locator('#pay').isVisible(), false, locale);
      // The line goes with the next change of the cart.
      await row(page, '아메리카노').locator('.plus').click();
      assert.equal(await page.locator('#orderwarn').isVisible(), false, locale);
      if (locale !== 'en-US') {
        await phone.close();
        continue;
      }
      await shop.setRates({ KRW: 20, USD: 0.015 });
      await page.click('#order');
      await page.locator('#pay').waitFor();
      assert.equal(await page.locator('#orderwarn').isVisible(), false);
      await phone.close();
    }
  } finally {
    await shop.setRates({ KRW: 20, USD: 0.015 });
  }
});
