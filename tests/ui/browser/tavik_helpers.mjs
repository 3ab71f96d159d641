// The AI helpers of Tavik's screen: the day read and the greeting refused
// before the consent review (the fixed words shown, and why), an address of
// the wrong form, a set-up chat turn with its actions, a roster photo read
// into a table, a picture drawn and saved, the four promotion drafts, and
// the companion's call handed to this window landing in the question box.
// Prints {day, greeting, greetingWhy, greetingError, address, chatReply, chatActions,
//   roster, unsure, saved, drafts, callAsks}.
//   node tavik_helpers.mjs <page url> <file to save the picture to>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, picturePath] = process.argv.slice(2);
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'tavik');
  await screen.locator('select[name="tavik-provider"]').selectOption('anthropic');

  const today = screen.locator('[data-card="tavik-today"]');
  await today.getByRole('button', { name: '오늘 보기' }).click();
  await today.locator('ul[data-day] li').first().waitFor({ timeout: 20000 });
  seen.day = await today.locator('ul[data-day] li').allTextContents();
  await today.getByRole('button', { name: '인사 받기' }).click();
  await today.locator('p[data-greeting]:not([hidden])').waitFor({ timeout: 20000 });
  seen.greeting = await today.locator('p[data-greeting]').textContent();
  // Why the fixed words, said quietly under them: no failure beside a greeting.
  seen.greetingWhy = await today.locator('p[data-greeting-why]').textContent();
  seen.greetingError = await today.locator('p.error').isVisible();

  const address = screen.locator('[data-card="tavik-address"]');
  await address.locator('input[name="public-address"]').fill('r-not-an-address');
  await address.getByRole('button', { name: '조회' }).click();
  await address.locator('p.error:not([hidden])').waitFor({ timeout: 20000 });
  seen.address = await address.locator('p.error').textContent();

  const chat = screen.locator('[data-card="ai-chat"]');
  await chat.locator('input[name="chat-message"]').fill('메뉴에 라떼 5000원 넣어줘');
  await chat.getByRole('button', { name: '보내기' }).click();
  await chat.locator('p[data-reply]').waitFor({ timeout: 30000 });
  seen.chatReply = await chat.locator('p[data-reply]').textContent();
  seen.chatActions = await chat.locator('[data-action] span').allTextContents();

  const roster = screen.locator('[data-card="ai-roster"]');
  await roster.locator('input[name="roster-photo"]').setInputFiles({ name: 'roster.png', mimeType: 'image/png', buffer: Buffer.from(PNG, 'base64') });
  await roster.getByRole('button', { name: '읽기' }).click();
  await roster.locator('tbody tr').first().waitFor({ timeout: 30000 });
  seen.roster = await roster.locator('tbody tr').evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  seen.unsure = await roster.locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.unsure));

  const picture = screen.locator('[data-card="ai-picture"]');
  await picture.locator('textarea[name="picture-prompt"]').fill('가게 앞 원두 사진');
  await picture.getByRole('button', { name: '그림 만들기' }).click();
  await picture.locator('img[data-picture]:not([hidden])').waitFor({ timeout: 30000 });
  await picture.locator('input[name="picture-path"]').fill(picturePath);
  await picture.getByRole('button', { name: '그림 저장' }).click();
  await picture.locator('p.ok:not([hidden])').waitFor({ timeout: 20000 });
  seen.saved = await picture.locator('p.ok').textContent();

  const promo = screen.locator('[data-card="ai-promo"]');
  await promo.locator('select[name="promo-target"]').selectOption('custom');
  await promo.locator('textarea[name="promo-request"]').fill('봄 인사');
  await promo.getByRole('button', { name: '글 쓰기' }).click();
  await promo.locator('[data-channel="local"] textarea').waitFor({ timeout: 30000 });
  seen.drafts = await promo.locator('[data-channel] textarea').evaluateAll((ts) => ts.map((t) => t.value));

  // The companion called while this window is in front: the core hands the
  // call here, and the window opens Tavik's question box.
  await openScreen(page, 'settings');
  await page.evaluate(() => window.__qsEmit('companion-chat', null));
  await page.locator('#nav button[data-screen="tavik"][aria-current="page"]').waitFor({ timeout: 20000 });
  await page.waitForFunction(() => document.activeElement?.name === 'tavik-question', null, { timeout: 20000 });
  seen.callAsks = await page.evaluate(() => document.activeElement.name);
});

console.log(JSON.stringify(seen));
