// The assets screen's check of a name: an asset the chain knows, with its
// facts, then a name it does not know. Prints {found, facts, missing}.
//   node asset_check.mjs <page url> <asset> <unknown name>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, asset, unknown] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'assets');
  const form = screen.locator('form[data-form="asset-check"]');
  const said = form.locator('[data-check="said"]');
  await form.locator('input[name="check-name"]').fill(asset);
  await form.locator('button[type="submit"]').click();
  await said.filter({ hasText: '자산입니다' }).waitFor(LONG);
  seen.found = await said.textContent();
  seen.facts = await form.locator('[data-check="facts"] dd').allTextContents();
  await form.locator('input[name="check-name"]').fill(unknown);
  await form.locator('button[type="submit"]').click();
  await said.filter({ hasText: '없는 이름' }).waitFor(LONG);
  seen.missing = await said.textContent();
  assert.equal(await form.locator('[data-check="facts"] dd').count(), 0, 'no facts for a name the chain does not know');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
