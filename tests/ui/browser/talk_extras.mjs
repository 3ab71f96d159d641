// The talk screen's extras: the wallet's assets offered for a room, a post
// translated (refused by the service once), a photo refused by the core's
// check, one not chosen and one posted, an asset's notice channel joined, and a short
// message over IPFS while its publish-subscribe is off, then on. Prints
// {held, translateOffered, translateRefused, translated, noPhoto, notPhoto, photoSaid,
// joined, pubsubOff, sendDisabled, pubsubOn, empty, sent} as one JSON line.
//   node talk_extras.mjs <page url> <IPFS API root> <handoff file>
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { main, pastStartUp, openScreen, shots } from './browser.mjs';

const [url, ipfsApi, handoff] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  let talk = await openScreen(page, 'talk');
  const rooms = talk.locator('[data-card="talk-rooms"]');
  await rooms.locator('#talk-my-assets option').first().waitFor({ state: 'attached', ...LONG });
  seen.held = await rooms.locator('#talk-my-assets option').evaluateAll((os) => os.map((o) => o.value));

  // Without the service's address no post offers 「우리말로」; once the
  // test has set it (told by a file at <handoff>), the screen opened again
  // offers it.
  await rooms.locator('article[data-post]').first().waitFor(LONG);
  seen.translateOffered = await rooms.locator('button[data-command="talk_translate"]').count();
  writeFileSync(handoff, 'shown');
  while (!existsSync(`${handoff}.set`)) await new Promise((r) => setTimeout(r, 100));
  await openScreen(page, 'node');
  talk = await openScreen(page, 'talk');

  // Shown under its post; the service's own words when it refuses.
  const roomsError = rooms.locator('p.error[role="alert"]');
  const translate = rooms.locator('button[data-command="talk_translate"]').first();
  await translate.waitFor(LONG);
  await translate.click();
  await roomsError.waitFor(LONG);
  seen.translateRefused = await roomsError.textContent();
  await translate.click();
  const translation = rooms.locator('[data-talk="translation"]').first();
  await translation.waitFor(LONG);
  seen.translated = await translation.textContent();

  await rooms.locator('button[data-command="talk_photo_post"]').click();
  await roomsError.filter({ hasText: '사진' }).waitFor(LONG);
  seen.noPhoto = await roomsError.textContent();
  await rooms.locator('input[name="talk-photo"]').setInputFiles({ name: 'note.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('just some words here') });
  await rooms.locator('textarea[name="talk-text"]').fill('가게 사진');
  await rooms.locator('button[data-command="talk_photo_post"]').click();
  await roomsError.filter({ hasText: '사진 파일이 아닙니다' }).waitFor(LONG);
  seen.notPhoto = await roomsError.textContent();
  assert.equal(await rooms.locator('textarea[name="talk-text"]').inputValue(), '가게 사진', 'a refused photo keeps the text');
  const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(60)]);
  await rooms.locator('input[name="talk-photo"]').setInputFiles({ name: 'shop.jpg', mimeType: 'image/jpeg', buffer: jpeg });
  await rooms.locator('button[data-command="talk_photo_post"]').click();
  const say = rooms.locator('[data-talk="photo-say"]');
  await say.waitFor(LONG);
  seen.photoSaid = await say.textContent();
  assert.equal(await rooms.locator('textarea[name="talk-text"]').inputValue(), '', 'a posted photo takes its text along');

  const channels = talk.locator('[data-card="talk-channels"]');
  await channels.locator('input[name="join-channel"]').fill('CANDLE!');
  await channels.locator('button[data-command="subscribe"]').click();
  const joined = channels.locator('p.ok[role="status"]');
  await joined.waitFor(LONG);
  seen.joined = await joined.textContent();

  const pubsub = talk.locator('[data-card="talk-pubsub"]');
  const ready = pubsub.locator('[data-talk="pubsub-ready"]');
  await ready.filter({ hasText: 'IPFS' }).waitFor(LONG);
  seen.pubsubOff = await ready.textContent();
  seen.sendDisabled = await pubsub.locator('button[data-command="pubsub_send"]').isDisabled();

  // The daemon's publish-subscribe switched on; the screen asks again.
  const on = await fetch(`${ipfsApi}/api/v0/config?arg=Pubsub.Enabled&arg=true&bool=true`, { method: 'POST' });
  assert.equal(on.status, 200);
  await openScreen(page, 'node');
  talk = await openScreen(page, 'talk');
  await ready.filter({ hasText: '바로 보낼 수 있습니다' }).waitFor(LONG);
  seen.pubsubOn = await ready.textContent();
  await pubsub.locator('input[name="pubsub-topic"]').fill('candle-shop');
  await pubsub.locator('input[name="pubsub-from"]').fill('촛불가게');
  await pubsub.locator('textarea[name="pubsub-text"]').fill('  \n ');
  await pubsub.locator('button[data-command="pubsub_send"]').click();
  const pubError = pubsub.locator('p.error[role="alert"]');
  await pubError.waitFor(LONG);
  seen.empty = await pubError.textContent();
  await pubsub.locator('textarea[name="pubsub-text"]').fill(' 오늘 문 엽니다 ');
  await pubsub.locator('button[data-command="pubsub_send"]').click();
  const sent = pubsub.locator('p.ok[role="status"]');
  await sent.waitFor(LONG);
  seen.sent = await sent.textContent();

  await shots(page, 'talk-extras');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
