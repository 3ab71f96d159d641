// The holder rewards screen while the chain moves under it: the first
// booked snapshot's holders shown (which fills the payout form), when the
// payout can go and whether 「나눠 보내기」 is offered; then, told by the
// test (a file written at <handoff>, the blocks mined once it is there),
// the same screen left open until it says the payout can go now and offers
// the button. Prints {payable, offered, later, laterOffered} as one JSON line.
//   node rewards_wait.mjs <page url> <handoff file>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, handoff] = process.argv.slice(2);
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

  // The chain moves on; the screen stays as it is, never opened again.
  writeFileSync(handoff, 'shown');
  await payable.filter({ hasText: '지금 보낼 수 있습니다' }).waitFor(LONG);
  await page.waitForFunction(() => !document.querySelector('form[data-form="reward-pay"] button[type="submit"]').disabled,
    null, LONG);
  seen.later = await payable.textContent();
  seen.laterOffered = await button.isVisible() && await button.isEnabled();
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
