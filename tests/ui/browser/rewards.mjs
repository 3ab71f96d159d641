// The holder rewards screen against the real core: a snapshot booked from
// the form (the height it suggests) and dropped again, the holders of one
// already taken, a payout refused once at its question and then sent, its
// record read back, the owner tokens found and an address looked up.
// Prints what the core must confirm as one JSON line:
// {now, booked, cancelled, requests, holders, payFilled, questions, paid, status, statusLabels,
// tokens, whose}.
//   node rewards.mjs <page url> <asset> <own address>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen, answerQuestions } from './browser.mjs';

const [url, asset, own] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'rewards');
  const said = screen.locator('[data-rewards="said"]');
  const now = screen.locator('[data-rewards="now"]');
  await now.filter({ hasText: '번 블록' }).waitFor(LONG);
  seen.now = await now.textContent();
  const requests = screen.locator('[data-rewards="requests"] li[data-request]');
  await requests.first().waitFor(LONG);

  const book = screen.locator('form[data-form="reward-book"]');
  await book.locator('input[name="asset"]').fill(` ${asset.toLowerCase()} `);
  assert.match(await book.locator('input[name="height"]').inputValue(), /^\d+$/, 'the suggested height is filled in');
  await book.locator('button[type="submit"]').click();
  await said.filter({ hasText: '예약했습니다' }).waitFor(LONG);
  seen.booked = await said.textContent();
  await page.waitForFunction(() => document.querySelectorAll('[data-rewards="requests"] li[data-request]').length === 2, null, LONG);

  await requests.nth(1).getByRole('button', { name: '예약 지우기' }).click();
  await said.filter({ hasText: '지웠습니다' }).waitFor(LONG);
  seen.cancelled = await said.textContent();
  await page.waitForFunction(() => document.querySelectorAll('[data-rewards="requests"] li[data-request]').length === 1, null, LONG);
  seen.requests = await requests.allTextContents();

  await requests.first().getByRole('button', { name: '보유자 보기' }).click();
  const holders = screen.locator('[data-rewards="holders"]');
  await holders.locator('dd').first().waitFor(LONG);
  seen.holders = await holders.locator('dd').allTextContents();

  const pay = screen.locator('form[data-form="reward-pay"]');
  seen.payFilled = [await pay.locator('input[name="pay-asset"]').inputValue(), await pay.locator('input[name="pay-height"]').inputValue()];
  await pay.locator('input[name="pay-amount"]').fill('10');
  // Refused at the question: nothing goes out.
  const first = questions.next();
  await pay.locator('button[type="submit"]').click();
  await first;
  questions.answer = true;
  await pay.locator('button[type="submit"]').click();
  await said.filter({ hasText: '나눠 보냈습니다' }).waitFor(LONG);
  seen.paid = await said.textContent();
  await screen.locator('[data-rewards="status"] dd').first().waitFor(LONG);
  seen.status = await screen.locator('[data-rewards="status"] dd').allTextContents();
  seen.statusLabels = await screen.locator('[data-rewards="status"] dt').allTextContents();

  await screen.locator('[data-card="owner-tokens"]').getByRole('button', { name: '찾아보기' }).click();
  await screen.locator('[data-rewards="tokens"] li').first().waitFor(LONG);
  seen.tokens = await screen.locator('[data-rewards="tokens"] li').allTextContents();

  const whose = screen.locator('form[data-form="addr-whose"]');
  await whose.locator('input[name="address"]').fill(own);
  await whose.locator('button[type="submit"]').click();
  await screen.locator('[data-rewards="whose"] dd').first().waitFor(LONG);
  seen.whose = await screen.locator('[data-rewards="whose"] dd').allTextContents();

  await shots(page, 'rewards');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
