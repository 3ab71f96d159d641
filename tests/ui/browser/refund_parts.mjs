// An order of 10 RVN with a pass, refunded in parts from the orders screen:
// 4, then 3, then the 3 left. After each part the order stays open with its
// refund button and the form starts at what is left; the last part gives
// the whole back, voids the pass and closes the order. Then the members
// screen's ticket list. Prints {parts: [{figures, amount, note, done,
// state}], afterWhole: {figures, shown}, tickets, promote} as one JSON line.
//   node refund_parts.mjs <page url> <order> <refund address>
import { main, openScreen, refundForm, refundSpentTexts } from './browser.mjs';

const [url, order, refundTo] = process.argv.slice(2);
const seen = { parts: [] };
const LONG = { timeout: 30000 };

await main(async (page) => {
  const { orders, panel, form, field } = await refundForm(page, url, order);
  const figures = form.locator('[data-note="refund-figures"]');
  const note = form.locator('[data-note="refund-passes"]');

  for (const part of ['4', '3', '3']) {
    await orders.locator(`tr[data-order="${order}"] button[data-refund]`).click();
    await panel.waitFor(LONG);
    await page.waitForFunction(() => document.querySelector('form[data-form="refund"] input[name="refund-amount"]').value !== '', null, LONG);
    const step = { figures: await figures.textContent(), amount: await field('refund-amount').inputValue() };
    await field('refund-to').fill(refundTo);
    await field('refund-amount').fill(part);
    await field('refund-reason').fill('일부 환불');
    step.note = await note.locator('span').textContent();
    await form.getByRole('button', { name: '환불 보내기' }).click();
    await form.locator('p.ok[role="status"]').waitFor(LONG);
    step.done = await form.locator('p.ok[role="status"]').textContent();
    // The board after the part: open for the rest, or refunded.
    await page.waitForFunction((a) => {
      const row = document.querySelector(`tr[data-order="${a}"]`);
      return row && (row.dataset.state === 'refunded' || row.querySelector('button[data-refund]'));
    }, order, LONG);
    step.state = await orders.locator(`tr[data-order="${order}"]`).getAttribute('data-state');
    seen.parts.push(step);
    if (seen.parts.length === 3) {
      // All of it went back: the form offers no further refund.
      const shown = await refundSpentTexts(form);
      seen.afterWhole = { figures: await figures.textContent(), shown };
    }
    await panel.getByRole('button', { name: '닫기' }).click();
  }
  await orders.locator(`tr[data-order="${order}"][data-state="refunded"]`).waitFor(LONG);

  const members = await openScreen(page, 'members');
  const ticket = members.locator('[data-card="tickets"] tr[data-ticket]').first();
  await ticket.waitFor(LONG);
  seen.tickets = await ticket.textContent();
  seen.promote = await ticket.getByRole('button', { name: '회원으로' }).count();
});

console.log(JSON.stringify(seen));
