// The locked products' key card of the settings screen: a product with no
// key yet, a key stored after its question (refused once), another key
// under the same product refused, the key found but never shown, a backup
// file made, backup files brought back (one, one over another key, one with
// a wrong paper key), a payment summed up and a locked file read from IPFS,
// each refusal beside its kind. Prints {absent, questions, stored, conflict,
// present, exported, restored, restoredOver, wrongPaper, badTxid, tx,
// outputs, scriptsShown, scripts, badCid, peeked} as one JSON line.
//   node lock_keys.mjs <page url> <folder> <backup file> <taken backup file>
//                      <paper key> <txid> <cid> <key> <other key>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen, shots, answerQuestions } from './browser.mjs';

const [url, folder, backup, taken, paper, txid, cid, key, other] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const settings = await openScreen(page, 'settings');
  const card = settings.locator('[data-card="lock-keys"]');
  const error = card.locator('p.error[role="alert"]');
  const done = card.locator('p.ok[role="status"]');
  const found = card.locator('[data-part="lock-found"]');
  // Presses a button and answers what it showed: {ok} or {error, kind}.
  const press = async (command) => {
    await card.locator(`button[data-command="${command}"]`).click();
    await page.waitForFunction(() => {
      const c = document.querySelector('[data-card="lock-keys"]');
      return !c.querySelector('.busy') && [...c.querySelectorAll('p.error, p.ok')].some((p) => !p.hidden && p.textContent);
    }, null, LONG);
    if (await error.isVisible()) return { error: await error.textContent(), kind: await error.getAttribute('data-kind') };
    return { ok: await done.textContent() };
  };

  await card.locator('input[name="lock-asset"]').fill('CANDLE');
  await card.locator('button[data-command="lock_secret_get"]').click();
  await found.filter({ hasText: '없습니다' }).waitFor(LONG);
  seen.absent = await found.textContent();

  // Asked first: refused, nothing is stored and the field keeps the key.
  await card.locator('summary', { hasText: '열쇠 직접 넣기' }).click();
  await card.locator('input[name="lock-hex"]').fill(key);
  const asked = questions.next();
  await card.locator('button[data-command="lock_secret_put"]').click();
  await asked;
  questions.answer = true;
  seen.stored = await press('lock_secret_put');
  assert.equal(await card.locator('input[name="lock-hex"]').inputValue(), '', 'the key leaves its field');
  await card.locator('input[name="lock-hex"]').fill(other);
  seen.conflict = await press('lock_secret_put');

  await found.evaluate((p) => (p.textContent = ''));
  await card.locator('button[data-command="lock_secret_get"]').click();
  await found.filter({ hasText: '있습니다' }).waitFor(LONG);
  seen.present = await found.textContent();
  assert.equal((await page.content()).includes(key), false, 'the key is never on the page');

  await card.locator('summary', { hasText: '열쇠 백업 파일' }).click();
  await card.locator('input[name="lock-dest"]').fill(folder);
  seen.exported = await press('lock_key_export');

  const restore = async (file, typed) => {
    await card.locator('input[name="lock-file"]').fill(file);
    await card.locator('input[name="lock-paper"]').fill(typed);
    const r = await press('lock_key_import');
    assert.equal(await card.locator('input[name="lock-paper"]').inputValue(), '', 'the paper key leaves its field');
    return r;
  };
  seen.wrongPaper = await restore(backup, 'a'.repeat(52));
  seen.restored = await restore(backup, paper);
  seen.restoredOver = await restore(taken, paper);

  await card.locator('summary', { hasText: '구매 거래' }).click();
  await card.locator('input[name="lock-txid"]').fill('abc');
  seen.badTxid = await press('lock_tx_info');
  await card.locator('input[name="lock-txid"]').fill(txid);
  await card.locator('button[data-command="lock_tx_info"]').click();
  await card.locator('[data-part="lock-tx"] dd').first().waitFor(LONG);
  seen.tx = await card.locator('[data-part="lock-tx"] dd').allTextContents();
  seen.outputs = await card.locator('[data-part="lock-tx"] > ul > li').allTextContents();
  // The scripts only behind 「자세히」.
  seen.scriptsShown = await card.locator('[data-part="tx-scripts"] li').first().isVisible();
  seen.scripts = await card.locator('[data-part="tx-scripts"] li').allTextContents();

  await card.locator('input[name="lock-cid"]').fill('not-a-cid');
  seen.badCid = await press('lock_cid_range');
  await card.locator('input[name="lock-cid"]').fill(cid);
  seen.peeked = await press('lock_cid_range');

  await shots(page, 'settings-lock-keys');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
