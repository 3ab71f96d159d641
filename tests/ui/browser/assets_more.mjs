// The assets screen beyond plain issues, against the real core.
//   node assets_more.mjs <page url> rights <passphrase> <qualifier> <address>
//     a qualifier issued with a wrong then the right passphrase, the
//     address tagged with it, its tags looked up, and the tag taken off;
//     prints {qualifierWrong, tagsShown, tagsAfter}.
//   node assets_more.mjs <page url> ipfs <file text>
//     a file added and kept, a look inside it, its keeping removed, the
//     storage limit and one setting changed, and two files added as one
//     folder, then the shop's information document made on the shop
//     screen; prints {cid, folder, kind, alive, kept, limitSaid,
//     profileDocument}.
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen, wrongThenRightPassphrase } from './browser.mjs';

const [url, which, ...rest] = process.argv.slice(2);
const seen = {};

async function rights(page, assets, [passphrase, qualifier, address]) {
  const form = assets.locator('form[data-form="qualifier"]');
  await form.locator('input[name="name"]').fill(qualifier);
  await form.locator('input[name="qty"]').fill('2');
  const { wrong, error, done } = await wrongThenRightPassphrase(form, passphrase);
  seen.qualifierWrong = wrong;
  assert.match(await done.textContent(), /^만들었습니다\. 거래 번호 [0-9a-f]{64}$/);
  assert.equal(await error.isHidden(), true);
  await assets.locator(`tr[data-asset="#${qualifier}"]`).waitFor({ timeout: 20000 });

  const tags = assets.locator('[data-card="tags"]');
  await tags.locator('input[name="tag"]').first().fill(qualifier);
  await tags.locator('input[name="address"]').first().fill(address);
  const tagForm = tags.locator('form[data-form="tags"]');
  await tagForm.locator('input[name="passphrase"]').fill(passphrase);
  await tagForm.locator('button[data-command="tag_address"]').click();
  await tagForm.locator('p.ok[role="status"]').waitFor({ timeout: 30000 });
  assert.equal(await tagForm.locator('input[name="passphrase"]').inputValue(), '');

  const look = tags.locator('[data-lookup="tags_for_address"]');
  await look.locator('input[name="address"]').fill(address);
  await look.locator('button[data-command="tags_for_address"]').click();
  await look.locator('li').first().waitFor({ timeout: 20000 });
  seen.tagsShown = await look.locator('li').allTextContents();
  await shots(page, 'assets-rights');

  // The other button of the same form takes the tag off again.
  await tagForm.locator('input[name="passphrase"]').fill(passphrase);
  await tagForm.locator('button[data-command="untag_address"]').click();
  await tagForm.getByText(/^뗐습니다\. 거래 번호/).waitFor({ timeout: 30000 });
  await look.locator('button[data-command="tags_for_address"]').click();
  await look.locator('li.muted').waitFor({ timeout: 20000 });
  seen.tagsAfter = await look.locator('li').allTextContents();
}

async function ipfs(page, assets, [fileText]) {
  const status = assets.locator('[data-card="ipfs"]');
  await status.getByText('켜짐').waitFor({ timeout: 30000 });
  const add = assets.locator('form[data-form="ipfs-add"]');
  await add.locator('input[name="files"]').setInputFiles({ name: 'menu.txt', mimeType: 'text/plain', buffer: Buffer.from(fileText, 'utf8') });
  await add.locator('button[type="submit"]').click();
  const cid = assets.locator('.ipfs-added [data-cid]');
  await cid.waitFor({ timeout: 30000 });
  seen.cid = await cid.textContent();
  assert.equal(await add.locator('input[name="files"]').inputValue(), '');

  // Two files with a folder name go up as one folder with its description.
  await add.locator('input[name="files"]').setInputFiles([
    { name: 'menu.txt', mimeType: 'text/plain', buffer: Buffer.from(fileText, 'utf8') },
    { name: 'hours.txt', mimeType: 'text/plain', buffer: Buffer.from('09-21', 'utf8') },
  ]);
  await add.locator('input[name="meta-name"]').fill('메뉴판');
  await add.locator('button[type="submit"]').click();
  await assets.locator(`.ipfs-added [data-cid]:not([data-cid="${seen.cid}"])`).waitFor({ timeout: 30000 });
  seen.folder = await assets.locator('.ipfs-added [data-cid]').textContent();

  // The kept list shows it; a look inside without a gateway tells the
  // core's own failure.
  const row = assets.locator(`[data-pin="${seen.cid}"]`);
  await row.waitFor({ timeout: 20000 });
  await row.locator('button[data-command="content_kind"]').click();
  await row.locator('.ipfs-said span.error').waitFor({ timeout: 20000 });
  seen.kind = await row.locator('.ipfs-said').textContent();
  await row.locator('button[data-command="check_alive"]').click();
  await row.locator('[data-alive]').waitFor({ timeout: 30000 });
  seen.alive = await row.locator('[data-alive]').getAttribute('data-alive');
  await shots(page, 'assets-ipfs');

  // The limit refused by the page, then saved by the core.
  const settings = assets.locator('[data-card="ipfs-settings"]');
  await settings.locator('input[name="storage-gb"]').fill('3');
  await settings.locator('button[data-command="ipfs_set_storage_max"]').click();
  assert.match(await settings.locator('p.error[role="alert"]').textContent(), /5GB 에서 500GB/);
  await settings.locator('input[name="storage-gb"]').fill('20');
  await settings.locator('button[data-command="ipfs_set_storage_max"]').click();
  const limit = settings.locator('p.ok[role="status"]');
  await limit.waitFor({ timeout: 20000 });
  seen.limitSaid = await limit.textContent();

  await settings.locator('summary').click();
  const high = settings.locator('[data-option="Swarm.ConnMgr.HighWater"]');
  await high.locator('input').fill('40');
  await high.locator('button[data-command="ipfs_config_write"]').click();
  await high.locator('p.ok').waitFor({ timeout: 20000 });

  await row.locator('button[data-command="pin_remove"]').click();
  await row.waitFor({ state: 'detached', timeout: 20000 });
  seen.kept = await assets.locator('[data-pin]').evaluateAll((els) => els.map((e) => e.dataset.pin));

  // The shop's information document for the chain, from the shop screen.
  const keys = (await openScreen(page, 'shop')).locator('[data-card="shop-keys"]');
  await keys.getByRole('button', { name: '가게 정보 문서 만들기' }).click();
  const made = keys.locator('[data-keys="profile-document"] dl');
  await made.waitFor({ timeout: 30000 });
  seen.profileDocument = await made.locator('dd').allTextContents();
}

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const assets = await openScreen(page, 'assets');
  if (which === 'rights') await rights(page, assets, rest);
  else if (which === 'ipfs') await ipfs(page, assets, rest);
  else throw new Error(`no flow ${which}`);
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
