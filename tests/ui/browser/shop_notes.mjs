// The shop screen's notes belong to the step that made them: a save's note
// goes once its form is edited or the screen is opened again, a draft's
// once the fields it filled are read back from the core.
// Prints {saved, afterEdit, savedAgain, afterReopen, draft, draftName,
// draftAfter, nameAfter} as one JSON line.
//   node shop_notes.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  let shop = await openScreen(page, 'shop');
  const menu = () => shop.locator('form[data-form="menu"]');
  const menuNote = () => menu().locator('p.ok');
  await menu().locator('input[name="item-name"]').first().fill('아메리카노');
  await menu().locator('input[name="item-price"]').first().fill('4500');
  await menu().getByRole('button', { name: '메뉴 저장' }).click();
  await menuNote().filter({ hasText: '메뉴를 저장했습니다.' }).waitFor(LONG);
  seen.saved = await menuNote().textContent();
  await menu().locator('input[name="item-name"]').first().fill('아메리카노 큰 잔');
  seen.afterEdit = await menuNote().isVisible();

  await menu().getByRole('button', { name: '메뉴 저장' }).click();
  await menuNote().filter({ hasText: '메뉴를 저장했습니다.' }).waitFor(LONG);
  seen.savedAgain = await menuNote().textContent();
  await openScreen(page, 'wallet');
  shop = await openScreen(page, 'shop');
  seen.afterReopen = await menuNote().isVisible();

  // What the assistant tells the screen when it drafted the profile.
  const profile = shop.locator('form[data-form="profile"]');
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('qs:shop-draft', { detail: { profile: { name: '타빅 카페' } } })));
  await profile.locator('p.ok').filter({ hasText: '타빅이 채운 초안입니다' }).waitFor(LONG);
  seen.draft = await profile.locator('p.ok').textContent();
  seen.draftName = await profile.locator('input[name="name"]').inputValue();
  await openScreen(page, 'wallet');
  shop = await openScreen(page, 'shop');
  seen.draftAfter = await shop.locator('form[data-form="profile"] p.ok').isVisible();
  seen.nameAfter = await shop.locator('form[data-form="profile"] input[name="name"]').inputValue();
});

console.log(JSON.stringify(seen));
