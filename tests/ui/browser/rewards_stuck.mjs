// The holder rewards screen after a payout whose answer was lost: the next
// payout is refused while the lost one is unsettled, the screen offers to
// settle it, and the settle says what the node's record shows.
// Prints what the core must confirm as one JSON line:
// {lost, lostOffers, refused, refusedOffers, settled, settledOffers}.
//   node rewards_stuck.mjs <page url> <asset> <snapshot height>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, asset, height] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'rewards');
  await screen.locator('[data-rewards="now"]').filter({ hasText: '번 블록' }).waitFor(LONG);
  const error = screen.locator('p.error[role="alert"]').last();
  const settle = screen.locator('button[data-stuck="reward"]');
  const offered = () => settle.isVisible();

  const pay = screen.locator('form[data-form="reward-pay"]');
  await pay.locator('input[name="pay-asset"]').fill(asset);
  await pay.locator('input[name="pay-height"]').fill(height);
  await pay.locator('input[name="pay-amount"]').fill('10');
  // The node pays, and its answer is lost.
  await pay.locator('button[type="submit"]').click();
  await error.filter({ hasText: /\S/ }).waitFor(LONG);
  seen.lost = await error.textContent();
  seen.lostOffers = await offered();

  // Again: refused while the first is unsettled, with the way to settle it.
  await pay.locator('button[type="submit"]').click();
  await error.filter({ hasText: '이전 지급 결과가 미확인입니다.' }).waitFor(LONG);
  seen.refused = await error.textContent();
  await settle.waitFor({ state: 'visible', ...LONG });
  seen.refusedOffers = await offered();

  await settle.click();
  await error.filter({ hasNotText: '이전 지급 결과가 미확인입니다.' }).waitFor(LONG);
  seen.settled = await error.textContent();
  await settle.waitFor({ state: 'hidden', ...LONG });
  seen.settledOffers = await offered();

  await shots(page, 'rewards-stuck');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
