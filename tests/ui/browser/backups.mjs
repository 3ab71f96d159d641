// The backup cards of the settings screen: a backup refused for a path
// that is no folder (the core's sentence), one made into a folder, the
// shop's name changed afterwards, and the shop given back from the
// backup; the recovery card follows the backup made. Prints what the core
// must confirm as one JSON line: {notFolder, made, recoveryFolder}.
//   node backups.mjs <page url> <backup folder> <a path that is no folder>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, folder, notFolder] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  let settings = await openScreen(page, 'settings');
  const backup = settings.locator('form[data-form="backup"]');
  const card = settings.locator('[data-card="backup"]');
  await card.locator('tr[data-item="wallet.dat"]').waitFor({ timeout: 20000 });

  await backup.locator('select[name="place"]').selectOption('');
  await backup.locator('input[name="dest"]').fill(notFolder);
  await backup.locator('button[data-command="backup_now"]').click();
  // The recovery card names the backup folder once there is one.
  const recoveryFolder = settings.locator('[data-card="recovery-card"] dd').nth(1);
  await recoveryFolder.filter({ hasText: '아직 백업이 없습니다' }).waitFor({ timeout: 20000 });
  const error = card.locator('p.error[role="alert"]');
  await error.waitFor({ timeout: 20000 });
  seen.notFolder = await error.textContent();

  await backup.locator('input[name="dest"]').fill(folder);
  await backup.locator('button[data-command="backup_now"]').click();
  const made = card.locator('.backup-done p.ok');
  await made.waitFor({ timeout: 30000 });
  assert.equal(await error.isHidden(), true, 'the earlier failure is gone');
  seen.made = (await made.textContent()).replace(/^\d+개 파일을 백업했습니다: /, '');
  assert.ok(seen.made.startsWith(folder + '/'), seen.made);
  // The last backup is the one just made, and the restore looks there.
  await card.locator('dd', { hasText: seen.made }).waitFor({ timeout: 20000 });
  // ... and the recovery card names where it went, the screen not opened again.
  await recoveryFolder.filter({ hasText: folder }).waitFor({ timeout: 20000 });
  seen.recoveryFolder = await recoveryFolder.textContent();
  const restore = settings.locator('form[data-form="restore"]');
  assert.equal(await restore.locator('input[name="folder"]').inputValue(), seen.made);
  await shots(page, 'settings-backup');

  // The shop renamed after the backup.
  const shop = await openScreen(page, 'shop');
  const profile = shop.locator('form[data-form="profile"]');
  await profile.locator('input[name="name"]').fill('바뀐 이름');
  await profile.locator('button[type="submit"]').click();
  await profile.locator('.ok').waitFor({ timeout: 20000 });

  settings = await openScreen(page, 'settings');
  await restore.locator('button[data-command="restore_survey"]').click();
  const restoreCard = settings.locator('[data-card="restore"]');
  await restoreCard.locator('label[data-key="shop"] input').check({ timeout: 20000 });
  await restoreCard.locator('button[data-command="restore_apply"]').click();
  await restoreCard.locator('p.ok').first().waitFor({ timeout: 30000 });
  assert.match(await restoreCard.locator('p.ok').first().textContent(), /^가게: 되살렸습니다/);
  await shots(page, 'settings-restore');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
