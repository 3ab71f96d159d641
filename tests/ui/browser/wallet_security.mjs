// The wallet's safety cards: a passphrase put on the node's wallet (the
// node stops itself and is started again from the card), the recovery
// words shown once and gone from the page when closed or left, the
// passphrase changed, and words checked for a restore. Prints what the
// core must confirm as one JSON line: {mismatch, revealWrong, changeWrong,
// wordsSha256, wordsCount, checkRefused}.
//   node wallet_security.mjs <page url> <passphrase> <new passphrase>
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, passphrase, newPassphrase] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const lockIs = (state) => wallet.locator(`.lock-now[data-lock="${state}"]`).waitFor({ timeout: 60000 });
  await lockIs('none');

  // Two different passphrases: the core's own sentence, and both fields empty.
  const encrypt = wallet.locator('form[data-form="encrypt"]');
  await encrypt.locator('input[name="new-passphrase"]').fill(passphrase);
  await encrypt.locator('input[name="confirm-passphrase"]').fill(passphrase + '!');
  await encrypt.locator('button[type="submit"]').click();
  const lockError = wallet.locator('[data-card="lock"] p.error');
  await lockError.waitFor({ timeout: 20000 });
  seen.mismatch = await lockError.textContent();
  for (const name of ['new-passphrase', 'confirm-passphrase']) assert.equal(await encrypt.locator(`input[name="${name}"]`).inputValue(), '');

  await encrypt.locator('input[name="new-passphrase"]').fill(passphrase);
  await encrypt.locator('input[name="confirm-passphrase"]').fill(passphrase);
  await encrypt.locator('button[type="submit"]').click();
  await wallet.locator('[data-card="lock"] p.ok').waitFor({ timeout: 30000 });
  assert.equal(await lockError.isHidden(), true, 'the earlier failure is gone');
  await shots(page, 'wallet-encrypted');
  // The node stopped itself; the card starts it again and reads the lock.
  await wallet.locator('[data-card="lock"] button[data-command="services_start"]').click();
  await lockIs('locked');
  assert.equal(await encrypt.isHidden(), true, 'an encrypted wallet is not offered encryption again');

  // The recovery words: a wrong passphrase first.
  const reveal = wallet.locator('form[data-form="reveal"]');
  const wordsError = wallet.locator('[data-card="words"] p.error');
  await reveal.locator('input[name="passphrase"]').fill('not the passphrase');
  await reveal.locator('button[type="submit"]').click();
  await wordsError.waitFor({ timeout: 30000 });
  seen.revealWrong = await wordsError.textContent();
  assert.equal(await reveal.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase left the page');

  await reveal.locator('input[name="passphrase"]').fill(passphrase);
  await reveal.locator('button[type="submit"]').click();
  const seed = wallet.locator('ol.seed li');
  await seed.first().waitFor({ timeout: 30000 });
  const words = await seed.allTextContents();
  seen.wordsCount = words.length;
  seen.wordsSha256 = createHash('sha256').update(words.join(' ')).digest('hex');
  await shots(page, 'wallet-words');
  await wallet.locator('button[data-action="words-close"]').click();
  const wordsGone = async (why) => {
    assert.equal(await wallet.locator('ol.seed').count(), 0, why);
    const html = await page.locator('section[data-screen="wallet"]').evaluate((el) => el.innerHTML);
    assert.ok(!html.includes(words.join(' ')) && !words.every((w) => html.includes(`>${w}<`)), why);
  };
  await wordsGone('the words left the page when their view closed');

  // Shown again, then the owner goes to another screen and comes back.
  await reveal.locator('input[name="passphrase"]').fill(passphrase);
  await reveal.locator('button[type="submit"]').click();
  await seed.first().waitFor({ timeout: 30000 });
  await openScreen(page, 'node');
  await openScreen(page, 'wallet');
  await wordsGone('the words left the page with the screen');
  assert.equal(await reveal.isVisible(), true);

  // The passphrase changed: a wrong current one first.
  const change = wallet.locator('form[data-form="change-passphrase"]');
  const fillChange = async (old) => {
    await change.locator('input[name="old-passphrase"]').fill(old);
    await change.locator('input[name="new-passphrase"]').fill(newPassphrase);
    await change.locator('input[name="confirm-passphrase"]').fill(newPassphrase);
    await change.locator('button[type="submit"]').click();
  };
  await fillChange('not the passphrase');
  await lockError.waitFor({ timeout: 30000 });
  seen.changeWrong = await lockError.textContent();
  await fillChange(passphrase);
  await wallet.locator('[data-card="lock"] p.ok').waitFor({ timeout: 30000 });
  for (const name of ['old-passphrase', 'new-passphrase', 'confirm-passphrase']) assert.equal(await change.locator(`input[name="${name}"]`).inputValue(), '');

  // Words checked for a restore: one missing, then all of them.
  const restore = wallet.locator('form[data-form="words-restore"]');
  await restore.locator('textarea[name="words"]').fill(words.slice(0, 11).join(' '));
  await restore.locator('button[data-command="words_restore_check"]').click();
  const refused = restore.locator('[data-check="error"]');
  await refused.waitFor({ timeout: 30000 });
  seen.checkRefused = await refused.textContent();
  await restore.locator('textarea[name="words"]').fill(words.join('  ').toUpperCase());
  await restore.locator('button[data-command="words_restore_check"]').click();
  await restore.locator('[data-check="notice"]').waitFor({ timeout: 30000 });
  assert.equal(await refused.count(), 0);
  await wallet.locator('[data-card="words-restore"]').scrollIntoViewIfNeeded();
  await shots(page, 'wallet-restore-check');
  await openScreen(page, 'node');
  await openScreen(page, 'wallet');
  assert.equal(await restore.locator('textarea[name="words"]').inputValue(), '', 'typed words leave with the screen');
  assert.equal(await restore.locator('[data-check]').count(), 0);

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
