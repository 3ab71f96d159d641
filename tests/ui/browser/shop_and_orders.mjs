// The shop, orders and sales screens: the profile, the menu with its stock
// and the opening hours saved through the core; an order the till holds
// moved through its states with the screen's buttons; the period's ledger
// written as CSV. Prints what the core must confirm as one JSON line:
// {setupShown, exported, tunnelRefused, nodeOffline, openNow, hoursUnset,
// effectsNew, effectsTyped, dayHeadsOneLine, hoursUnsetAfter}.
//   node shop_and_orders.mjs <page url> <order address> <"tunnel" to try the tunnel start, "-" not>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, orderAddress, tunnel] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const shop = await openScreen(page, 'shop');

  const profile = shop.locator('form[data-form="profile"]');
  await profile.locator('input[name="name"]').fill('골목 카페');
  await profile.locator('textarea[name="description"]').fill('아침 일곱 시에 엽니다.');
  await profile.locator('button[type="submit"]').click();
  await profile.locator('.ok').waitFor({ timeout: 20000 });

  const menu = shop.locator('form[data-form="menu"]');
  // A typing slip is caught on the page with its line.
  await menu.locator('input[name="item-name"]').first().fill('아메리카노');
  await menu.locator('input[name="item-price"]').first().fill('사천오백');
  await menu.locator('button[type="submit"]').click();
  assert.match(await menu.locator('.error').textContent(), /^1번째 줄: 가격/);
  await menu.locator('input[name="item-price"]').first().fill('4,500');
  await menu.locator('input[name="item-stock"]').first().fill('5');
  await menu.getByRole('button', { name: '메뉴 더하기' }).click();
  await menu.locator('input[name="item-name"]').nth(1).fill('쿠키');
  await menu.locator('input[name="item-price"]').nth(1).fill('2000');
  await menu.locator('button[type="submit"]').click();
  await menu.locator('.ok').waitFor({ timeout: 20000 });
  assert.equal(await menu.locator('.error').isHidden(), true);
  // Read back from the core: the stock is what was typed.
  assert.equal(await menu.locator('input[name="item-stock"]').first().inputValue(), '5');

  // A new shop has no hours: every day says it is open, as the headline does.
  const hoursCard = shop.locator('[data-card="hours"]');
  await hoursCard.locator('.open-now:not(:empty)').waitFor({ timeout: 20000 });
  seen.openNow = await hoursCard.locator('.open-now').textContent();
  seen.hoursUnset = await hoursCard.locator('[data-hours="unset"]').textContent();
  const hours = shop.locator('form[data-form="hours"]');
  seen.effectsNew = await hours.locator('[data-effect]').allTextContents();
  await hours.locator('tr[data-day="0"] input[name="closed"]').check();
  await hours.locator('tr[data-day="1"] input[name="from"]').fill('09:00');
  await hours.locator('tr[data-day="1"] input[name="to"]').fill('21:30');
  seen.effectsTyped = await hours.locator('[data-effect]').allTextContents();
  // Each day's head, the weekday and what it does, on one line.
  seen.dayHeadsOneLine = await hours.locator('tr[data-day] th').evaluateAll((heads) => heads.every((th) => {
    const day = document.createRange();
    day.selectNodeContents(th.firstChild);
    return th.querySelector('[data-effect]').getBoundingClientRect().top < day.getBoundingClientRect().bottom;
  }));
  await hours.locator('button[type="submit"]').click();
  await hours.locator('.ok').waitFor({ timeout: 20000 });
  seen.hoursUnsetAfter = await hoursCard.locator('[data-hours="unset"]').isVisible();
  assert.equal(await hours.locator('tr[data-day="1"] input[name="to"]').inputValue(), '21:30', 'read back from the core');
  assert.equal(await hours.locator('tr[data-day="0"] input[name="closed"]').isChecked(), true);
  assert.notEqual(await shop.locator('.open-now').textContent(), '');

  await shop.locator('dt', { hasText: '지금 주소' }).waitFor({ timeout: 20000 });
  seen.setupShown = await shop.locator('#shop-setup').isVisible();
  if (tunnel === 'tunnel') {
    // No tunnel client here: the core's refusal shows as it is.
    await shop.getByRole('button', { name: '바깥 연결 켜기' }).click();
    const refused = shop.locator('[data-card="server"] p.error[role="alert"]');
    await refused.waitFor({ timeout: 20000 });
    seen.tunnelRefused = await refused.textContent();
  }
  await shots(page, 'shop');

  await openScreen(page, 'orders');
  const row = page.locator(`[data-screen="orders"] tr[data-order="${orderAddress}"]`);
  const stateIs = (state) => page.locator(`[data-screen="orders"] tr[data-order="${orderAddress}"][data-state="${state}"]`).waitFor({ timeout: 20000 });
  await stateIs('waiting');
  assert.equal(await row.locator('td.state').textContent(), '결제 기다림');
  // The node had no peers at the last payment pass: said while an order waits.
  const offline = page.locator('[data-screen="orders"] [data-note="node-offline"]');
  await offline.waitFor({ timeout: 20000 });
  seen.nodeOffline = await offline.textContent();
  for (const next of ['paid', 'making', 'ready', 'done']) {
    await row.locator(`button[data-move="${next}"]`).click();
    await stateIs(next);
    if (next === 'paid') {
      await offline.waitFor({ state: 'hidden', timeout: 20000 });
      await shots(page, 'orders-moving');
    }
  }
  assert.equal(await row.locator('td.state').textContent(), '전달함');
  assert.equal(await row.locator('button').count(), 0, 'a finished order offers no move');
  await shots(page, 'orders');

  const sales = await openScreen(page, 'sales');
  await sales.locator('dt', { hasText: '합계' }).waitFor({ timeout: 20000 });
  await sales.locator('button[data-period="month"]').click();
  await sales.locator('button[data-command="ledger_export"]').click();
  // The automatic sales card has a status line of its own.
  const saved = sales.locator('.ok', { hasText: '저장했습니다' });
  await saved.waitFor({ timeout: 20000 });
  const done = await saved.textContent();
  assert.match(done, /^저장했습니다: /);
  seen.exported = done.slice('저장했습니다: '.length);
  await shots(page, 'sales');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
