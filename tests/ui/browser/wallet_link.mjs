// The wallet screen's card of names and phone links, and the assets
// screen's artist card, against an encrypted wallet: the key guide, the
// names, an offer refused for a wrong passphrase and made for the right
// one (drawn as a QR code, the passphrase gone from its field), withdrawn;
// then the artist key asked for. Prints what the core must confirm as one
// JSON line.
//   node wallet_link.mjs <page url> <JSON of the run's facts>
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, factsJson] = process.argv.slice(2);
const f = JSON.parse(factsJson);
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const card = wallet.locator('[data-card="wallet-link"]');

  // The keys the recovery words give.
  await card.locator('button[data-command="identity_paths"]').click();
  const guide = card.locator('[data-part="identity-paths"] tbody tr');
  await guide.first().waitFor({ timeout: 20000 });
  seen.pathRows = await guide.count();
  seen.firstPath = await guide.first().locator('td').first().textContent();

  // The names; the words are locked in the wallet, which the page says.
  await card.locator('button[data-command="identity_status"]').click();
  const names = card.locator('[data-part="identity"]');
  await names.locator('dd').first().waitFor({ timeout: 30000 });
  seen.nowName = await names.locator('dd').first().textContent();
  seen.advice = await names.locator('p').textContent();

  // The offer: a wrong passphrase refused, the right one shown as a QR code.
  const form = card.locator('form[data-form="wallet-link-offer"]');
  const pass = form.locator('input[name="wallet-link-passphrase"]');
  await pass.fill('not the passphrase');
  await form.locator('button[data-command="wallet_link_offer"]').click();
  const error = card.locator('p.error').last();
  await error.waitFor({ timeout: 30000 });
  seen.offerWrong = await error.textContent();
  assert.equal(await pass.inputValue(), '', 'the passphrase left the page');
  await pass.fill(f.passphrase);
  await form.locator('input[name="wallet-link-name"]').fill('  가게 컴퓨터 ');
  await form.locator('button[data-command="wallet_link_offer"]').click();
  const offerView = card.locator('[data-part="wallet-link-offer"]');
  await offerView.locator('img.qr').waitFor({ timeout: 30000 });
  seen.offer = JSON.parse(await offerView.locator('pre').textContent());
  seen.stage = await card.locator('p.wallet-link-code').textContent();
  assert.equal(await pass.inputValue(), '', 'the passphrase left the page');

  // Withdrawn: the slot is empty, so a new QR needs the passphrase again.
  await card.locator('button[data-command="wallet_link_cancel"]').click();
  await page.waitForFunction(() => !document.querySelector('[data-part="wallet-link-offer"] img'), null, { timeout: 20000 });
  await card.locator('button[data-command="wallet_link_offer_again"]').click();
  await page.waitForFunction(() => {
    const e = [...document.querySelectorAll('[data-card="wallet-link"] p.error')].find((p) => !p.hidden);
    return e && e.textContent.includes('5분');
  }, null, { timeout: 20000 });
  seen.againRefused = await card.locator('p.error:not([hidden])').first().textContent();

  // The artist card: the key comes from the locked wallet's words.
  const assets = await openScreen(page, 'assets');
  const artist = assets.locator('[data-card="artist"]');
  await artist.locator('button[data-command="artist_pubkey"]').click();
  await page.waitForFunction(() => {
    const c = document.querySelector('[data-card="artist"]');
    const e = c && c.querySelector('p.error');
    const k = c && c.querySelector('[data-part="artist-pubkey"]');
    return (e && !e.hidden) || (k && k.textContent);
  }, null, { timeout: 40000 });
  seen.artist = (await artist.locator('[data-part="artist-pubkey"]').textContent()) ||
    (await artist.locator('p.error').textContent());
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
