// A punch pass given more visits from the member list, while a period pass
// offers no such button; a member put in a group and taken out again.
// Prints {before, after, periodButtons, joined, left}.
//   node member_upkeep.mjs <page url>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 20000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'members');
  const list = screen.locator('[data-card="members"]');
  const punch = list.locator('tr[data-member="SHOP/M#PUNCH"]');
  await punch.waitFor(LONG);
  seen.before = await punch.locator('td').nth(2).textContent();
  await punch.getByRole('button', { name: '+10회' }).click();
  await punch.locator('td', { hasText: '남은 횟수 15' }).waitFor(LONG);
  seen.after = await punch.locator('td').nth(2).textContent();
  const days = list.locator('tr[data-member="SHOP/M#DAYS"]');
  seen.periodButtons = await days.locator('button').allTextContents();

  await days.locator('select[name="member-group"]').selectOption('아침반');
  await days.getByRole('button', { name: '그룹에 넣기' }).click();
  const chip = days.locator('[data-group="아침반"]');
  await chip.waitFor(LONG);
  seen.joined = await days.locator('[data-group]').allTextContents();
  await chip.getByRole('button', { name: '빼기' }).click();
  await chip.waitFor({ state: 'detached', ...LONG });
  seen.left = await days.locator('select[name="member-group"] option').allTextContents();
  assert.equal(await list.locator('p.error').isHidden(), true);
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
