// A restore the program was cut off in, told on the restore card after the
// start: what came back and what did not, then the same backup and items
// offered again and given back. Prints {told, checked, done, hidden}.
//   node restore_stopped.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const settings = await openScreen(page, 'settings');
  const card = settings.locator('[data-card="restore"]');
  const stopped = card.locator('[data-restore="stopped"]');
  await stopped.locator('p.error').waitFor({ timeout: 20000 });
  seen.told = await stopped.locator('p').allTextContents();

  await stopped.locator('button[data-act="restore-again"]').click();
  const shop = card.locator('label[data-key="shop"] input');
  await shop.waitFor({ timeout: 20000 });
  seen.checked = await card.locator('input[name="key"]:checked').evaluateAll((boxes) => boxes.map((b) => b.value));
  await card.locator('button[data-command="restore_apply"]').click();
  await card.locator('div:not([data-restore]) > p.ok').first().waitFor({ timeout: 30000 });
  seen.done = await card.locator('div:not([data-restore]) > p.ok').first().textContent();
  await stopped.waitFor({ state: 'hidden', timeout: 20000 });
  seen.hidden = true;

  if (pageErrors.length) throw new Error(pageErrors.join('\n'));
  console.log(JSON.stringify(seen));
});
