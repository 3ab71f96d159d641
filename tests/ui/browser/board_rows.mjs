// The order board across its polls: an order that did not change keeps
// its row (the same element, a button in it keeps the focus), and an order
// moved gets a row drawn anew, above the other as the newest move. Prints
// {order, kept, focusKept, movedState, movedRedrawn, otherKept, orderAfter}
// as one JSON line; `order` and `orderAfter` are the rows' orders from the
// top.
//   node board_rows.mjs <page url> <older order> <newer order>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, older, newer] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  const row = (address) => orders.locator(`tr[data-order="${address}"]`);
  for (const address of [older, newer]) await orders.locator(`tr[data-order="${address}"][data-state="paid"]`).waitFor(LONG);
  const rowOrder = () => orders.locator('tr[data-order]').evaluateAll((rows) => rows.map((r) => r.dataset.order));
  const mark = (address) => row(address).evaluate((tr) => (tr.keptMark = true));
  const marked = (address) => row(address).evaluate((tr) => tr.keptMark === true);
  // Two more of the board's own polls.
  const polls = () => page.evaluate(() => window.__qsAnswered.filter((c) => c === 'order_states').length);
  const twoPolls = async () => {
    const n = await polls();
    await page.waitForFunction((m) => window.__qsAnswered.filter((c) => c === 'order_states').length >= m + 2, n, LONG);
  };

  seen.order = await rowOrder();
  await mark(older);
  await mark(newer);
  await row(newer).locator('button[data-move="making"]').focus();
  await twoPolls();
  seen.kept = [await marked(older), await marked(newer)];
  seen.focusKept = await page.evaluate((a) => {
    const f = document.activeElement;
    return f !== null && f.dataset.move === 'making' && f.closest('tr').dataset.order === a;
  }, newer);

  await row(older).locator('button[data-move="making"]').click();
  await orders.locator(`tr[data-order="${older}"][data-state="making"]`).waitFor(LONG);
  await twoPolls();
  seen.movedState = await row(older).locator('td.state').textContent();
  seen.movedRedrawn = !(await marked(older));
  seen.otherKept = await marked(newer);
  seen.orderAfter = await rowOrder();
});

console.log(JSON.stringify(seen));
