// The 만들기 screen's certificates: a dropped picture made the logo, one
// that is no PNG refused as a stamp, the logo cleared; a blank sample saved
// and opened; records printed together (none picked first); a record's
// recipients saved as a table; the first sheet previewed, a ticket's
// refused. Prints {marksBefore, logoShown, logoSaid, fakeRefused, fakeKind,
// marksAfter, sample, sampleOpened, noPick, printed, listSaved, preview,
// previewFonts, previewBytes, ticketRefused} as one JSON line.
//   node create_papers.mjs <page url> <logo path> <fake picture path> <first id> <second id>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, logo, fake, first, second] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'create');
  const marks = screen.locator('[data-card="create-marks"]');
  const marksError = marks.locator('p.error[role="alert"]');
  const marksOk = marks.locator('p.ok[role="status"]');
  const markTexts = () => marks.locator('[data-mark]').allTextContents();
  await marks.locator('[data-mark="logo"]').waitFor(LONG);
  seen.marksBefore = await markTexts();

  // Pictures dropped on the window, made the logo and the stamp.
  await page.evaluate((paths) => window.__qsEmit('drop-files', { paths }), [logo, fake]);
  const dropped = screen.locator('[data-card="create-dropped"]');
  await dropped.locator(`[data-path="${logo}"] button[data-mark="logo"]`).waitFor(LONG);
  seen.markButtons = await dropped.locator(`[data-path="${logo}"] button[data-mark]`).allTextContents();
  await dropped.locator(`[data-path="${logo}"] button[data-mark="logo"]`).click();
  await marks.locator('[data-mark="logo"] img').waitFor(LONG);
  seen.logoShown = (await marks.locator('[data-mark="logo"] img').getAttribute('src')).slice(0, 22);
  seen.logoSaid = await marksOk.textContent();
  await dropped.locator(`[data-path="${logo}"] button[data-mark="stamp"]`).click();
  await marks.locator('[data-mark="stamp"] img').waitFor(LONG);
  seen.stampSaid = await marksOk.textContent();
  await dropped.locator(`[data-path="${fake}"] button[data-mark="stamp"]`).click();
  await marksError.waitFor(LONG);
  seen.fakeRefused = await marksError.textContent();
  seen.fakeKind = await marksError.getAttribute('data-kind');
  for (const kind of ['logo', 'stamp']) {
    await marks.locator(`[data-mark="${kind}"] button[data-command="certificate_mark_clear"]`).click();
    await marks.locator(`[data-mark="${kind}"] img`).waitFor({ state: 'detached', ...LONG });
  }
  seen.marksAfter = await markTexts();

  // A blank sample in the Downloads folder, opened again from the page.
  await marks.getByRole('button', { name: '빈 명단 샘플 받기' }).click();
  await marks.locator('[data-sample] p').waitFor(LONG);
  seen.sample = await marks.locator('[data-sample] p').textContent();
  await marks.getByRole('button', { name: '샘플 열기' }).click();
  await marksOk.waitFor(LONG);
  seen.sampleOpened = await marksOk.textContent();

  // Records printed together: none picked, then both.
  const finished = screen.locator('[data-card="create-finished"]');
  const finishedError = finished.locator(':scope > p.error[role="alert"]');
  const finishedOk = finished.locator(':scope > p.ok[role="status"]');
  await finished.locator(`input[data-pick="${second}"]`).waitFor(LONG);
  await finished.locator('button[data-command="create_print_many"]').click();
  await finishedError.waitFor(LONG);
  seen.noPick = await finishedError.textContent();
  await finished.locator(`input[data-pick="${first}"]`).check();
  await finished.locator(`input[data-pick="${second}"]`).check();
  await finished.locator('button[data-command="create_print_many"]').click();
  await finishedOk.waitFor(LONG);
  seen.printed = await finishedOk.textContent();
  await finished.locator(`button[data-list="${first}"]`).click();
  await finishedOk.filter({ hasText: '명단' }).waitFor(LONG);
  seen.listSaved = await finishedOk.textContent();

  // The first sheet as the form stands; a ticket has no paper.
  const form = screen.locator('[data-card="create-new"]');
  const part = form.locator('[data-part="certificate-preview"]');
  await form.locator('select[name="kind"]').selectOption('certificate');
  await form.locator('input[name="title"]').fill('도예 교실');
  await form.locator('input[name="brand"]').fill('hanbit');
  await form.locator('input[name="items"]').fill('a9');
  await part.getByRole('button', { name: '증서 미리보기' }).click();
  const frame = part.locator('iframe');
  await frame.waitFor({ state: 'visible', ...LONG });
  const doc = await frame.evaluate((f) => f.srcdoc);
  seen.preview = doc.includes('HANBIT#A9');
  seen.previewFonts = doc.includes('@font-face');
  seen.previewBytes = Buffer.byteLength(doc);
  await form.locator('select[name="kind"]').selectOption('ticket');
  await part.getByRole('button', { name: '증서 미리보기' }).click();
  await part.locator('p.error[role="alert"]').waitFor(LONG);
  seen.ticketRefused = await part.locator('p.error[role="alert"]').textContent();
  assert.equal(await frame.isHidden(), true);
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
