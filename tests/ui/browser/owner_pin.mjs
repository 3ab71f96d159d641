// The assets screen's issues say, before the owner confirms, where the
// owner token they spend sits: issues asked about and refused at the
// question, so nothing is sent. Prints {lines: [pin line per case],
// questions} as one JSON line.
//   node owner_pin.mjs <page url> <cases JSON: [{form, field, value}]>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen, shots, answerQuestions } from './browser.mjs';

const [url, cases] = process.argv.slice(2);
const seen = { lines: [], questions: [] };

await main(async (page, pageErrors) => {
  const questions = answerQuestions(page, seen.questions);
  await pastStartUp(page, url);
  const assets = await openScreen(page, 'assets');
  for (const c of JSON.parse(cases)) {
    const form = assets.locator(`form[data-form="${c.form}"]`);
    for (const [name, value] of Object.entries(c.fields)) await form.locator(`[name="${name}"]`).fill(value);
    const pin = form.locator('[data-part="owner-pin"]');
    await pin.evaluate((p) => (p.textContent = 'asked'));
    const asked = questions.next();
    await form.locator(`button[data-command="${c.command}"]`).click();
    const error = form.locator('p.error[role="alert"]');
    await Promise.race([asked, error.waitFor({ timeout: 30000 })]);
    if (await error.isVisible()) throw new Error(`${c.form}: ${await error.textContent()}`);
    assert.notEqual(await pin.textContent(), 'asked', 'the question waits for the answer');
    seen.lines.push(await pin.textContent());
  }
  await shots(page, 'assets-owner-pin');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
