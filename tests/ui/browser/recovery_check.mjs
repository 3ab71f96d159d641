// The settings screen's look at what the recovery words bring back.
// Prints {seed, parts}.
//   node recovery_check.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'settings');
  const card = screen.locator('[data-card="recovery-check"]');
  await card.getByRole('button', { name: '살펴보기' }).click();
  await card.locator('[data-recovery="parts"] li').first().waitFor({ timeout: 40000 });
  seen.seed = await card.locator('[data-recovery="seed"]').textContent();
  seen.parts = await card.locator('[data-recovery="parts"] li').allTextContents();
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
