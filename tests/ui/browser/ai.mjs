// The AI screen: a key refused in the core's words, a key the secret store
// could not take kept in its field with a Korean sentence beside its own
// form, the key saved and shown by its last four characters only, the
// connection checked, the customer order changed, and the shop's AI for
// customers chosen.
// Prints {foreign, noStore, keptKey, customError, state, keyField, checked,
// rejected, order, shopAi}.
//   node ai.mjs <page url> <the double's control url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, control] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'ai');

  const keys = screen.locator('[data-card="ai-keys"]');
  const form = keys.locator('[data-form="ai-key"]');
  const row = keys.locator('tr[data-provider="openai"]');
  await row.waitFor({ timeout: 20000 });
  await form.locator('select[name="ai-provider"]').selectOption('openai');
  await form.locator('input[name="ai-key"]').fill('sk-ant-api03-0123456789abcdefghij');
  await form.getByRole('button', { name: '키 저장' }).click();
  const error = form.locator('p.error');
  await error.waitFor({ state: 'visible', timeout: 20000 });
  seen.foreign = await error.textContent();

  // The secret store is not running for this save.
  await form.locator('input[name="ai-key"]').fill('sk-proj-0123456789abcdefWXYZ');
  await form.getByRole('button', { name: '키 저장' }).click();
  await form.locator('p.error', { hasText: '보안 저장소' }).waitFor({ timeout: 20000 });
  seen.noStore = await error.textContent();
  seen.keptKey = await form.locator('input[name="ai-key"]').inputValue();
  seen.customError = await keys.locator('[data-form="ai-custom"] p.error').isVisible();

  await form.getByRole('button', { name: '키 저장' }).click();
  await row.locator('td[data-state]', { hasText: '저장됨' }).waitFor({ timeout: 20000 });
  seen.state = await row.locator('td[data-state]').textContent();
  seen.keyField = await form.locator('input[name="ai-key"]').inputValue();

  await row.getByRole('button', { name: '연결 확인' }).click();
  await row.locator('td[data-said]', { hasText: '연결됩니다.' }).waitFor({ timeout: 20000 });
  seen.checked = await row.locator('td[data-said]').textContent();
  // The provider now refuses the key.
  await fetch(`${control}/sim/answer`, { method: 'POST', body: JSON.stringify({ path: '/openai/v1/models',
    answers: [{ status: 401, body: { error: { message: 'bad key' } } }] }) });
  await row.getByRole('button', { name: '연결 확인' }).click();
  await row.locator('td[data-said]', { hasText: 'HTTP 401' }).waitFor({ timeout: 20000 });
  seen.rejected = await row.locator('td[data-said]').textContent();

  // The last provider of the customers' order goes one up and is saved.
  const order = screen.locator('[data-card="ai-order"]');
  const customers = order.locator('ol[data-order="customer"] li');
  await customers.first().waitFor({ timeout: 20000 });
  await customers.last().getByRole('button', { name: '위로' }).click();
  await order.getByRole('button', { name: '손님 순서 저장' }).click();
  await order.locator('p.ok', { hasText: '순서를 저장했습니다.' }).waitFor({ timeout: 20000 });
  seen.order = await order.locator('ol[data-order="customer"] li').evaluateAll((els) => els.map((e) => e.dataset.provider));

  const shop = await openScreen(page, 'shop');
  const ai = shop.locator('[data-card="shop-ai"]');
  await ai.locator('select[name="shop-ai"]').selectOption('openai');
  await ai.locator('p.ok', { hasText: 'OpenAI' }).waitFor({ timeout: 20000 });
  seen.shopAi = await ai.locator('p.ok').textContent();
});

console.log(JSON.stringify(seen));
