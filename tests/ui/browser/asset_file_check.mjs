// The assets screen's check of a dropped file against an asset: the same
// file, another file, a path the window was never given, and an asset with
// no file. Prints {same, other, notDropped, noFile} as one JSON line.
//   node asset_file_check.mjs <page url> <asset> <asset without a file>
//        <same file> <other file> <path not dropped>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, asset, plain, same, other, notDropped] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'assets');
  const form = screen.locator('form[data-form="asset-check"]');
  const matched = form.locator('[data-check="file"]');
  const error = form.locator('p.error[role="alert"]');
  await form.locator('input[name="check-name"]').fill(asset);
  await page.evaluate((paths) => window.__qsEmit('drop-files', { paths }), [same, other, notDropped]);
  const compare = async (path) => {
    await form.locator(`[data-check="dropped"] [data-path="${path}"] button`).click();
    await page.waitForFunction(() => {
      const f = document.querySelector('form[data-form="asset-check"]');
      return !f.querySelector('.busy') && (f.querySelector('[data-check="file"]').textContent || !f.querySelector('p.error').hidden);
    }, null, LONG);
    return (await matched.textContent()) || `error: ${await error.textContent()}`;
  };
  seen.same = await compare(same);
  seen.other = await compare(other);
  seen.notDropped = await compare(notDropped);
  await form.locator('input[name="check-name"]').fill(plain);
  seen.noFile = await compare(same);
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
