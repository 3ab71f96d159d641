// The customer's shop page on phones set to Japanese, Chinese and English:
// the opening bar's hours, a pass's length, the note of a shop whose node
// has no peers, and the sentence of a shop computer still catching up, each
// worded in the phone's language from the shop answer's members; and every
// text the page shows or speaks, from the menu to the open payment sheet, in
// the page's language, the shop's own words aside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LIMIT, PROFILE, hoursAroundNow, customerShop, phoneAt, row, shop, untranslated, waitMenu } from './customer_shop.mjs';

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

test('every text the page shows or speaks is in the page\'s language, from the menu to the open payment sheet', LIMIT, async () => {
  const groupBuy = { name: '귤 공동구매', price: 15000, stock: 10, group: { pickup: '2099-01-20', deadline: '2099-01-18', min: 3 } };
  await shop.setProfile({ ...PROFILE, menu: [...PROFILE.menu, groupBuy, { name: '요가 한 달권', price: 90000, pass_months: 1 }] });
  try {
    const cases = [
      ['en-US', 'If you use another wallet, copy the address and amount and paste them in.', /^This amount is valid for [45] min \d{1,2} s$/, 'Add one', '3 left', 'Group buy · pick up 2099-01-20 · closes 2099-01-18 · goes ahead once 3 are ordered'],
      ['ja-JP', 'ほかのウォレットを使う場合はアドレスと金額をコピーして入力してください。', /^この金額は[45]分\d{1,2}秒有効です$/, '1つ増やす', '残り3個', '共同購入・2099-01-20受取・2099-01-18締切・3個集まれば実施'],
      ['zh-CN', '如使用其他钱包，复制地址和金额后粘贴。', /^此金额在[45]分\d{1,2}秒内有效$/, '加一', '仅剩3个', '团购・2099-01-20取货・2099-01-18截止・满3件成团'],
    ];
    for (const [locale, otherWallet, countdown, plus, few, group] of cases) {
      const phone = await phoneAt('/', { locale, clock: false });
      const { page } = phone;
      await waitMenu(page);
      assert.equal(await row(page, '아메리카노').locator('.plus').getAttribute('aria-label'), plus, locale);
      assert.equal(await row(page, '쿠키').locator('.few').textContent(), few, locale);
      assert.equal(await row(page, '귤 공동구매').locator('.info .small').first().textContent(), group, locale);
      assert.deepEqual(await untranslated(page), [], `${locale}: the menu`);

      await row(page, '아메리카노').locator('.plus').click();
      await page.click('#order');
      await page.locator('#paystate [data-state=waiting]').waitFor();
      await page.click('#copyaddr');
      await page.locator('#copied:not(:empty)').waitFor();
      assert.match(await page.textContent('#countdown'), countdown, locale);
      // Its parts joined with the spaces the language puts between words:
      // none in Japanese and Chinese.
      const said = (await page.locator('#paybody p.small.muted', { hasText: otherWallet.slice(0, 6) }).textContent()).trim();
      assert.equal(said, otherWallet, locale);
      assert.deepEqual(await untranslated(page), [], `${locale}: the payment sheet`);
      await phone.close();
    }
  } finally {
    await shop.setProfile(PROFILE);
  }
});
