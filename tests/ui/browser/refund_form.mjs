// The refund form of a new shop: order A was paid from the customer's own
// wallet, the only money the shop's wallet holds; order B was marked paid
// at the counter, its payer unknown. A's payer lookup answers only after
// B's form is open; then A's refund is asked, cancelled at the question and
// B's form opened again; then A's whole refund, which the wallet cannot pay
// with the fee on top, goes with the fee taken from the amount. The wallet
// screen lists it as a refund. Prints {whileHeld, afterLate, offer, asked,
// afterCancel, done, afterWhole, listed} as one JSON line.
//   node refund_form.mjs <page url> <order A> <order B>
import { main, shots, pastStartUp, openScreen, refundSpentTexts } from './browser.mjs';

const [url, orderA, orderB] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  let answerDialog = false;
  page.on('dialog', (d) => (answerDialog ? d.accept() : d.dismiss()));
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  for (const a of [orderA, orderB]) await orders.locator(`tr[data-order="${a}"][data-state="paid"]`).waitFor(LONG);

  const panel = orders.locator('[data-card="refund"]');
  const form = panel.locator('form[data-form="refund"]');
  const field = (name) => form.locator(`input[name="${name}"]`);
  const source = form.locator('p.muted').first();
  const figures = form.locator('[data-note="refund-figures"]');
  const preview = form.locator('ul.wallet-preview');
  const open = async (address) => {
    await orders.locator(`tr[data-order="${address}"] button[data-refund]`).click();
    await panel.waitFor(LONG);
  };
  const shown = async () => ({
    title: await panel.locator('h3').textContent(),
    to: await field('refund-to').inputValue(),
    amount: await field('refund-amount').inputValue(),
    source: (await source.isVisible()) ? await source.textContent() : '',
    error: (await form.locator('p.error').isVisible()) ? await form.locator('p.error').textContent() : '',
    figures: (await figures.isVisible()) ? await figures.textContent() : '',
    preview: (await preview.isVisible()) ? await preview.textContent() : '',
  });
  // B's figures and lookup are in once its amount is and its lookup's line
  // or failure (no explorer is reached here) is shown.
  const settled = async () => {
    await page.waitForFunction(() => {
      const f = document.querySelector('form[data-form="refund"]');
      return f.querySelector('input[name="refund-amount"]').value !== ''
        && (!f.querySelector('p.muted').hidden || !f.querySelector('p.error').hidden);
    }, null, LONG);
  };

  // A's lookup waits until B's form is open; its late answer must not land
  // in B's form.
  let letGo;
  const held = new Promise((resolve) => (letGo = resolve));
  let first = true;
  await page.route('**/__invoke/refund_payer', async (route) => {
    if (!first) return route.continue();
    first = false;
    await held;
    await route.continue();
  });
  await open(orderA);
  await open(orderB);
  await settled();
  seen.whileHeld = await shown();
  letGo();
  // A's lookup has answered once its spinner is gone: what it would draw is drawn.
  await page.waitForFunction(() => document.querySelector('form[data-form="refund"] p.busy') === null, null, LONG);
  seen.afterLate = await shown();
  await page.unroute('**/__invoke/refund_payer');

  // A's whole refund: the wallet holds the payment only.
  await open(orderA);
  await page.waitForFunction(() => document.querySelector('form[data-form="refund"] input[name="refund-to"]').value !== '', null, LONG);
  await field('refund-reason').fill('주문 취소');
  await form.getByRole('button', { name: '환불 보내기' }).click();
  const offer = form.locator('[data-note="refund-fee-from-amount"]');
  await offer.waitFor(LONG);
  seen.offer = await offer.locator('span').textContent();
  // Asked, then cancelled at the question: the preview stays with A's form.
  const question = page.waitForEvent('dialog', LONG);
  await offer.getByRole('button', { name: '수수료를 빼고 환불' }).click();
  seen.asked = (await question).message();
  await preview.waitFor(LONG);
  await open(orderB);
  await settled();
  seen.afterCancel = await shown();

  // Agreed this time.
  await open(orderA);
  await page.waitForFunction(() => document.querySelector('form[data-form="refund"] input[name="refund-to"]').value !== '', null, LONG);
  await field('refund-reason').fill('주문 취소');
  await form.getByRole('button', { name: '환불 보내기' }).click();
  await offer.waitFor(LONG);
  answerDialog = true;
  await offer.getByRole('button', { name: '수수료를 빼고 환불' }).click();
  await form.locator('p.ok[role="status"]').waitFor(LONG);
  seen.done = await form.locator('p.ok[role="status"]').textContent();
  seen.afterWhole = await refundSpentTexts(form);
  await orders.locator(`tr[data-order="${orderA}"][data-state="refunded"]`).waitFor(LONG);
  await shots(page, 'orders-refund-fee-from-amount');

  const wallet = await openScreen(page, 'wallet');
  const rows = wallet.locator('table.txs tbody tr');
  await rows.first().waitFor(LONG);
  seen.listed = await rows.evaluateAll((list) => list.map((r) => r.children[1].textContent));
});

console.log(JSON.stringify(seen));
