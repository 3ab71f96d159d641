// The creation wizard's first form, shared by its flows: the screen opened,
// a record begun with a title, a brand and (when given) a 「장수」, and its
// step button on screen. Answers the screen's parts the flows go on with.
import { openScreen } from './browser.mjs';

export async function beginRecord(page, { title, brand, count }) {
  const create = await openScreen(page, 'create');
  const card = create.locator('[data-card="create-new"]');
  const begin = card.locator('form[data-form="create-begin"]');
  await begin.locator('input[name="title"]').fill(title);
  await begin.locator('input[name="brand"]').fill(brand);
  if (count !== undefined) await begin.locator('input[name="count"]').fill(count);
  await begin.locator('button[type="submit"]').click();
  const state = card.locator('[data-create="state"]');
  const issue = state.locator('button[data-command="create_issue"]');
  await issue.waitFor({ timeout: 30000 });
  return { create, card, begin, state, issue };
}
