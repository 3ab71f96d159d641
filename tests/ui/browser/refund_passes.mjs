// The refund of pass orders from the orders screen: two orders wait, known
// by their quotes, and are paid while the screen is open; each refund form
// opens with the amount paid. The whole of one is refunded (the form says
// its pass goes too), a part of the other with its pass kept and the order
// left open for the rest; then the members screen's ticket list. Prints {amountWhole, wholeNote, amountPart,
// partNote, partAsks, tickets}.
//   node refund_passes.mjs <page url> <whole order> <part order> <refund address> <passphrase> <marker file>
import { writeFileSync } from 'node:fs';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, whole, part, refundTo, passphrase, marker] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  for (const a of [whole, part]) await orders.locator(`tr[data-order="${a}"][data-state="waiting"]`).waitFor({ timeout: 30000 });
  // The test pays both orders now.
  writeFileSync(marker, 'waiting seen');
  for (const a of [whole, part]) await orders.locator(`tr[data-order="${a}"][data-state="paid"]`).waitFor({ timeout: 30000 });

  const panel = orders.locator('[data-card="refund"]');
  const form = panel.locator('form[data-form="refund"]');
  const amount = form.locator('input[name="refund-amount"]');
  const note = form.locator('[data-note="refund-passes"]');
  const sendButton = form.getByRole('button', { name: '환불 보내기' });
  // The books are read again at most every 10 s: the amount may come a
  // few polls after the order turned paid. Each opening asks the sale's
  // figures again and fills the amount once they answer, which it shows by
  // letting the send go: the amount is read only then.
  async function openRefund(address) {
    const until = Date.now() + 40000;
    for (;;) {
      await orders.locator(`tr[data-order="${address}"] button[data-refund]`).click();
      await panel.waitFor({ timeout: 20000 });
      const answered = Date.now() + 20000;
      while (!(await sendButton.isEnabled()) && Date.now() < answered) await new Promise((r) => setTimeout(r, 100));
      const v = await amount.inputValue();
      if (v !== '' || Date.now() > until) return v;
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
  async function send() {
    await form.locator('input[name="refund-to"]').fill(refundTo);
    await form.locator('input[name="refund-reason"]').fill('손님 요청');
    await form.locator('input[name="passphrase"]').fill(passphrase);
    await sendButton.click();
    await form.locator('p.ok[role="status"]').waitFor({ timeout: 30000 });
  }

  seen.amountWhole = await openRefund(whole);
  if (seen.amountWhole === '') await amount.fill('10');
  await note.waitFor({ timeout: 20000 });
  seen.wholeNote = await note.locator('span').textContent();
  await send();
  await orders.locator(`tr[data-order="${whole}"][data-state="refunded"]`).waitFor({ timeout: 30000 });

  seen.amountPart = await openRefund(part);
  await amount.fill('4');
  seen.partNote = await note.locator('span').textContent();
  seen.partAsks = await note.locator('input[name="refund-void-passes"]').isVisible();
  await shots(page, 'orders-refund-part');
  await send();
  // A part leaves the rest to refund: the order stays open.
  await orders.locator(`tr[data-order="${part}"][data-state="paid"] button[data-refund]`).waitFor({ timeout: 30000 });

  const members = await openScreen(page, 'members');
  const tickets = members.locator('[data-card="tickets"] tr[data-ticket]');
  await tickets.nth(1).waitFor({ timeout: 20000 });
  seen.tickets = await tickets.evaluateAll((rows) => rows.map((r) => r.textContent));
});

console.log(JSON.stringify(seen));
