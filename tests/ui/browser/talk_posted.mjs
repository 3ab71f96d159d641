// A post from the talk screen's room card: taken by the shop's relay, then
// told what the public relays did; then refused by every relay. Prints
// {partly, refused, text} as one JSON line: the line once the public
// relays answered the first post, the line after the refused one, and the
// text field after it.
//   node talk_posted.mjs <page url> <handoff file>
import { existsSync, writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, handoff] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const talk = await openScreen(page, 'talk');
  const rooms = talk.locator('[data-card="talk-rooms"]');
  const form = rooms.locator('form[data-form="talk-post"]');
  const posted = rooms.locator('[data-talk="posted"]');
  await form.locator('textarea[name="talk-text"]').fill('오늘 새 메뉴가 나왔습니다');
  await form.getByRole('button', { name: '올리기', exact: true }).click();
  await posted.filter({ hasText: /바깥 릴레이 \d+곳(도 모두 받았습니다| 중 |은 모두 받지 않았습니다)/ }).waitFor(LONG);
  seen.partly = await posted.textContent();

  // Every relay refuses from here on.
  writeFileSync(handoff, 'posted');
  while (!existsSync(`${handoff}.set`)) await new Promise((r) => setTimeout(r, 100));
  await form.locator('textarea[name="talk-text"]').fill('두 번째 글');
  await form.getByRole('button', { name: '올리기', exact: true }).click();
  const error = rooms.locator('p.error[role="alert"]');
  await error.waitFor(LONG);
  seen.refused = await error.textContent();
  seen.postedAfter = await posted.isVisible();
  seen.text = await form.locator('textarea[name="talk-text"]').inputValue();
});

console.log(JSON.stringify(seen));
