// A paid order refunded from the orders screen while the shop's internet
// accepts connections and never answers: the staff's refund limits are
// being asked (their exchange rate hangs) when the refund is sent.
// Prints {refundMs, done}: refundMs from the click on 「환불 보내기」 to the
// refund's answer on the form.
//   node refund_stalled.mjs <page url> <order> <refund address> <open marker> <go marker>
import { existsSync, writeFileSync } from 'node:fs';
import { main, refundForm } from './browser.mjs';

const [url, order, refundTo, openMarker, goMarker] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  const { orders, form, field } = await refundForm(page, url, order);
  await orders.locator(`tr[data-order="${order}"] button[data-refund]`).click();
  await page.waitForFunction(() => document.querySelector('form[data-form="refund"] input[name="refund-amount"]').value !== '', null, LONG);
  await field('refund-to').fill(refundTo);
  await field('refund-reason').fill('주문 취소');
  writeFileSync(openMarker, 'open');
  const until = Date.now() + 60000;
  while (!existsSync(goMarker) && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  const from = Date.now();
  await form.getByRole('button', { name: '환불 보내기' }).click();
  const answer = form.locator('p.ok[role="status"]:not([hidden]), p.error[role="alert"]:not([hidden])').first();
  await answer.waitFor({ timeout: 60000 });
  seen.refundMs = Date.now() - from;
  seen.done = await answer.textContent();
});

console.log(JSON.stringify(seen));
