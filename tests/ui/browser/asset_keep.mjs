// The assets screen's IPFS keeping card: the automatic switch turned off,
// one file marked as not kept, a wrong address refused, and the file put
// back to undecided. Prints {auto, marked, refused, cleared}.
//   node asset_keep.mjs <page url> <cid>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, cid] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'assets');
  const card = screen.locator('[data-card="asset-keep"]');
  const decisions = card.locator('[data-keep="decisions"] li');
  await decisions.first().waitFor(LONG);
  const auto = card.locator('input[name="keep-auto"]');
  assert.equal(await auto.isChecked(), true, 'the wallet files are kept by default');
  await auto.uncheck();
  await page.waitForFunction((el) => !el.checked && !el.closest('[data-card]').querySelector('.busy'), await auto.elementHandle(), LONG);
  seen.auto = await auto.isChecked();

  const form = card.locator('form[data-form="keep-add"]');
  await form.locator('input[name="keep-cid"]').fill('not-a-cid');
  await form.locator('button[type="submit"]').click();
  await card.locator('p.error[role="alert"]:not([hidden])').waitFor(LONG);
  seen.refused = await card.locator('p.error[role="alert"]').textContent();

  await form.locator('input[name="keep-cid"]').fill(cid);
  await form.locator('select[name="keep-decision"]').selectOption('skip');
  await form.locator('button[type="submit"]').click();
  const item = card.locator(`li[data-cid="${cid}"]`);
  await item.waitFor(LONG);
  seen.marked = await item.textContent();
  await item.getByRole('button', { name: '안 정함으로' }).click();
  await item.waitFor({ state: 'detached', ...LONG });
  seen.cleared = await decisions.allTextContents();
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
