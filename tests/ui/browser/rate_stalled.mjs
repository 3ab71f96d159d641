// 「RVN 값 보기」 while the exchanges accept connections and never answer:
// the line says how long it has asked, and the owner stops it. Prints
// {asking, stopped, state, rate}: the line once it counts two seconds,
// the line and its state once stopped, and the rate line then.
//   node rate_stalled.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const shop = await openScreen(page, 'shop');
  const rateButton = shop.locator('button[data-command="rvn_rate"]');
  const form = rateButton.locator('xpath=ancestor::form[1]');
  const line = form.locator('[data-asked]');
  await rateButton.click();
  await line.filter({ hasText: /다시 묻는 중… [2-9]초/ }).waitFor(LONG);
  seen.asking = await line.textContent();
  await line.getByRole('button', { name: '그만 묻기' }).click();
  seen.stopped = await line.textContent();
  seen.state = await line.getAttribute('data-asked');
  seen.rate = await form.locator('[data-rate]').textContent();
});

console.log(JSON.stringify(seen));
