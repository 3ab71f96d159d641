// The creation wizard names what a step lacks before it asks the core:
// a work record past its brand, sent with no work's name; a photo dropped
// while that record is not finished; one name for a 「장수」 of 2; then the
// record finished, when the dropped files' line goes. Prints {noName,
// issuesBefore, photoEarly, recordsEarly, countMismatch, dialogsOnMismatch,
// issuesOnMismatch, lineAfter, records} as one JSON line.
//   node create_missing.mjs <page url> <brand> <work tag> <photo>
import { main, pastStartUp } from './browser.mjs';
import { beginRecord } from './create_begin.mjs';

const [url, brand, tag, photo] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page) => {
  let dialogs = 0;
  page.on('dialog', (d) => {
    dialogs += 1;
    d.accept();
  });
  await pastStartUp(page, url);
  const { create, card, state, issue } = await beginRecord(page, { title: '봄 연작', brand, count: '2' });
  await issue.click();
  await state.locator('dd', { hasText: '브랜드 등록됨' }).waitFor(LONG);

  // No work's name: the window says so, the core is not asked.
  const calls = () => page.evaluate(() => window.__qsCalls.filter((c) => c === 'create_issue').length);
  const before = await calls();
  const error = card.locator(':scope > p.error[role="alert"]');
  await state.locator('button[data-command="create_issue"]').click();
  await error.waitFor(LONG);
  seen.noName = await error.textContent();
  seen.issuesBefore = (await calls()) - before;

  // A photo dropped now has no finished record to go to.
  const dropped = create.locator('[data-card="create-dropped"]');
  const droppedError = dropped.locator(':scope > p.error[role="alert"]');
  await page.evaluate((paths) => window.__qsEmit('drop-files', { paths }), [photo]);
  const item = dropped.locator(`[data-path="${photo}"]`);
  await item.getByRole('button', { name: '받는 사람 사진으로 넣기' }).click();
  await droppedError.waitFor(LONG);
  seen.photoEarly = await droppedError.textContent();
  seen.recordsEarly = await dropped.locator('select[name="dropped-record"] option').count();

  // One name where 「장수」 says 2: said before any question, nothing sent.
  await card.locator('input[name="items"]').fill(tag);
  const dialogsBefore = dialogs;
  const issuesBefore = await calls();
  await state.locator('button[data-command="create_issue"]').click();
  await error.filter({ hasText: '「장수」' }).waitFor(LONG);
  seen.countMismatch = await error.textContent();
  seen.dialogsOnMismatch = dialogs - dialogsBefore;
  seen.issuesOnMismatch = (await calls()) - issuesBefore;

  // Finished: the record is offered and the line is gone.
  await card.locator('input[name="items"]').fill(`${tag}, ${tag}b`);
  await state.locator('button[data-command="create_issue"]').click();
  await state.locator('dd', { hasText: '끝남' }).waitFor(LONG);
  await dropped.locator('select[name="dropped-record"] option').first().waitFor({ state: 'attached', ...LONG });
  await page.waitForFunction(() => document.querySelector('[data-card="create-dropped"] > p.error').hidden, null, LONG).catch(() => {});
  seen.lineAfter = (await droppedError.isVisible()) ? await droppedError.textContent() : '';
  seen.records = await dropped.locator('select[name="dropped-record"] option').allTextContents();
});

console.log(JSON.stringify(seen));
