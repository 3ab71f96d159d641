// The creation wizard names what a step lacks before it asks the core:
// a work record past its brand, sent with no work's name; a photo dropped
// while that record is not finished; then the record finished, when the
// dropped files' line goes. Prints {noName, issuesBefore, photoEarly,
// recordsEarly, lineAfter, records} as one JSON line.
//   node create_missing.mjs <page url> <brand> <work tag> <photo>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, brand, tag, photo] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const create = await openScreen(page, 'create');
  const card = create.locator('[data-card="create-new"]');
  const begin = card.locator('form[data-form="create-begin"]');
  await begin.locator('input[name="title"]').fill('봄 연작');
  await begin.locator('input[name="brand"]').fill(brand);
  await begin.locator('input[name="count"]').fill('2');
  await begin.locator('button[type="submit"]').click();
  const state = card.locator('[data-create="state"]');
  const issue = state.locator('button[data-command="create_issue"]');
  await issue.waitFor(LONG);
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

  // Finished: the record is offered and the line is gone.
  await card.locator('input[name="items"]').fill(tag);
  await state.locator('button[data-command="create_issue"]').click();
  await state.locator('dd', { hasText: '끝남' }).waitFor(LONG);
  await dropped.locator('select[name="dropped-record"] option').first().waitFor({ state: 'attached', ...LONG });
  await page.waitForFunction(() => document.querySelector('[data-card="create-dropped"] > p.error').hidden, null, LONG).catch(() => {});
  seen.lineAfter = (await droppedError.isVisible()) ? await droppedError.textContent() : '';
  seen.records = await dropped.locator('select[name="dropped-record"] option').allTextContents();
});

console.log(JSON.stringify(seen));
