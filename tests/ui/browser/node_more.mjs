// This computer, its data folder and the money moved on: the node screen's
// machine card (free space checked, the version too old so the page offers
// where to get a newer one), the one-step preparation; the settings
// screen's data folder refused twice in the core's words, then chosen and
// the node started again, and the window hidden without a tray; the sales
// screen's automatic delivery turned on with the passphrase and off, its
// move of money refused for the wallet's own address, saved for
// another one, run with a wrong then the right passphrase, and the CSV
// looked at; the vending card asking the core what can be sold and what
// was paid, the confirmed balance of the address the money moved to,
// and the completion reports with nothing to report. Prints one JSON line:
// {steps, reach, refused, restarted, hide, own, wrong, moved, csv,
// sellable, offerRefused, sales, balance, completions}.
//   node node_more.mjs <page url> <own address> <other address> <passphrase> <node folder> <empty folder> <missing folder>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, own, other, passphrase, nodeDir, emptyDir, missingDir] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);

  // --- the node screen: this computer
  const node = await openScreen(page, 'node');
  const machine = node.locator('[data-card="machine"]');
  await machine.locator('dt', { hasText: '일꾼(코어)' }).waitFor({ timeout: 20000 });
  await machine.locator('p.notice', { hasText: '4.8.0 이상이 필요합니다' }).waitFor({ timeout: 20000 });
  await machine.locator('button[data-command="start_disk_check"]').click();
  await machine.locator('.node-disk-check p').waitFor({ timeout: 20000 });
  await machine.locator('button[data-command="open_external"]').click();
  assert.equal(await machine.locator('p.error').isHidden(), true, 'the address is one the program opens');

  const prepare = node.locator('[data-card="prepare"]');
  await prepare.locator('button[data-command="pc_prepare"]').click();
  await prepare.locator('ul.node-prep li').nth(1).waitFor({ timeout: 30000 });
  seen.steps = await prepare.locator('ul.node-prep li').evaluateAll((lis) => lis.map((li) => ({ done: li.className === 'done', text: li.textContent })));
  seen.reach = await node.locator('.node-reach p').textContent();
  await prepare.scrollIntoViewIfNeeded();
  await shots(page, 'node-machine');

  // --- the settings screen: the data folder and the window
  const settings = await openScreen(page, 'settings');
  const folder = settings.locator('[data-card="datadir"]');
  const factOf = (label) => folder.locator('dt', { hasText: label }).locator('xpath=following-sibling::dd[1]');
  assert.equal(await factOf('노드 폴더').textContent(), nodeDir);
  const form = folder.locator('form[data-form="datadir"]');
  const input = form.locator('input[name="datadir"]');
  const error = folder.locator('p.error');
  // A folder where a node might keep its files is one click away.
  const candidate = form.locator('button[data-candidate]').first();
  await candidate.click();
  assert.equal(await input.inputValue(), await candidate.getAttribute('data-candidate'));
  assert.equal(await candidate.textContent(), await candidate.getAttribute('data-candidate'));
  seen.refused = [];
  for (const wrong of [missingDir, emptyDir]) {
    await input.fill(wrong);
    await form.locator('button[type="submit"]').click();
    await error.waitFor({ timeout: 20000 });
    seen.refused.push(await error.textContent());
    await input.fill('');
  }
  // Choosing the folder again keeps the node where it is, and the restart comes back.
  await input.fill(nodeDir);
  await form.locator('button[type="submit"]').click();
  await folder.locator('p.ok', { hasText: '노드를 다시 켜야' }).waitFor({ timeout: 20000 });
  assert.equal(await error.isHidden(), true);
  await folder.locator('button[data-action="restart-node"]').click();
  await folder.locator('p.ok', { hasText: '다시 켰습니다' }).waitFor({ timeout: 90000 });
  seen.restarted = await folder.locator('p.ok').textContent();

  const win = settings.locator('[data-card="window"]');
  await win.locator('button[data-command="tavik_hide_main"]').click();
  await win.locator('p.error').waitFor({ timeout: 20000 });
  seen.hide = await win.locator('p.error').textContent();
  await folder.scrollIntoViewIfNeeded();
  await shots(page, 'settings-folder');

  // --- the sales screen: moving money on, and the CSV
  const sales = await openScreen(page, 'sales');
  // The automatic delivery: off at first, on with the wallet passphrase
  // (which leaves the page), then off again.
  const auto = sales.locator('[data-card="sales-auto"]');
  const autoState = auto.locator('[data-part="exposure"] p').first();
  await autoState.waitFor({ timeout: 20000 });
  assert.equal(await autoState.textContent(), '자동 배송이 꺼져 있습니다.');
  await auto.locator('input[name="auto-passphrase"]').fill(passphrase);
  await auto.locator('button[data-command="auto_enable"]').click();
  await auto.locator('p.ok', { hasText: '자동 배송을 켰습니다.' }).waitFor({ timeout: 30000 });
  assert.equal(await auto.locator('input[name="auto-passphrase"]').inputValue(), '', 'the passphrase left the page');
  await auto.locator('[data-part="exposure"] p', { hasText: '자동 배송이 켜져 있습니다.' }).waitFor({ timeout: 20000 });
  await auto.locator('button[data-command="auto_disable"]').click();
  await auto.locator('[data-part="exposure"] p', { hasText: '자동 배송이 꺼져 있습니다.' }).waitFor({ timeout: 20000 });

  const card = sales.locator('[data-card="sweep"]');
  const setup = card.locator('form[data-form="sweep"]');
  const cardError = card.locator('p.error');
  assert.equal(await setup.locator('input[name="sweep-keep"]').inputValue(), '1');
  await setup.locator('input[name="sweep-enabled"]').check();
  await setup.locator('input[name="sweep-to"]').fill(own);
  await setup.locator('input[name="sweep-above"]').fill('50');
  await setup.locator('input[name="sweep-keep"]').fill('10');
  await setup.locator('button[type="submit"]').click();
  await cardError.waitFor({ timeout: 20000 });
  seen.own = await cardError.textContent();
  await setup.locator('input[name="sweep-to"]').fill(other);
  await setup.locator('button[type="submit"]').click();
  await card.locator('p.sys-done[role="status"]', { hasText: '저장했습니다' }).waitFor({ timeout: 20000 });

  const now = card.locator('form[data-form="sweep-now"]');
  const pass = now.locator('input[name="sweep-passphrase"]');
  await pass.fill('not the passphrase');
  await now.locator('button[type="submit"]').click();
  await cardError.waitFor({ timeout: 30000 });
  seen.wrong = await cardError.textContent();
  assert.equal(await pass.inputValue(), '', 'the passphrase left the page');
  await pass.fill(passphrase);
  await now.locator('button[type="submit"]').click();
  await card.locator('.sys-sweep-result p.sys-done').waitFor({ timeout: 30000 });
  seen.moved = await card.locator('.sys-sweep-result p.sys-done').textContent();
  assert.equal(await pass.inputValue(), '');
  assert.equal(await cardError.isHidden(), true);

  await sales.locator('button[data-command="ledger_csv"]').click();
  await sales.locator('.sys-csv pre').waitFor({ timeout: 20000 });
  seen.csv = (await sales.locator('.sys-csv pre').textContent()).split('\n')[0];
  await card.scrollIntoViewIfNeeded();
  await shots(page, 'sales-sweep');

  // Vending: nothing sellable in this wallet, so no offer goes up and the
  // payments asked for with no offer are none.
  const vend = sales.locator('[data-card="sales-vending"]');
  await vend.locator('select[name="vend-asset"] option').first().waitFor({ state: 'attached', timeout: 20000 });
  seen.sellable = await vend.locator('select[name="vend-asset"] option').allTextContents();
  await vend.locator('input[name="vend-price"]').fill('3000');
  await vend.locator('input[name="vend-address"]').fill(own);
  await vend.locator('button[data-action="vend-add"]').click();
  seen.offerRefused = await vend.locator('p.error').textContent();
  await vend.locator('button[data-command="pending_sales"]').click();
  await vend.locator('[data-part="vend-sales"] p').waitFor({ timeout: 20000 });
  seen.sales = await vend.locator('[data-part="vend-sales"] p').textContent();

  // The confirmed balance of the address the money was moved to (given
  // twice, asked once).
  await auto.locator('summary', { hasText: '판매 계정 공개 열쇠' }).click();
  await auto.locator('textarea[name="sales-addresses"]').fill(`${other}\n${other}`);
  await auto.locator('button[data-command="sales_account_balance"]').click();
  await auto.locator('[data-part="sales-balance"]:not(:empty), p.error:not([hidden])').first().waitFor({ timeout: 20000 });
  seen.balance = (await auto.locator('[data-part="sales-balance"]').textContent()) || (await auto.locator('p.error').textContent());

  // Completion reports: no delivered order, nothing sent anywhere.
  const remote = sales.locator('[data-card="sales-remote"]');
  await remote.locator('input[name="remote-token"]').fill('delivery-token');
  await remote.locator('button[data-command="retry_remote_completions"]').click();
  await remote.locator('p.ok').waitFor({ timeout: 20000 });
  seen.completions = await remote.locator('p.ok').textContent();
  await vend.scrollIntoViewIfNeeded();
  await shots(page, 'sales-vending');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
