// The device connection screen after the program started again on the set
// up folder: the saved store number is in its field and the status reads
// the saved list and key. Prints one JSON line: {storeId, facts, hintHidden}.
//   node lan_sync_again.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'lan_sync');
  seen.storeId = await screen.locator('input[name="store-id"]').inputValue();
  seen.facts = await screen.locator('[data-lan="status"] dd').allTextContents();
  seen.hintHidden = await screen.locator('[data-lan="renew-hint"]').isHidden();
  await shots(page, 'lan-sync-again');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
