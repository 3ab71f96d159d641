// The 만들기 screen's files dropped on the window: what each path holds (a
// path never dropped refused by its kind), a file's fingerprint put into
// the new creation, a dropped workbook and a recipient table inside a dropped folder read into
// the record (an empty one caught), the folder's pictures kept as the
// recipients' photos, and a folder of more pictures than recipients
// refused. Prints {lines, notDropped, notDroppedKind, fingerprint,
// fingerprintSaid, book, emptyTable, names, photos, tooMany} as one JSON line.
//   node create_dropped.mjs <page url> <file> <folder> <folder of three> <path not dropped> <workbook>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, file, folder, three, notDropped, book] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'create');
  const card = screen.locator('[data-card="create-dropped"]');
  const error = card.locator(':scope > p.error[role="alert"]');
  const done = card.locator(':scope > p.ok[role="status"]');
  const item = (path) => card.locator(`[data-path="${path}"]`);
  const press = async (path, name) => {
    await item(path).getByRole('button', { name }).click();
    await page.waitForFunction(() => {
      const c = document.querySelector('[data-card="create-dropped"]');
      return !c.querySelector('.busy') && (!c.querySelector(':scope > p.ok').hidden || !c.querySelector(':scope > p.error').hidden);
    }, null, LONG);
    return (await done.isVisible()) ? await done.textContent() : `error: ${await error.textContent()}`;
  };

  await page.evaluate((paths) => window.__qsEmit('drop-files', { paths }), [file, folder, three, notDropped, book]);
  await item(notDropped).locator('p.error').waitFor(LONG);
  seen.lines = await Promise.all([file, folder, three].map((p) => item(p).locator('p').first().textContent()));
  seen.notDropped = await item(notDropped).locator('p.error').textContent();
  seen.notDroppedKind = await item(notDropped).locator('p.error').getAttribute('data-kind');

  seen.fingerprintSaid = await press(file, '파일 지문 넣기');
  seen.fingerprint = await screen.locator('[data-card="create-new"] input[name="fingerprint"]').inputValue();
  seen.book = await press(book, '받는 사람 명단으로 넣기');
  seen.emptyTable = await press(folder, 'empty.csv 명단으로 넣기');
  seen.names = await press(folder, 'names/list.csv 명단으로 넣기');
  seen.photos = await press(folder, '받는 사람 사진으로 넣기');
  seen.tooMany = await press(three, '받는 사람 사진으로 넣기');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
