// The program lock card on the settings screen: a shop lock refused for a
// wallet without passphrase, a lock made, and the unlock of a program that
// has no secret at all. Prints what the core must confirm as one JSON line:
// {storeRefused, lockedLine, unlockedSays, finalLine}.
//   node app_lock.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  const settings = await openScreen(page, 'settings');
  const card = settings.locator('[data-card="app-lock"]');
  const line = card.locator('.app-lock-now');
  await page.waitForFunction((el) => el.textContent === '잠겨 있지 않습니다', await line.elementHandle(), { timeout: 30000 });

  await card.locator('button[data-reason="store"]').click();
  const error = card.locator('p.error');
  await error.waitFor({ timeout: 30000 });
  seen.storeRefused = await error.textContent();

  await card.locator('button[data-reason="manual"]').click();
  const form = card.locator('form[data-form="app-unlock"]');
  await form.waitFor({ timeout: 30000 });
  seen.lockedLine = await line.textContent();
  await shots(page, 'settings-app-locked');

  await form.locator('input[name="app-unlock-passphrase"]').fill('anything');
  await form.locator('button[type="submit"]').click();
  const done = card.locator('p.ok');
  await done.waitFor({ timeout: 30000 });
  seen.unlockedSays = await done.textContent();
  assert.equal(await form.locator('input[name="app-unlock-passphrase"]').inputValue(), '', 'the passphrase left the page');
  await page.waitForFunction((el) => el.textContent === '잠겨 있지 않습니다', await line.elementHandle(), { timeout: 30000 });
  seen.finalLine = await line.textContent();
  assert.equal(await form.isHidden(), true);
});

console.log(JSON.stringify(seen));
