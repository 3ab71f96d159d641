// A phone order paid and mined: the orders screen shows the order waiting,
// the test pays and mines its block, and the row turns paid. Prints
// {waiting, paidBeforeBlock, afterBlockMs}: paidBeforeBlock whether the row
// showed paid before the block came; afterBlockMs from the block's time
// (the marker file's content, milliseconds since the epoch) to the row seen
// paid.
//   node paid_order.mjs <page url> <order address> <waiting marker> <mined marker> [paid wait ms]
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, order, waitingMarker, minedMarker, paidWait] = process.argv.slice(2);
const seen = { paidBeforeBlock: false };

await main(async (page) => {
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  await orders.locator(`tr[data-order="${order}"][data-state="waiting"]`).waitFor({ timeout: 30000 });
  seen.waiting = true;
  writeFileSync(waitingMarker, 'waiting seen');
  const paid = orders.locator(`tr[data-order="${order}"][data-state="paid"]`);
  const until = Date.now() + 120000;
  while (!existsSync(minedMarker) && Date.now() < until) {
    if (!seen.paidBeforeBlock && (await paid.count()) > 0) seen.paidBeforeBlock = true;
    await new Promise((r) => setTimeout(r, 20));
  }
  const mined = Number(readFileSync(minedMarker, 'utf8'));
  await paid.waitFor({ timeout: Number(paidWait) || 90000 });
  seen.afterBlockMs = Date.now() - mined;
});

console.log(JSON.stringify(seen));
