// The mining screen's practice card: the practice node started, funded, an
// asset issued and confirmed through its buttons. Prints {funded, issued,
// facts} as one JSON line: the card's lines and its status facts.
//   node practice.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const url = process.argv[2];
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'mining');
  const card = screen.locator('[data-card="practice"]');
  await card.locator('dt', { hasText: '연습용 노드' }).waitFor({ timeout: 20000 });
  const said = async (text) => {
    const line = card.locator('p.ok', { hasText: text });
    await line.waitFor({ timeout: 60000 });
    return line.textContent();
  };

  await card.getByRole('button', { name: '연습용 노드 켜기' }).click();
  await said('켰습니다.');
  await card.getByRole('button', { name: '연습 코인 받기' }).click();
  seen.funded = await said('잔액');
  await card.locator('input[name="practice-name"]').fill('RAVENSHOP');
  await card.getByRole('button', { name: '연습 자산 만들기' }).click();
  seen.issued = await said('만들었습니다');
  await card.getByRole('button', { name: '확인 블록 만들기' }).click();
  await said('확인됐습니다.');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-card="practice"] dt')]
    .some((dt) => dt.textContent === '블록' && dt.nextElementSibling.textContent === '503'), null, { timeout: 20000 });
  seen.facts = await card.locator('dl.facts').evaluate((dl) => [...dl.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
  assert.equal(await card.locator('p.error').isHidden(), true);
  await card.scrollIntoViewIfNeeded();
  await shots(page, 'practice');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
