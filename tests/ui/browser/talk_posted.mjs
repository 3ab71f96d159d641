// A post from the talk screen's room card, said when the relays answered:
// first taken by some relays and refused by the rest, then refused by all.
// Prints {partly, refused, text} as one JSON line: the lines shown after
// each post, and the text field after the refused one.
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
  await posted.waitFor(LONG);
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
