// The set-up chat's proposals each as the owner's button: a menu price
// change that fills the shop's menu form (unsaved), a day off that fills
// the hours card, and a refund that opens the orders screen.
// Prints {lines, buttons, price, others, menuSaid, manual, note, orders} as one JSON line.
//   node tavik_chat_drafts.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  let screen = await openScreen(page, 'tavik');
  await screen.locator('select[name="tavik-provider"]').selectOption('anthropic');
  const chat = screen.locator('[data-card="ai-chat"]');
  await chat.locator('input[name="chat-message"]').fill('라떼 가격 500원 올리고 r1 환불해 줘. 오늘은 쉴게요');
  await chat.getByRole('button', { name: '보내기' }).click();
  const actions = chat.locator('[data-action]');
  await actions.first().waitFor(LONG);
  seen.lines = await actions.locator('span').allTextContents();
  seen.buttons = await actions.locator('button').allTextContents();

  // The price change lands in the menu form's row, the rest as it was.
  await actions.nth(0).getByRole('button').click();
  const shop = page.locator('section[data-screen="shop"]');
  await shop.waitFor({ state: 'visible', ...LONG });
  const prices = shop.locator('input[name="item-price"]');
  await page.waitForFunction(() => document.querySelectorAll('[data-screen="shop"] input[name="item-price"]')[1]?.value === '5500',
    null, LONG);
  seen.price = await prices.nth(1).inputValue();
  seen.others = [await prices.nth(0).inputValue()];
  seen.menuSaid = await shop.locator('p.ok', { hasText: '타빅이 채운' }).allTextContents();

  screen = await openScreen(page, 'tavik');
  await screen.locator('[data-card="ai-chat"] [data-action]').nth(2).getByRole('button').click();
  await page.waitForFunction(() => document.querySelector('[data-screen="shop"] select[name="manual"]')?.value === 'closed',
    null, LONG);
  seen.manual = await shop.locator('select[name="manual"]').inputValue();
  seen.note = await shop.locator('input[name="closed-note"]').inputValue();

  screen = await openScreen(page, 'tavik');
  await screen.locator('[data-card="ai-chat"] [data-action]').nth(1).getByRole('button').click();
  const orders = page.locator('section[data-screen="orders"][data-ready="true"]');
  await orders.waitFor({ state: 'visible', ...LONG });
  seen.orders = await orders.isVisible();
});

console.log(JSON.stringify(seen));
