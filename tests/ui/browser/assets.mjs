// The assets screen: a name the core refuses (its own words), a new asset
// issued from a locked wallet with a wrong then the right passphrase, and
// more of it printed. Prints what the core must confirm as one JSON line:
// {badName, issueWrong}.
//   node assets.mjs <page url> <passphrase> <bad name> <asset name>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen, wrongThenRightPassphrase } from './browser.mjs';

const [url, passphrase, badName, assetName] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const assets = await openScreen(page, 'assets');
  const form = assets.locator('form[data-form="issue"]');

  await form.locator('input[name="name"]').fill(badName);
  await form.locator('button[data-command="validate_name"]').click();
  const problem = form.locator('[data-name="error"]').first();
  await problem.waitFor({ timeout: 20000 });
  seen.badName = await problem.textContent();

  await form.locator('input[name="name"]').fill(assetName);
  await form.locator('button[data-command="validate_name"]').click();
  await form.locator('[data-name="ok"]').waitFor({ timeout: 20000 });
  await form.locator('input[name="qty"]').fill('1,000');
  await form.locator('input[name="reissuable"]').check();
  const { wrong, done } = await wrongThenRightPassphrase(form, passphrase);
  seen.issueWrong = wrong;
  assert.match(await done.textContent(), /^만들었습니다\. 거래 번호 [0-9a-f]{64}$/);
  const row = assets.locator(`tr[data-asset="${assetName}"]`);
  await row.waitFor({ timeout: 20000 });
  assert.equal(await row.locator('td.num').textContent(), '1,000');
  await shots(page, 'assets');

  await row.locator('button[data-reissue]').click();
  const more = assets.locator('form[data-form="reissue"]');
  await more.locator('input[name="qty"]').fill('500');
  await more.locator('input[name="passphrase"]').fill(passphrase);
  await more.locator('button[type="submit"]').click();
  await more.locator('p.ok[role="status"]').waitFor({ timeout: 30000 });
  await page.waitForFunction((name) => {
    const td = document.querySelector(`[data-screen="assets"] tr[data-asset="${name}"] td.num`);
    return td && td.textContent === '1,500';
  }, assetName, { timeout: 20000 });
  assert.equal(await more.locator('input[name="passphrase"]').inputValue(), '');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
