// The sales screen's automatic delivery figures: the owner tokens that keep
// it off, the confirmations a price waits for, a pasted list refused, today's
// figures, one pass refused at its question and then sent, a second pass
// that sends nothing again, and the delivered list rebuilt from the wallet.
// The deliveries are typed into the form's fields, a row each (a row with
// only its asset refused first, naming the field). Prints {tokens, small,
// large, badList, usageBefore, questions, sent, usageAfter, again, rebuilt,
// layout} as one JSON line.
//   node sales_auto_pass.mjs <page url> <offers JSON>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen, shots, answerQuestions, layoutFaults } from './browser.mjs';

const [url, offers] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const sales = await openScreen(page, 'sales');
  const auto = sales.locator('[data-card="sales-auto"]');
  const tokens = auto.locator('[data-part="owner-tokens"]');
  await tokens.filter({ hasText: '소유권 토큰' }).waitFor(LONG);
  seen.tokens = await tokens.textContent();

  await auto.locator('summary', { hasText: '자동 배송 목록' }).click();
  const policy = auto.locator('[data-part="confirmation-policy"]');
  const priceIs = async (krw) => {
    await auto.locator('input[name="auto-krw"]').fill(krw);
    const was = await policy.textContent();
    await auto.locator('button[data-command="confirmation_policy"]').click();
    await page.waitForFunction(([w]) => {
      const p = document.querySelector('[data-card="sales-auto"] [data-part="confirmation-policy"]');
      return p && p.textContent !== '' && p.textContent !== w;
    }, [was], LONG);
    return policy.textContent();
  };
  seen.small = await priceIs('50,000');
  seen.large = await priceIs('2000000');

  const figures = auto.locator('[data-part="auto-figures"] li');
  const error = auto.locator('p.error[role="alert"]');
  const rows = auto.locator('fieldset[data-offer]');
  await rows.first().locator('input[name="offer-asset"]').fill('X');
  await auto.locator('button[data-command="auto_fulfil"]').click();
  await error.waitFor(LONG);
  seen.badList = await error.textContent();
  assert.equal(seen.questions.length, 0, 'a list that is not one asks nothing');

  const list = JSON.parse(offers);
  for (let i = 0; i < list.length; i++) {
    if (i > 0) await auto.locator('button[data-offer-add]').click();
    for (const [k, v] of Object.entries(list[i])) await rows.nth(i).locator(`input[name="offer-${k}"]`).fill(String(v));
  }
  await auto.locator('button[data-command="auto_usage"]').click();
  await figures.first().waitFor(LONG);
  seen.usageBefore = await figures.allTextContents();

  // Refused at the question: nothing goes out, nothing is listed.
  const first = questions.next();
  await auto.locator('button[data-command="auto_fulfil"]').click();
  await first;
  assert.equal(await figures.count(), 0);
  questions.answer = true;
  await auto.locator('button[data-command="auto_fulfil"]').click();
  await figures.filter({ hasText: '보냄 (' }).first().waitFor({ timeout: 60000 });
  seen.sent = await figures.allTextContents();

  await auto.locator('button[data-command="auto_usage"]').click();
  await figures.filter({ hasText: '오늘 자동으로' }).first().waitFor(LONG);
  seen.usageAfter = await figures.allTextContents();

  await auto.locator('button[data-command="auto_fulfil"]').click();
  await figures.first().waitFor({ timeout: 60000 });
  await page.waitForFunction(() => !document.querySelector('[data-card="sales-auto"] .busy'), null, LONG);
  seen.again = await figures.allTextContents();

  await auto.locator('button[data-command="rebuild_delivered"]').click();
  const done = auto.locator('p.ok[role="status"]');
  await done.filter({ hasText: '지갑이 이미 보낸' }).waitFor(LONG);
  seen.rebuilt = await done.textContent();

  seen.layout = await layoutFaults(page);
  await shots(page, 'sales-auto-pass');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
