// Tavik's screen: the consent reviewed with the balance, the balance
// question answered and its run in the record, a send Tavik prepared filled
// into the wallet's send form beside the owner's message, a tool read from the list, and a menu drafted
// by the form task put into the shop screen without saving.
// Prints {saved, reply, audited, sendTo, sendAmount, filledFrom, said, facts,
//   menuName, menuPrice}.
//   node tavik.mjs <page url> <address of the prepared send>
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, sendTo] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  let screen = await openScreen(page, 'tavik');
  await screen.locator('select[name="tavik-provider"]').selectOption('anthropic');

  const consent = screen.locator('[data-card="tavik-consent"]');
  await consent.locator('input[name="consent-reviewed"]').check();
  await consent.locator('input[name="consent-balance"]').check();
  await consent.getByRole('button', { name: '동의 저장' }).click();
  await consent.locator('p.ok').waitFor({ timeout: 20000 });
  seen.saved = await consent.locator('p.ok').textContent();

  const ask = screen.locator('[data-card="tavik-ask"]');
  await ask.locator('textarea[name="tavik-question"]').fill('지갑 잔액 알려줘');
  await ask.getByRole('button', { name: '묻기' }).click();
  await ask.locator('p[data-reply]:not([hidden])').waitFor({ timeout: 30000 });
  seen.reply = await ask.locator('p[data-reply]').textContent();
  const audit = screen.locator('[data-card="tavik-audit"] td[data-tool]');
  await audit.first().waitFor({ timeout: 20000 });
  seen.audited = await audit.first().textContent();
  await shots(page, 'tavik');

  await ask.locator('textarea[name="tavik-question"]').fill(`${sendTo} 에 5 RVN 보내 줘`);
  await ask.getByRole('button', { name: '묻기' }).click();
  await ask.locator('[data-proposal="prepare_send"]').waitFor({ timeout: 30000 });
  await ask.getByRole('button', { name: '확인하러 가기' }).click();
  const send = page.locator('[data-screen="wallet"] form.send');
  await send.waitFor({ timeout: 20000 });
  await page.waitForFunction(() => document.querySelector('[data-screen="wallet"] form.send input[name="amount"]')?.value === '5',
    null, { timeout: 20000 });
  seen.sendTo = await send.locator('input[name="to"]').inputValue();
  seen.sendAmount = await send.locator('input[name="amount"]').inputValue();
  seen.filledFrom = await send.locator('[data-filled-from]:not([hidden])').textContent();
  seen.said = await send.locator('[data-said]').textContent();

  screen = await openScreen(page, 'tavik');
  const tools = screen.locator('[data-card="tavik-tools"]');
  await tools.locator('[data-tool="node_status"] button').click();
  await tools.locator('pre[data-facts]:not([hidden])').waitFor({ timeout: 20000 });
  seen.facts = await tools.locator('pre[data-facts]').textContent();

  const form = screen.locator('[data-card="ai-fill"]');
  await form.locator('select[name="fill-task"]').selectOption('menu');
  await form.locator('textarea[name="fill-input"]').fill('라떼 5,000');
  await form.getByRole('button', { name: '채우기' }).click();
  await form.getByRole('button', { name: '가게 화면에 넣기' }).click();
  const shop = page.locator('[data-screen="shop"]');
  await page.waitForFunction(() => [...document.querySelectorAll('[data-screen="shop"] input[name="item-name"]')]
    .some((i) => i.value === '라떼'), null, { timeout: 20000 });
  seen.menuName = await shop.locator('input[name="item-name"]').last().inputValue();
  seen.menuPrice = await shop.locator('input[name="item-price"]').last().inputValue();
});

console.log(JSON.stringify(seen));
