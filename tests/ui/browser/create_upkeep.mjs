// The 만들기 screen's record upkeep: what the wizard checks before issuing,
// names and a transaction looked up, the fingerprints made here, a sound
// record not started again, a finished record's details refused and then
// saved, and the record forgotten once agreed to. Prints {status, taken,
// badTx, tx, prints, restartRefused, questions, tooMany, saved, reopened,
// forgotten, left} as one JSON line.
//   node create_upkeep.mjs <page url> <txid>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen, answerQuestions } from './browser.mjs';

const [url, txid] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  questions.answer = true;
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'create');
  const card = screen.locator('[data-card="create-upkeep"]');
  const error = card.locator('p.error[role="alert"]');
  await card.locator('[data-upkeep="status"] dd').first().waitFor(LONG);
  seen.status = await card.locator('[data-upkeep="status"] dd').allTextContents();

  await card.locator('input[name="taken-names"]').fill('hanbit, hanbit#a1 HANBIT#ZZ');
  await card.locator('form[data-form="names-taken"] button[type="submit"]').click();
  await card.locator('[data-upkeep="taken"] li').first().waitFor(LONG);
  seen.taken = await card.locator('[data-upkeep="taken"] li').allTextContents();

  const tx = card.locator('[data-upkeep="tx"]');
  await card.locator('input[name="tx-id"]').fill('xyz');
  await card.locator('form[data-form="tx-state"] button[type="submit"]').click();
  await error.waitFor(LONG);
  seen.badTx = await error.textContent();
  await card.locator('input[name="tx-id"]').fill(txid);
  await card.locator('form[data-form="tx-state"] button[type="submit"]').click();
  await tx.filter({ hasText: '확인' }).waitFor(LONG);
  seen.tx = await tx.textContent();

  seen.prints = await card.locator('[data-upkeep="fingerprints"] li').allTextContents();

  await card.locator('button[data-command="create_history_restart"]').click();
  await error.waitFor(LONG);
  seen.restartRefused = await error.textContent();

  const finished = screen.locator('[data-card="create-finished"]');
  const form = finished.locator('form[data-form="history-details"]');
  const said = finished.locator('[data-part="history-editor"] p.error, [data-part="history-editor"] p.ok');
  await finished.locator('button[data-edit]').click();
  await form.waitFor(LONG);
  await form.locator('input[name="display_title"]').fill('도예 수료증');
  await form.locator('textarea[name="recipients"]').fill('김하나\n이두리');
  await form.locator('button[type="submit"]').click();
  await said.filter({ hasText: '받는 사람' }).waitFor(LONG);
  seen.tooMany = await said.filter({ hasText: '받는 사람' }).textContent();
  await form.locator('textarea[name="recipients"]').fill('김하나');
  await form.locator('button[type="submit"]').click();
  await said.filter({ hasText: '저장했어요' }).waitFor(LONG);
  seen.saved = await said.filter({ hasText: '저장했어요' }).textContent();
  // Opened again, the form reads the record as the core keeps it.
  await form.getByRole('button', { name: '닫기' }).click();
  await form.locator('input[name="display_title"]').evaluate((input) => (input.value = ''));
  await finished.locator('button[data-edit]').click();
  await page.waitForFunction(() => document.querySelector('form[data-form="history-details"] input[name="display_title"]').value !== '', null, LONG);
  seen.reopened = [await form.locator('input[name="display_title"]').inputValue(), await form.locator('textarea[name="recipients"]').inputValue()];

  // Refused at the question: the record stays.
  questions.answer = false;
  await finished.locator('button[data-forget]').click();
  await page.waitForFunction((n) => window.__qsCalls.length >= n, 0);
  assert.equal(await finished.locator('button[data-forget]').count(), 1);
  questions.answer = true;
  await finished.locator('button[data-forget]').click();
  await said.filter({ hasText: '지웠어요' }).waitFor(LONG);
  seen.forgotten = await said.filter({ hasText: '지웠어요' }).textContent();
  await finished.locator('p.muted', { hasText: '끝난 만들기가 없습니다' }).waitFor(LONG);
  seen.left = await finished.locator('button[data-forget]').count();
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
