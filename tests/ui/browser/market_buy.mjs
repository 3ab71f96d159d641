// The market screen's purchase from a seller: the same address for seller
// and fee refused by the core, a purchase made ready and shown output by
// output, refused at its question (nothing sent), then sent; one more made
// ready and cancelled; the screen with the review shown fits at the
// smallest window and at full HD. Prints {sameRefused, facts, layout,
// questions, sent, cancelled} as one JSON line.
//   node market_buy.mjs <page url> <asset> <seller> <fee address>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen, shots, answerQuestions, layoutFaults } from './browser.mjs';

const [url, asset, seller, feeAddress] = process.argv.slice(2);
const seen = { questions: [] };
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const market = await openScreen(page, 'market');
  const card = market.locator('[data-card="buy"]');
  const form = card.locator('form[data-form="buy"]');
  const error = card.locator('p.error[role="alert"]');
  const done = card.locator('p.ok[role="status"]');
  const facts = card.locator('[data-part="buy-summary"] dd');
  const sendButton = card.locator('button[data-command="market_purchase_send"]');

  await form.locator('input[name="buy-asset"]').fill(asset.toLowerCase());
  await form.locator('input[name="buy-seller"]').fill(seller);
  await form.locator('input[name="buy-price"]').fill('2.5');
  await form.locator('input[name="buy-fee-address"]').fill(seller);
  await form.locator('input[name="buy-fee"]').fill('0.1');
  await form.locator('button[type="submit"]').click();
  await error.waitFor(LONG);
  seen.sameRefused = await error.textContent();
  assert.equal(await sendButton.isVisible(), false, 'nothing to send after a refusal');

  await form.locator('input[name="buy-fee-address"]').fill(feeAddress);
  await form.locator('button[type="submit"]').click();
  await facts.first().waitFor(LONG);
  seen.facts = await card.locator('[data-part="buy-summary"] dl').evaluate((dl) =>
    [...dl.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
  seen.layout = await layoutFaults(page);
  seen.reviewWide = await card.evaluate((c) => c.getBoundingClientRect().width >= c.parentElement.getBoundingClientRect().width - 1);

  const first = questions.next();
  await sendButton.click();
  await first;
  assert.equal(await done.isVisible(), false);
  questions.answer = true;
  await sendButton.click();
  await done.filter({ hasText: '거래 번호' }).waitFor(LONG);
  seen.sent = await done.textContent();
  assert.equal(await sendButton.isVisible(), false, 'a sent purchase is not offered again');

  await form.locator('button[type="submit"]').click();
  await facts.first().waitFor(LONG);
  await card.locator('button[data-command="market_purchase_cancel"]').click();
  await done.filter({ hasText: '지웠습니다' }).waitFor(LONG);
  seen.cancelled = await done.textContent();
  assert.equal(await facts.count(), 0);

  await shots(page, 'market-buy');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
