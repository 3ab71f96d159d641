// The backup key, wallet file and recovery cards of the settings screen
// against a node whose wallet has a passphrase: a backup password refused by
// the page then set, the paper key shown and gone once the screen is left,
// the wallet saved as a locked file after a wrong passphrase, that file
// opened for a restore and the restore refused while the node runs, then
// given up, the same file staged as the wallet and given up, the day's
// backup made with USB copies left open and then found made, and this
// computer renamed. Prints what the core must confirm as one JSON line:
// {shortPass, paperKey, wrongPass, exported, dropItems, nodeRunning,
// staged, autoFirst, secretsLeft}.
//   node backups_more.mjs <page url> <export folder> <wallet passphrase> <backup password>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, folder, walletPass, backupPass] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  let settings = await openScreen(page, 'settings');

  // --- the backup password: the page's own check first, then the core's
  const keyCard = settings.locator('[data-card="backup-key"]');
  const passForm = keyCard.locator('form[data-form="backup-pass"]');
  await passForm.locator('p.muted', { hasText: '백업 암호가 아직 없습니다' }).waitFor({ timeout: 20000 });
  await passForm.locator('input[name="backup-pass"]').fill('short');
  await passForm.locator('input[name="backup-pass-again"]').fill('short');
  await passForm.locator('button[data-command="backup_pass_set"]').click();
  const passError = passForm.locator('p.error[role="alert"]');
  await passError.waitFor();
  seen.shortPass = await passError.textContent();
  await passForm.locator('input[name="backup-pass"]').fill(backupPass);
  await passForm.locator('input[name="backup-pass-again"]').fill(backupPass);
  await passForm.locator('input[name="backup-pass-wallet"]').fill(walletPass);
  await passForm.locator('button[data-command="backup_pass_set"]').click();
  await passForm.locator('p.ok').waitFor({ timeout: 20000 });
  await passForm.locator('p.muted', { hasText: '백업 암호가 정해져 있습니다' }).waitFor({ timeout: 20000 });
  for (const name of ['backup-pass', 'backup-pass-again', 'backup-pass-wallet']) {
    assert.equal(await passForm.locator(`input[name="${name}"]`).inputValue(), '', `${name} is emptied`);
  }

  // --- the paper key, shown until the screen is left
  await keyCard.locator('button[data-command="cloud_key_show"]').click();
  const paper = keyCard.locator('[data-key="paper"]');
  await paper.waitFor({ timeout: 20000 });
  seen.paperKey = (await paper.locator('span').allTextContents()).join('-');
  await shots(page, 'settings-backup-key');

  // --- the wallet saved as a locked file: a wrong passphrase first
  const files = settings.locator('[data-card="wallet-file"]');
  const exportForm = files.locator('form[data-form="wallet-export"]');
  await exportForm.locator('input[name="export-dest"]').fill(folder);
  await exportForm.locator('input[name="export-wallet-pass"]').fill('not the passphrase');
  await exportForm.locator('button[data-command="wallet_export"]').click();
  const exportError = exportForm.locator('p.error[role="alert"]');
  await exportError.waitFor({ timeout: 30000 });
  seen.wrongPass = await exportError.textContent();
  await exportForm.locator('input[name="export-wallet-pass"]').fill(walletPass);
  await exportForm.locator('button[data-command="wallet_export"]').click();
  const exported = exportForm.locator('.backup-done p.ok');
  await exported.waitFor({ timeout: 30000 });
  assert.equal(await exportError.isHidden(), true, 'the earlier failure is gone');
  seen.exported = (await exported.textContent()).replace(/^지갑 파일을 저장했습니다: /, '').replace(/ \([^)]*\)$/, '');
  assert.equal(await exportForm.locator('input[name="export-wallet-pass"]').inputValue(), '');

  // --- that file opened for a restore; the node still runs
  const drop = settings.locator('[data-card="restore-drop"]');
  await drop.locator('input[name="drop-path"]').fill(seen.exported);
  await drop.locator('button[data-command="restore_drop_inspect"]').click();
  await drop.locator('dd', { hasText: '잠근 지갑 파일' }).waitFor({ timeout: 20000 });
  const openForm = drop.locator('form[data-form="drop-open"]');
  await openForm.locator('select[name="drop-way"]').selectOption('pass');
  await openForm.locator('input[name="drop-secret"]').fill(backupPass);
  await openForm.locator('input[name="drop-wallet-pass"]').fill(walletPass);
  await openForm.locator('button[data-command="restore_drop_open"]').click();
  await drop.locator('li[data-key]').first().waitFor({ timeout: 30000 });
  seen.dropItems = await drop.locator('li[data-key]').evaluateAll((els) => els.map((e) => e.dataset.key));
  assert.match(await drop.locator('[data-left]').textContent(), /^확인한 내용은 (10분 00초|9분 \d\d초) 동안/);
  await shots(page, 'settings-restore-drop');
  await drop.locator('button[data-command="restore_drop_apply"]').click();
  const dropError = drop.locator('p.error[role="alert"]');
  await dropError.waitFor({ timeout: 30000 });
  seen.nodeRunning = await dropError.textContent();
  await drop.locator('button[data-command="restore_drop_cancel"]').click();
  await drop.locator('button[data-command="restore_drop_apply"]').waitFor({ state: 'hidden' });
  assert.equal(await openForm.isHidden(), true, 'the open form goes with the cancel');

  // --- the same file staged as the wallet, then given up
  const importForm = files.locator('form[data-form="wallet-import"]');
  await importForm.locator('input[name="import-file"]').fill(seen.exported);
  await importForm.locator('select[name="import-way"]').selectOption('pass');
  await importForm.locator('input[name="import-secret"]').fill(backupPass);
  await importForm.locator('button[data-command="wallet_import_prepare"]').click();
  await files.locator('dt', { hasText: '지문' }).waitFor({ timeout: 30000 });
  assert.equal(await importForm.locator('input[name="import-secret"]').inputValue(), '');
  seen.staged = true;
  await files.locator('button[data-command="wallet_import_cancel"]').click();
  await files.locator('button[data-command="wallet_import_apply"]').waitFor({ state: 'hidden' });

  // --- the day's backup, with USB copies left open, made then found made
  const auto = settings.locator('[data-card="backup-auto"]');
  await auto.locator('input[name="usb-lock"]').uncheck();
  await auto.locator('button[data-command="backup_auto"]').click();
  const autoDone = auto.locator('.backup-done p').first();
  await autoDone.waitFor({ timeout: 60000 });
  seen.autoFirst = await autoDone.textContent();
  await auto.locator('button[data-command="backup_auto"]').click();
  await auto.locator('.backup-done p', { hasText: '오늘의 검증된 백업이 있습니다' }).waitFor({ timeout: 60000 });

  // --- this computer's name
  const identity = settings.locator('[data-card="identity"]');
  await identity.locator('input[name="node-name"]').fill('카운터 컴퓨터');
  await identity.locator('button[data-command="node_rename"]').click();
  await identity.locator('dd', { hasText: '카운터 컴퓨터' }).waitFor({ timeout: 20000 });
  await settings.locator('[data-card="recovery-card"] ol.steps li').first().waitFor({ timeout: 20000 });

  // --- leaving the screen takes the secrets with it
  await openScreen(page, 'wallet');
  await openScreen(page, 'settings');
  seen.secretsLeft = await page.locator('section[data-screen="settings"]').evaluate((el) => ({
    paperKey: el.querySelectorAll('[data-key="paper"]').length,
    filled: [...el.querySelectorAll('input[type="password"]')].filter((i) => i.value !== '').map((i) => i.name),
  }));

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
