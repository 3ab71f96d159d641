// The backup card on a fresh home without a documents folder: where it
// offers to back up, a backup with the path left empty, one to the folder
// offered; then the recovery card names where the backup went, and the
// backups found keep their restore buttons inside their card on a narrow
// window, and the settings screen fits at the smallest window and at full
// HD. Prints {first, startsTyped, emptyError, done, cardFolder,
// foundButtons, buttonsInside, layout}.
//   node backup_places.mjs <page url>
import { main, shots, pastStartUp, openScreen, layoutFaults } from './browser.mjs';

const [url] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  let settings = await openScreen(page, 'settings');
  const card = settings.locator('[data-card="backup"]');
  const place = card.locator('select[name="place"]');
  await page.waitForFunction(() => document.querySelector('[data-card="backup"] select[name="place"]')?.options.length > 0, null, LONG);
  seen.first = await place.evaluate((s) => ({ value: s.options[0].value, text: s.options[0].textContent }));
  seen.startsTyped = (await place.inputValue()) === '';

  await place.selectOption('');
  await card.locator('input[name="dest"]').fill('');
  await card.locator('button[data-command="backup_now"]').click();
  const error = card.locator('p.error');
  await error.waitFor({ state: 'visible', ...LONG });
  seen.emptyError = await error.textContent();

  await place.selectOption(seen.first.value);
  await card.locator('button[data-command="backup_now"]').click();
  await card.locator('.backup-done :is(p, li)').first().waitFor(LONG);
  seen.done = await card.locator('.backup-done').textContent();

  await openScreen(page, 'wallet');
  settings = await openScreen(page, 'settings');
  const recovery = settings.locator('[data-card="recovery-card"]');
  const folder = recovery.locator('dt:has-text("백업 폴더") + dd');
  await folder.waitFor(LONG);
  seen.cardFolder = await folder.textContent();

  await page.setViewportSize({ width: 560, height: 900 });
  const found = settings.locator('[data-card="found-backups"]');
  await found.locator('button[data-command="backup_folders"]').click();
  await found.locator('table, p.muted').first().waitFor(LONG);
  const buttons = found.locator('td button');
  seen.foundButtons = await buttons.count();
  const box = await found.boundingBox();
  seen.buttonsInside = true;
  for (let i = 0; i < seen.foundButtons; i++) {
    const b = await buttons.nth(i).boundingBox();
    if (!b || b.x + b.width > box.x + box.width + 0.5) seen.buttonsInside = false;
  }
  await shots(page, 'backups-found-narrow');
  seen.layout = await layoutFaults(page);
});

console.log(JSON.stringify(seen));
