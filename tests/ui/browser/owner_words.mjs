// Owner screens in Korean words: the node's log and version, and the IPFS
// file store's version, with the programs' own English behind 「자세히」.
// Prints {logSaid, nodeText, versionFolded, ipfsVersion, ipfsText,
// ipfsFolded} as one JSON line (the *Text members the cards' text as the
// owner sees it, the *Folded ones what 「자세히」 holds).
//   node owner_words.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const node = await openScreen(page, 'node');
  const log = node.locator('[data-card="log"]');
  const machine = node.locator('[data-card="machine"]');
  await log.getByRole('button', { name: '새로 보기' }).click();
  await page.waitForFunction(() => /블록/.test(document.querySelector('[data-card="log"] [data-log="said"]').textContent), null, LONG);
  seen.logSaid = await log.locator('[data-log="said"]').textContent();
  await machine.locator('details[data-more="node-version"]').waitFor({ state: 'attached', ...LONG });
  seen.nodeText = `${await log.innerText()}\n${await machine.innerText()}`;
  seen.versionFolded = await machine.locator('details[data-more="node-version"]').textContent();

  const assets = await openScreen(page, 'assets');
  const folded = assets.locator('details[data-more="ipfs-version"]');
  await folded.waitFor({ state: 'attached', ...LONG });
  const card = folded.locator('xpath=ancestor::*[contains(@class, "card")][1]');
  seen.ipfsVersion = await card.locator('dt:text-is("판") + dd').textContent();
  seen.ipfsText = await card.innerText();
  seen.ipfsFolded = await folded.textContent();
});

console.log(JSON.stringify(seen));
