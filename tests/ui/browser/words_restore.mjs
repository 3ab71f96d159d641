// A wallet made again from its recovery words on the wallet screen: the
// words checked, the restore started (the words leave the page at once),
// followed to its end and closed. Prints {first} as one JSON line: the
// first address of the words, as the check showed it. The words come in
// QS_TEST_WORDS, never on the command line.
//   node words_restore.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const url = process.argv[2];
const words = process.env.QS_TEST_WORDS || '';

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const card = wallet.locator('[data-card="words-restore"]');
  const form = card.locator('form[data-form="words-restore"]');
  await form.waitFor({ timeout: 20000 });

  await form.locator('textarea[name="words"]').fill(`  ${words.toUpperCase()}\n`);
  await form.locator('button[data-command="words_restore_check"]').click();
  const ok = form.locator('[data-check="ok"]');
  await ok.waitFor({ timeout: 30000 });
  const first = (await ok.textContent()).replace(/^.*첫 주소: /, '');

  await form.locator('button[data-command="words_restore_start"]').click();
  assert.equal(await form.locator('textarea[name="words"]').inputValue(), '', 'the words left the field at once');
  const stage = (s) => card.locator(`.restore-progress[data-stage="${s}"]`).waitFor({ timeout: 120000 });
  await stage('done');
  assert.equal(await card.locator('p.error').isHidden(), true);
  const html = await page.locator('section[data-screen="wallet"]').evaluate((el) => el.innerHTML);
  assert.ok(!html.toLowerCase().includes(words.split(' ').slice(0, 3).join(' ')), 'no trace of the words in the page');
  await shots(page, 'wallet-restored');

  await card.locator('button[data-command="words_restore_close"]').click();
  await stage('closed');
  assert.equal(await form.isVisible(), true, 'a new restore can be typed again');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify({ first }));
});
