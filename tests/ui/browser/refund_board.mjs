// The board after refunds of one order: a part leaves the order open with
// what went back under its state, the rest closes it; its time stays the
// order's own throughout. Prints {timeBefore, note, timeAfterPart,
// state, timeAfterWhole, noteAfterWhole, ordered} as one JSON line, with
// `ordered` the order's own time as the window writes times.
//   node refund_board.mjs <page url> <order> <refund address> <ordered at>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, order, refundTo, orderedAt] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  const row = orders.locator(`tr[data-order="${order}"]`);
  await orders.locator(`tr[data-order="${order}"][data-state="paid"]`).waitFor(LONG);
  const time = () => row.locator('td').nth(4).textContent();
  seen.timeBefore = await time();
  seen.ordered = await page.evaluate((t) => new Intl.DateTimeFormat('ko-KR', {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).format(new Date(t * 1000)), Number(orderedAt));
  const panel = orders.locator('[data-card="refund"]');
  const form = panel.locator('form[data-form="refund"]');
  const refund = async (amount) => {
    await row.locator('button[data-refund]').click();
    await page.waitForFunction(() => document.querySelector('form[data-form="refund"] input[name="refund-amount"]').value !== '', null, LONG);
    await form.locator('input[name="refund-to"]').fill(refundTo);
    await form.locator('input[name="refund-amount"]').fill(amount);
    await form.locator('input[name="refund-reason"]').fill('하나 덜 나감');
    await form.getByRole('button', { name: '환불 보내기' }).click();
    await form.locator('p.ok[role="status"]').waitFor(LONG);
    await panel.getByRole('button', { name: '닫기' }).click();
  };

  await refund('4');
  const note = row.locator(`[data-refunded="${order}"]`);
  await note.waitFor(LONG);
  seen.note = await note.textContent();
  seen.timeAfterPart = await time();
  seen.state = await row.getAttribute('data-state');

  await refund('6');
  await orders.locator(`tr[data-order="${order}"][data-state="refunded"]`).waitFor(LONG);
  seen.timeAfterWhole = await time();
  seen.noteAfterWhole = await note.count();
});

console.log(JSON.stringify(seen));
