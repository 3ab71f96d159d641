// Orders refused for want of a rate, as the owner meets them: the board
// and the shop screen say so; once the owner reads a rate again on the
// shop screen (the test has the exchanges answer first), both lines go.
// Prints {board, shop, rate, shopAfter, boardAfter} as one JSON line.
//   node rate_refused.mjs <page url> <handoff file>
import { existsSync, writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, handoff] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  let orders = await openScreen(page, 'orders');
  const boardNote = orders.locator('[data-note="rate-refused"]');
  await boardNote.waitFor(LONG);
  seen.board = await boardNote.textContent();
  const shop = await openScreen(page, 'shop');
  const shopNote = shop.locator('[data-note="rate-refused"]');
  await shopNote.waitFor(LONG);
  seen.shop = await shopNote.textContent();

  // The exchanges answer from here on.
  writeFileSync(handoff, 'seen');
  while (!existsSync(`${handoff}.set`)) await new Promise((r) => setTimeout(r, 100));
  await shop.locator('button[data-command="rvn_rate"]').click();
  await shop.locator('[data-rate]').filter({ hasText: /^지금 시세/ }).waitFor(LONG);
  seen.rate = await shop.locator('[data-rate]').textContent();
  await shopNote.waitFor({ state: 'hidden', ...LONG });
  seen.shopAfter = await shopNote.isVisible();
  orders = await openScreen(page, 'orders');
  seen.boardAfter = await orders.locator('[data-note="rate-refused"]').isVisible();
});

console.log(JSON.stringify(seen));
