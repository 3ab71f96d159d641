// The talk screen just after a start, the public relays stalling: the rooms
// and a room's posts the shop's own relay holds show without waiting on
// them. Prints {roomListed, postShown} as one JSON line.
//   node talk_restart.mjs <page url>
import { main, pastStartUp } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
// Well within the stalled relays' own time limit, which the test sets longer.
const SOON = { timeout: 9000 };

await main(async (page) => {
  await pastStartUp(page, url);
  // Not waiting for the screen's whole load: that is the stalled relays' read.
  await page.locator('#nav button[data-screen="talk"]').click();
  const talk = page.locator('[data-screen="talk"]');
  const rooms = talk.locator('[data-card="talk-rooms"]');
  const room = rooms.locator('ul[data-talk="rooms"] li[data-room]', { hasText: '동네 모임' });
  await room.waitFor(SOON);
  seen.roomListed = true;
  await room.getByRole('button', { name: '동네 모임' }).click();
  await rooms.locator('[data-talk="posts"] article', { hasText: '어제 올린 글입니다' }).waitFor(SOON);
  seen.postShown = true;
});

console.log(JSON.stringify(seen));
