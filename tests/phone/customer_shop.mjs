// What the customer page's test files share: the shop profile, one browser
// and the shop server for each file (customerShop() starts them before its
// tests and stops them after), and phones opened at a path of the shop.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, startShop } from './fixture.mjs';
import { sealedCall } from './seal_support.mjs';

export const PROFILE = {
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
export const LIMIT = { timeout: 120000 };

export let browser, shop;

// `ready(shop)`, when given, runs once the shop server is up.
export function customerShop(ready) {
  before(async () => {
    browser = await launchBrowser();
    shop = await startShop({ profile: PROFILE, webWallet: '' });
    if (ready) await ready(shop);
  });
  after(async () => {
    try {
      await shop.stop();
    } finally {
      await browser.close();
    }
  });
}

export const row = (page, name) => page.locator('#menu .item', { has: page.locator('.nm', { hasText: name }) });
export const count = (page, name) => row(page, name).locator('.cnt').textContent();

export async function phoneAt(path, options = {}) {
  const phone = await openPhone(browser, options);
  if (options.clock !== false) await phone.page.clock.install();
  if (options.before) await options.before(phone);
  await phone.page.goto(phone.url(path));
  return phone;
}

// Hours open from two hours ago to two hours ahead every day, in the
// server's time zone; `clock(h)` writes an hour as the hours do.
export function hoursAroundNow() {
  const hour = new Date().getHours();
  const clock = (h) => String((h + 24) % 24).padStart(2, '0') + ':00';
  const hours = Object.fromEntries([0, 1, 2, 3, 4, 5, 6].map((d) => [String(d), { open: clock(hour - 2), close: clock(hour + 2) }]));
  return { hour, clock, hours };
}

export async function waitMenu(page) {
  await page.locator('#menu .item').first().waitFor();
}

// A month's pass ordered, paid and moved to ready by the desk, the sheet
// open on it (the desk's move sealed with the shop's `secrets`): its
// address and amount, the sheet, and a wait that moves the phone's clock
// until the sheet shows `selector`.
export const PASS_MENU = [...PROFILE.menu, { name: '요가 한 달권', price: 90000, pass_months: 1 }];
export async function passOrderedAndReady(page, secrets) {
  await waitMenu(page);
  await row(page, '요가 한 달권').locator('.plus').click();
  await page.click('#order');
  await page.locator('#paystate [data-state=waiting]').waitFor();
  const address = await page.textContent('#payaddr');
  const amount = (await page.textContent('#payamount')).replace(' RVN', '');
  assert.equal((await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }])).error, null);
  // The server checks payments at most every few seconds: keep polling.
  const until = async (selector) => {
    for (let i = 0; i < 40 && !(await page.locator(selector).count()); i++) {
      await page.clock.runFor(5000);
      await new Promise((r) => setTimeout(r, 500));
    }
    await page.locator(selector).first().waitFor({ timeout: 1000 });
  };
  await until('#paystate .passes .pass');
  const moved = await sealedCall(shop.base, secrets, 'owner', 'POST', '/api/admin/state', { address, state: 'ready' });
  assert.equal(moved.status, 200, JSON.stringify(moved));
  await until('#paystate [data-state=ready]');
  const sheet = page.locator('#paystate');
  assert.equal(await sheet.locator('.pass.off').count(), 0);
  assert.match(await sheet.textContent(), /문에서 이 그림을 보여 주세요/);
  return { address, amount, sheet, until };
}

// The texts of the page that are not its language, with where they stand:
// text nodes and the attributes a person reads or hears, outside what the
// page marks as the shop's own words (translate="no"), hidden parts too.
export function notInLanguage() {
  const hangul = /[\uac00-\ud7a3]/u;
  const shops = (el) => el.closest('[translate="no"], script, style');
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (hangul.test(n.nodeValue) && !shops(n.parentElement)) out.push(`${n.parentElement.id || n.parentElement.className}: ${n.nodeValue}`);
  }
  for (const el of document.body.querySelectorAll('[aria-label], [alt], [placeholder], [title]')) {
    if (shops(el)) continue;
    for (const name of ['aria-label', 'alt', 'placeholder', 'title']) {
      const v = el.getAttribute(name);
      if (v && hangul.test(v)) out.push(`${el.id || el.className} [${name}]: ${v}`);
    }
  }
  return out;
}

// What stays untranslated once the page's translation of texts drawn
// later (within 60 ms of them) had its turns: on the page's own clock
// moved on where the test installed one (`fakeClock`).
export async function untranslated(page, { fakeClock = false } = {}) {
  const turn = () => (fakeClock ? page.clock.runFor(100) : new Promise((r) => setTimeout(r, 100)));
  if (fakeClock) await turn();
  let left = await page.evaluate(notInLanguage);
  for (let i = 0; i < 50 && left.length; i++) {
    await turn();
    left = await page.evaluate(notInLanguage);
  }
  return left;
}
