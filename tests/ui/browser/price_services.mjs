// The shop screen's price services card: one service given an address of
// the owner's and another left as it was; the save's note goes once the
// card is edited again or the screen is opened again. Prints {shown,
// oneALine, note, saved, afterEdit, afterReopen} as one JSON line: the
// services listed, whether each stands on a line of its own, the line the
// saved service shows and the save's note at each step.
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
  seen.oneALine = await card.locator('label[data-service]').evaluateAll((els) =>
    els.every((e, i) => i === 0 || e.getBoundingClientRect().top >= els[i - 1].getBoundingClientRect().bottom));
  await card.locator('input[name="price-upbit"]').fill(address);
  await card.getByRole('button', { name: '시세 주소 저장' }).click();
  const done = card.locator('p.ok[role="status"]');
  await done.waitFor(LONG);
  seen.saved = await done.textContent();
  seen.note = await card.locator('label[data-service="upbit"] span.muted').textContent();
  assert.equal(await card.locator('input[name="price-upbit"]').inputValue(), address);
  await card.locator('input[name="price-okx"]').fill('http://127.0.0.1:9');
  seen.afterEdit = await done.isVisible();
  await card.locator('input[name="price-okx"]').fill('');
  await card.getByRole('button', { name: '시세 주소 저장' }).click();
  await done.waitFor(LONG);
  await openScreen(page, 'wallet');
  await openScreen(page, 'shop');
  seen.afterReopen = await done.isVisible();
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
