// The shop's relay card against the real core: its state as the core
// reports it, an event the core refuses (its own words shown), then a
// signed event sent on, with the relays that took it and those that did
// not. Prints {state, refused, took, failed} as one JSON line.
//   node shop_relay.mjs <page url> <signed event JSON>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, event] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const shop = await openScreen(page, 'shop');
  const card = shop.locator('[data-card="relay"]');
  await card.locator('[data-relay="state"] dl').waitFor(LONG);
  seen.state = await card.locator('[data-relay="state"] dd').allTextContents();

  const form = card.locator('form[data-form="relay-publish"]');
  await form.locator('textarea[name="event"]').fill('{"kind": 1}');
  await form.locator('button[type="submit"]').click();
  await form.locator('p.error').waitFor(LONG);
  seen.refused = await form.locator('p.error').textContent();

  await form.locator('textarea[name="event"]').fill(event);
  await form.locator('button[type="submit"]').click();
  await form.locator('[data-relay="ok"]').waitFor(LONG);
  assert.equal(await form.locator('p.error').isHidden(), true);
  seen.took = await form.locator('[data-relay="ok"] li').allTextContents();
  seen.failed = await form.locator('[data-relay="failed"] li').count();
  // The card reads the state again: the post is kept.
  await page.waitForFunction(() => /1개/.test(document.querySelector('[data-card="relay"] [data-relay="state"]').textContent), null, LONG);
  await shots(page, 'shop-relay');
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
