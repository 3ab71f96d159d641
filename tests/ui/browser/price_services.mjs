// The shop screen's price services card: one service given an address of
// the owner's and another left as it was. Prints {shown, note} as one JSON
// line: the services listed, and the line the saved service shows.
//   node price_services.mjs <page url> <address>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, address] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const shop = await openScreen(page, 'shop');
  const card = shop.locator('[data-card="price-services"]');
  await card.locator('label[data-service]').first().waitFor(LONG);
  seen.shown = await card.locator('label[data-service]').evaluateAll((els) => els.map((e) => e.dataset.service));
  await card.locator('input[name="price-upbit"]').fill(address);
  await card.getByRole('button', { name: '시세 주소 저장' }).click();
  await card.locator('p.ok[role="status"]').waitFor(LONG);
  seen.note = await card.locator('label[data-service="upbit"] span.muted').textContent();
  assert.equal(await card.locator('input[name="price-upbit"]').inputValue(), address);
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
