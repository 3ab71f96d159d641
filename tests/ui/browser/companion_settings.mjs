// The settings screen's companion card and the quit question.
// Stage "away" (no companion window): {showRefused, saveRefused, quit}, the
// quit question answered no. Stage "here": {saved, shown, place,
// figuresShown, figures, mood, moodPicture},
// the record saved with size 200, English and quiet hours 23 to 7.
//   node companion_settings.mjs <page url> <away|here>
import { main, pastStartUp, openScreen, answerQuestions } from './browser.mjs';

const [url, stage] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page) => {
  answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'settings');
  const card = screen.locator('[data-card="companion"]');
  const error = card.locator('p.error:not([hidden])');
  const done = card.locator('p.ok:not([hidden])');
  await card.locator('select[name="companion-shortcut"] option').first().waitFor({ state: 'attached', ...LONG });

  if (stage === 'away') {
    await card.getByRole('button', { name: '타빅 보이기' }).click();
    await error.waitFor(LONG);
    seen.showRefused = await error.textContent();
    const answered = page.waitForResponse((r) => r.url().includes('/__invoke/companion_save'));
    await card.getByRole('button', { name: '타빅 설정 저장' }).click();
    await answered;
    await error.waitFor(LONG);
    seen.saveRefused = await error.textContent();
    const asked = page.waitForEvent('dialog');
    await screen.getByRole('button', { name: '퀼스톤 끝내기' }).click();
    await asked;
    seen.quit = seen.questions[0];
    return;
  }

  await card.locator('select[name="companion-size"]').selectOption('200');
  await card.locator('select[name="companion-locale"]').selectOption('en');
  await card.locator('select[name="companion-quiet-start"]').selectOption('23');
  await card.locator('select[name="companion-quiet-end"]').selectOption('7');
  await card.locator('input[name="companion-daily-limit"]').fill('3');
  await card.locator('input[name="companion-sound"]').check();
  await card.getByRole('button', { name: '타빅 설정 저장' }).click();
  await done.waitFor(LONG);
  seen.saved = await done.textContent();
  await card.getByRole('button', { name: '타빅 보이기' }).click();
  await done.filter({ hasText: '불렀' }).waitFor(LONG);
  seen.shown = await done.textContent();
  await card.getByRole('button', { name: '타빅 자리 보기' }).click();
  await card.locator('p[data-companion-place]:not([hidden])').waitFor(LONG);
  seen.place = await card.locator('p[data-companion-place]').textContent();
  // The window's figures only behind 「자세히」.
  seen.figuresShown = await card.locator('[data-companion-figures]').isVisible();
  await card.locator('[data-companion-more] summary').click();
  seen.figures = await card.locator('[data-companion-figures]').textContent();
  await card.locator('select[name="companion-mood"]').selectOption('joy');
  await card.getByRole('button', { name: '표정 바꿔 보기' }).click();
  await done.filter({ hasText: '표정' }).waitFor(LONG);
  seen.mood = await done.textContent();
  // The mood's picture beside the button, drawn as the companion's page
  // draws its figure.
  const button = card.getByRole('button', { name: '표정 바꿔 보기' });
  seen.moodPicture = await button.evaluate((b) => {
    const p = b.parentElement.querySelector('[data-tavik-figure]');
    if (!p) return null;
    const style = getComputedStyle(p);
    return { shown: !p.hidden && p.getBoundingClientRect().width > 0, mood: [...p.classList].includes('joy'),
      label: p.getAttribute('aria-label'), background: style.backgroundColor, round: style.borderRadius };
  });
});

console.log(JSON.stringify(seen));
