// The shop server card's roles beside the phones' links: each role's name,
// where its screen is used and what it can and cannot do, the owner's
// marked. Prints {roles: [{id, text, can, cannot, marked}]} as one JSON line.
//   node shop_roles.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = { roles: [] };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const card = (await openScreen(page, 'shop')).locator('[data-card="server"]');
  const roles = card.locator('[data-part="role-catalogue"]');
  await roles.locator('summary').click();
  const rows = roles.locator('li[data-role-entry]');
  await rows.first().waitFor({ timeout: 30000 });
  for (const row of await rows.all()) {
    const line = async (sel) => ((await row.locator(sel).count()) ? row.locator(sel).textContent() : null);
    seen.roles.push({
      id: await row.getAttribute('data-role-entry'),
      text: await row.evaluate((li) => [...li.childNodes].filter((n) => n.nodeName !== 'P').map((n) => n.textContent).join('')),
      can: await line('[data-role-can]'),
      cannot: await line('[data-role-cannot]'),
      marked: await row.evaluate((li) => li.classList.contains('notice')),
    });
  }
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
