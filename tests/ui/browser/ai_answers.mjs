// The AI screen's questions: a customer's question asked of one provider
// (and refused when it is empty), or of the providers in turn, and one
// owner question put to two providers side by side.
// Stage "one" (one key): {debateRefused, emptyRefused, emptyKind, answer, by}.
// Stage "two" (two keys): {answer, by, sides}.
//   node ai_answers.mjs <page url> <one|two>
import { main, pastStartUp, openScreen, shots } from './browser.mjs';

const [url, stage] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'ai');
  const customer = screen.locator('[data-card="ai-customer-question"]');
  const debate = screen.locator('[data-card="ai-debate"]');
  const askCustomer = async (question, inTurn) => {
    await customer.locator('select[name="ask-provider"]').selectOption('anthropic');
    await customer.locator('textarea[name="ask-question"]').fill(question);
    await customer.locator('input[name="ask-in-turn"]').setChecked(inTurn);
    await customer.getByRole('button', { name: '물어보기' }).click();
  };
  const answer = customer.locator('p[data-answer]:not([hidden])');
  const refused = customer.locator('p.error:not([hidden])');

  if (stage === 'one') {
    await debate.locator('textarea[name="debate-question"]').fill('겨울에 영업시간을 줄일까요?');
    await debate.getByRole('button', { name: '두 곳에 묻기' }).click();
    await debate.locator('p.error:not([hidden])').waitFor(LONG);
    seen.debateRefused = await debate.locator('p.error').textContent();

    await askCustomer('   ', false);
    await refused.waitFor(LONG);
    seen.emptyRefused = await refused.textContent();
    seen.emptyKind = await refused.getAttribute('data-kind');

    await askCustomer('주차할 곳이 있나요?', false);
    await answer.waitFor(LONG);
    seen.answer = await answer.textContent();
    seen.by = await customer.locator('p[data-answered-by]').textContent();
    return;
  }

  await askCustomer('주차할 곳이 있나요?', true);
  await answer.waitFor(LONG);
  seen.answer = await answer.textContent();
  seen.by = await customer.locator('p[data-answered-by]').textContent();

  await debate.locator('textarea[name="debate-question"]').fill('겨울에 영업시간을 줄일까요?');
  await debate.getByRole('button', { name: '두 곳에 묻기' }).click();
  await debate.locator('[data-side="b"]').waitFor(LONG);
  seen.sides = [];
  for (const side of ['a', 'b']) {
    const el = debate.locator(`[data-side="${side}"]`);
    seen.sides.push([await el.locator('h4').textContent(), await el.locator('p[data-said]').textContent()]);
  }
  await shots(page, 'ai-answers');
});

console.log(JSON.stringify(seen));
