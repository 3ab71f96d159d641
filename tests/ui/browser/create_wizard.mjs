// The creation wizard: a brand and one work, each step's burn asked about
// first; the first question declined sends nothing. Then a second record of
// the brand the wallet holds now, which goes straight to its work. Prints
// what the core must confirm as one JSON line: {dialogs, issuesAfterDecline,
// statusAfterDecline, statusAfterBrand, statusAfterWorks, statusOfHeld,
// buttonOfHeld, statusOfHeldAfter}.
//   node create_wizard.mjs <page url> <brand> <work tag>
import assert from 'node:assert/strict';
import { main, pastStartUp } from './browser.mjs';
import { beginRecord } from './create_begin.mjs';

const [url, brand, tag] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = { dialogs: [] };

await main(async (page, pageErrors) => {
  // The first question is declined; the rest are answered yes.
  let asked = () => {};
  page.on('dialog', async (d) => {
    seen.dialogs.push(d.message());
    await (seen.dialogs.length === 1 ? d.dismiss() : d.accept());
    asked();
  });
  const question = () => new Promise((resolve, reject) => {
    const late = setTimeout(() => reject(new Error('no question was asked before the step')), 30000);
    asked = () => { clearTimeout(late); resolve(); };
  });
  await pastStartUp(page, url);
  const { card, begin, state, issue } = await beginRecord(page, { title: '달빛 연작', brand });
  const status = () => state.locator('dt:text-is("상태") + dd').textContent();

  let answered = question();
  await issue.click();
  await answered;
  // Declined: the screen goes on without a call to the node's issue.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  seen.issuesAfterDecline = await page.evaluate(() => window.__qsCalls.filter((c) => c === 'create_issue').length);
  seen.statusAfterDecline = await status();

  answered = question();
  await issue.click();
  await answered;
  await state.locator('dd', { hasText: '브랜드 등록됨' }).waitFor(LONG);
  seen.statusAfterBrand = await status();

  await card.locator('input[name="items"]').fill(tag);
  answered = question();
  await issue.click();
  await answered;
  await state.locator('dd', { hasText: '끝남' }).waitFor(LONG);
  seen.statusAfterWorks = await status();

  // A new record of the brand the wallet now holds: no brand step, no
  // question about a burn; its work is asked about as any.
  await begin.locator('input[name="title"]').fill('달빛 연작 둘');
  await begin.locator('button[type="submit"]').click();
  await state.locator('dt:text-is("제목") + dd', { hasText: '달빛 연작 둘' }).waitFor(LONG);
  seen.statusOfHeld = await status();
  seen.buttonOfHeld = await issue.textContent();
  await card.locator('input[name="items"]').fill(`${tag}b`);
  answered = question();
  await issue.click();
  await answered;
  await state.locator('dd', { hasText: '끝남' }).waitFor(LONG);
  seen.statusOfHeldAfter = await status();
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
