// The sample shop filled from the map screen; each step of its walk is
// followed to the screen and card it names. Prints {walk, found}: the
// walk's lines, and for each [screen, card, whether the window has it].
//   node sample_shop.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const map = await openScreen(page, 'map');
  const card = map.locator('[data-card="sample-shop"]');
  await card.getByRole('button', { name: '샘플로 채우기' }).click();
  await card.locator('[data-sample-walk] li').first().waitFor(LONG);
  await card.locator('p.ok[role="status"]').waitFor(LONG);
  seen.walk = await card.locator('[data-sample-walk] li').allTextContents();
  seen.found = [];
  for (const line of seen.walk) {
    const m = /^(.+?) → (.+?):/.exec(line);
    if (!m) {
      seen.found.push([line, '', false]);
      continue;
    }
    const [, screen, title] = m;
    const tab = page.locator('#nav button', { hasText: screen }).filter({ hasText: new RegExp(`^${screen}$`) });
    if ((await tab.count()) !== 1) {
      seen.found.push([screen, title, false]);
      continue;
    }
    const id = await tab.getAttribute('data-screen');
    const shown = await openScreen(page, id);
    const titles = await shown.locator('h3').allTextContents();
    seen.found.push([screen, title, titles.includes(title)]);
  }
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
