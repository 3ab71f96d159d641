// A phone order paid unconfirmed, then mined, with the shop's exchanges
// stalled: the orders screen shows the order waiting, the test mines its
// block, and the row turns paid. Prints {waiting, afterBlockMs}: afterBlockMs
// from the block's time (the marker file's content, milliseconds since the
// epoch) to the row seen paid.
//   node paid_order.mjs <page url> <order address> <waiting marker> <mined marker>
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, order, waitingMarker, minedMarker] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  const orders = await openScreen(page, 'orders');
  await orders.locator(`tr[data-order="${order}"][data-state="waiting"]`).waitFor({ timeout: 30000 });
  seen.waiting = true;
  writeFileSync(waitingMarker, 'waiting seen');
  const until = Date.now() + 120000;
  while (!existsSync(minedMarker) && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  const mined = Number(readFileSync(minedMarker, 'utf8'));
  await orders.locator(`tr[data-order="${order}"][data-state="paid"]`).waitFor({ timeout: 90000 });
  seen.afterBlockMs = Date.now() - mined;
});

console.log(JSON.stringify(seen));
