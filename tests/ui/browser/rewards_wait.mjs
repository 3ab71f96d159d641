// The holder rewards screen before and after the node would pay on a
// snapshot: the first booked snapshot's holders shown (which fills the
// payout form), then when the payout can go and whether 「나눠 보내기」 is
// offered. Prints {payable, offered} as one JSON line.
//   node rewards_wait.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'rewards');
  const requests = screen.locator('[data-rewards="requests"] li[data-request]');
  await requests.first().waitFor(LONG);
  await requests.first().getByRole('button', { name: '보유자 보기' }).click();
  const payable = screen.locator('[data-rewards="payable"]');
  await payable.filter({ hasText: '블록' }).waitFor(LONG);
  seen.payable = await payable.textContent();
  const button = screen.locator('form[data-form="reward-pay"] button[type="submit"]');
  seen.offered = await button.isVisible() && await button.isEnabled();
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
