// Buttons that once answered nothing, each clicked as an owner would: the
// asset name check with no name, a folder the data folder card found, the
// fan rooms and the RVN price asked again, and the two slow buttons whose
// work must show at once. Prints {nameMissing, picked, copied, fanAsked,
// rateAsked, legacyBusy, shopsBusy}.
//   node answering_buttons.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

// Whether `selector` was put on the page, however briefly, between now and
// `done()` resolving: a spinner goes again once the answer is in.
async function shownDuring(page, selector, done) {
  await page.evaluate((sel) => {
    window.__qsShown = false;
    const watch = new MutationObserver(() => {
      if (document.querySelector(sel)) window.__qsShown = true;
    });
    watch.observe(document.body, { childList: true, subtree: true });
    window.__qsStopWatch = () => watch.disconnect();
  }, selector);
  await done();
  return page.evaluate(() => {
    window.__qsStopWatch();
    return window.__qsShown;
  });
}

await main(async (page) => {
  await pastStartUp(page, url);

  const assets = await openScreen(page, 'assets');
  const issue = assets.locator('[data-card="issue"]');
  await issue.locator('button[data-command="validate_name"]').click();
  seen.nameMissing = await issue.locator('[data-name="missing"]').textContent(LONG);

  const settings = await openScreen(page, 'settings');
  const folder = settings.locator('[data-card="datadir"]');
  const candidate = folder.locator('button[data-candidate]').first();
  await candidate.waitFor(LONG);
  await candidate.click();
  seen.picked = await folder.locator('[data-part="datadir-picked"] p').textContent(LONG);
  seen.pickedPath = await candidate.getAttribute('data-candidate');
  seen.field = await folder.locator('input[name="datadir"]').inputValue();
  await folder.locator('button[data-action="copy-datadir"]').click();
  const copied = folder.locator('[data-part="datadir-picked"] span.muted');
  await page.waitForFunction((el) => el.textContent !== '', await copied.elementHandle(), LONG);
  seen.copied = (await copied.textContent()).trim();

  const members = await openScreen(page, 'members');
  const fan = members.locator('[data-card="fan-rooms"]');
  await fan.locator('button[data-command="fan_rooms"]').click();
  await fan.locator('[data-asked="answered"], [data-asked="failed"]').waitFor(LONG);
  seen.fanAsked = await fan.locator('[data-asked]').textContent();

  const shop = await openScreen(page, 'shop');
  const rateButton = shop.locator('button[data-command="rvn_rate"]');
  await rateButton.click();
  const rateAsked = rateButton.locator('xpath=ancestor::form[1]').locator('[data-asked="answered"], [data-asked="failed"]');
  await rateAsked.waitFor(LONG);
  seen.rateAsked = await rateAsked.textContent();

  const shops = shop.locator('button[data-command="list_shops"]');
  seen.shopsBusy = await shownDuring(page, '[data-card="chain"] .busy', async () => {
    await shops.click();
    await shop.locator('[data-chain="others"] p, [data-chain="others"] table, [data-card="chain"] p.error:not([hidden])').first().waitFor(LONG);
  });

  const wallet = await openScreen(page, 'wallet');
  const legacy = wallet.locator('button[data-command="identity_restore_legacy_key"]');
  if (await legacy.isVisible()) {
    const card = wallet.locator('[data-card="wallet-link"]');
    seen.legacyBusy = await shownDuring(page, '[data-part="identity-busy"] .busy', async () => {
      await legacy.click();
      await card.locator('p.ok:not([hidden]), p.error:not([hidden])').first().waitFor(LONG);
    });
  }
});

console.log(JSON.stringify(seen));
