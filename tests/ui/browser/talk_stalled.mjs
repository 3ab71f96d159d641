// The talk screen on an internet that stalls, only the shop's own relay
// answering: a room made is said made and listed at once, and a post is
// in the room when it is said posted, before any read of the relays and
// while the public relays are still being sent it; their answer follows
// on the same line. Each line goes once the owner moved on: the room's
// when a post is written, the post's when the screen is opened again.
// Prints {made, roomListed, madeAfterEdit, posted, postShown, outside,
// postedAfterReopen} as one JSON line.
//   node talk_stalled.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const talk = await openScreen(page, 'talk');
  const rooms = talk.locator('[data-card="talk-rooms"]');
  const room = rooms.locator('form[data-form="talk-room"]');
  await room.locator('input[name="room-name"]').fill('동네 모임');
  await room.getByRole('button', { name: '방 만들기', exact: true }).click();
  const made = rooms.locator('[data-talk="made"]');
  await made.waitFor(LONG);
  // Both read in the one look that first sees the line.
  Object.assign(seen, await rooms.evaluate((card) => ({
    made: card.querySelector('[data-talk="made"]').textContent,
    roomListed: [...card.querySelectorAll('ul[data-talk="rooms"] li[data-room]')].some((li) => li.textContent.includes('동네 모임')),
  })));

  const form = rooms.locator('form[data-form="talk-post"]');
  await form.locator('textarea[name="talk-text"]').fill('오늘 새 메뉴가 나왔습니다');
  seen.madeAfterEdit = await made.isVisible();
  await form.getByRole('button', { name: '올리기', exact: true }).click();
  const posted = rooms.locator('[data-talk="posted"]');
  await posted.waitFor(LONG);
  Object.assign(seen, await rooms.evaluate((card) => ({
    posted: card.querySelector('[data-talk="posted"]').textContent,
    postShown: [...card.querySelectorAll('[data-talk="posts"] article')].some((a) => a.textContent.includes('오늘 새 메뉴가 나왔습니다')),
  })));
  await posted.filter({ hasText: /바깥 릴레이 3곳은 모두 받지 않았습니다/ }).waitFor(LONG);
  seen.outside = await posted.textContent();
  await openScreen(page, 'wallet');
  await openScreen(page, 'talk');
  seen.postedAfterReopen = await posted.isVisible();
});

console.log(JSON.stringify(seen));
