// The display card of the settings screen on a computer without a tray:
// the mini mode refused in the core's words, standby refused for a wallet
// without passphrase, the mini window shown; then the money and the shop's
// health cards. Prints what the core must confirm as one JSON line:
// {modeRefused, standbyRefused, money, shop}.
//   node display_and_health.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  const settings = await openScreen(page, 'settings');
  const card = settings.locator('[data-card="display-mode"]');
  const error = card.locator('p.error');
  await card.locator('.display-mode-now', { hasText: '지금' }).waitFor({ timeout: 30000 });

  await card.locator('button[data-display-mode="mini"]').click();
  await error.waitFor({ timeout: 30000 });
  seen.modeRefused = await error.textContent();

  await card.locator('button[data-standby="open"]').click();
  await page.waitForFunction((el) => el.textContent !== '' && !el.textContent.startsWith('이 컴퓨터에서는'),
    await error.elementHandle(), { timeout: 30000 });
  seen.standbyRefused = await error.textContent();

  await card.locator('button[data-mini="show"]').click();
  await page.waitForFunction((el) => el.hidden, await error.elementHandle(), { timeout: 30000 });
  await shots(page, 'settings-display');

  const node = await openScreen(page, 'node');
  const money = node.locator('[data-card="money-health"]');
  await money.locator('button[data-command="money_status"]').click();
  await money.locator('dd').first().waitFor({ timeout: 30000 });
  seen.money = await money.locator('dd').allTextContents();

  const shop = await openScreen(page, 'shop');
  const health = shop.locator('[data-card="service-health"]');
  await health.locator('button[data-command="service_health"]').click();
  await health.locator('dd').first().waitFor({ timeout: 30000 });
  seen.shop = await health.locator('dd').allTextContents();
  assert.ok(seen.shop.length >= 1);
  await shots(page, 'shop-health');
});

console.log(JSON.stringify(seen));
