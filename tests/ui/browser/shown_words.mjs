// Words a shop owner should not meet, looked for where they were: the
// talk screen's photo, Tavik's roster photo, the IPFS store's files and
// the relay's event file as fields of our own,
// the wallet's and the relay's boxes saying in words what goes in them,
// the node's settings file and autostart entry paths under 「자세히」.
// Prints {photoButton, photoNone, photoChosen, photoEngineShown, roster,
// ipfsAdd, relayChosen, relayPlaceholder, walletPlaceholder, nodeShown,
// confFolded, autostartFolded}; roster and ipfsAdd as {engineShown, button,
// none, chosen}.
//   node shown_words.mjs <page url> <photo file> <event file>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, photoFile, eventFile] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);

  const talk = await openScreen(page, 'talk');
  const photo = talk.locator('input[name="talk-photo"]');
  seen.photoEngineShown = await photo.isVisible();
  seen.photoButton = await talk.locator('button[data-file-pick="talk-photo"]').textContent();
  const photoLine = talk.locator('[data-file-chosen="talk-photo"]');
  seen.photoNone = await photoLine.textContent();
  await photo.setInputFiles(photoFile);
  seen.photoChosen = await photoLine.textContent();

  // The other two file fields: Tavik's roster photo and the files to add
  // to the IPFS store.
  const fields = async (screenName, card, name, file) => {
    const screen = await openScreen(page, screenName);
    const box = screen.locator(`[data-card="${card}"]`);
    const input = box.locator(`input[name="${name}"]`);
    const line = box.locator(`[data-file-chosen="${name}"]`);
    const got = {
      engineShown: await input.isVisible(),
      button: await box.locator(`button[data-file-pick="${name}"]`).textContent(),
      none: await line.textContent(),
    };
    await input.setInputFiles(file);
    got.chosen = await line.textContent();
    return got;
  };
  seen.roster = await fields('tavik', 'ai-roster', 'roster-photo', photoFile);
  seen.ipfsAdd = await fields('assets', 'ipfs-add', 'files', photoFile);

  const shop = await openScreen(page, 'shop');
  const relay = shop.locator('[data-card="relay"]');
  await relay.locator('input[name="event-file"]').setInputFiles(eventFile);
  seen.relayChosen = await relay.locator('[data-file-chosen="event-file"]').textContent();
  seen.relayPlaceholder = await relay.locator('textarea[name="event"]').getAttribute('placeholder');

  const wallet = await openScreen(page, 'wallet');
  seen.walletPlaceholder = await wallet.locator('input[name="qr-path"]').getAttribute('placeholder');

  const node = await openScreen(page, 'node');
  const conf = node.locator('[data-card="conf"]');
  await conf.locator('details[data-more="conf-path"] p').filter({ hasText: /\S/ }).waitFor({ state: 'attached', ...LONG });
  seen.nodeShown = await page.locator('section[data-screen="node"]').innerText();
  seen.confFolded = await conf.locator('details[data-more="conf-path"]').textContent();
  const autostart = node.locator('details[data-more="autostart-path"]');
  if (await autostart.count()) seen.autostartFolded = await autostart.textContent();
});

console.log(JSON.stringify(seen));
