// The wallet and node screens: the balance, a receiving address with its
// QR code, a send with a wrong then the right passphrase, then the node
// stopped and started again, one node setting saved and the memory
// cache put back. Prints what the core must confirm as one JSON
// line: {address, wrong, asked}.
//   node wallet_and_node.mjs <page url> <address to pay> <passphrase>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, payTo, passphrase] = process.argv.slice(2);
const seen = {};

await main(async (page, pageErrors) => {
  // Each send asks first, the passphrase typed or not.
  seen.asked = [];
  page.on('dialog', (d) => {
    seen.asked.push(d.message());
    d.accept();
  });
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  // The first fact of the balance is what can be spent.
  await page.waitForFunction(() => {
    const dd = document.querySelector('[data-screen="wallet"] dl.facts dd');
    return dd && dd.textContent === '100 RVN';
  }, null, { timeout: 20000 });

  await wallet.locator('button[data-command="receive_address"]').first().click();
  const qr = wallet.locator('img.qr');
  await qr.waitFor({ timeout: 20000 });
  assert.ok(await qr.evaluate((img) => img.complete && img.naturalWidth > 0), 'the QR code is drawn');
  seen.address = await wallet.locator('.address').getAttribute('data-address');
  assert.match(seen.address, /^R\w{33}$/);

  const form = wallet.locator('form.send');
  await form.locator('input[name="to"]').fill(payTo);
  await form.locator('input[name="amount"]').fill('1.5');
  await form.locator('input[name="passphrase"]').fill('not the passphrase');
  await form.locator('button[type="submit"]').click();
  const error = form.locator('.error');
  await error.waitFor({ timeout: 30000 });
  seen.wrong = await error.textContent();
  assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase left the page');

  await form.locator('input[name="passphrase"]').fill(passphrase);
  await form.locator('button[type="submit"]').click();
  await form.locator('.ok').waitFor({ timeout: 30000 });
  assert.match(await form.locator('.ok').textContent(), /^보냈습니다\. 거래 번호 [0-9a-f]{64}$/);
  assert.equal(await error.isHidden(), true, 'the earlier failure is gone');
  assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '');
  await shots(page, 'wallet');

  const node = await openScreen(page, 'node');
  // The first fact of the node screen is whether the node runs.
  const nodeIs = (text) =>
    page.waitForFunction((want) => {
      const dd = document.querySelector('[data-screen="node"] dl.facts dd');
      return dd && dd.textContent === want;
    }, text, { timeout: 60000 });
  await nodeIs('켜짐');
  await node.locator('button[data-command="services_stop"]').click();
  await nodeIs('꺼짐');
  await node.getByRole('button', { name: '노드만 켜기' }).click();
  await nodeIs('켜짐');
  await shots(page, 'node');

  // The settings file: one number changed and saved through the core.
  const conf = node.locator('form[data-form="conf"]');
  await conf.locator('input[name="dbcache"]').waitFor({ timeout: 20000 });
  await conf.locator('input[name="dbcache"]').fill('512');
  await conf.locator('button[type="submit"]').click();
  await conf.locator('.ok').waitFor({ timeout: 20000 });
  assert.equal(await conf.locator('input[name="dbcache"]').inputValue(), '512', 'read back from the file');
  // The memory cache put back to the node's default, with the core's note.
  const advice = node.locator('[data-card="advice"]');
  await advice.locator('button[data-command="dbcache_restore"]').click();
  await advice.locator('.ok').waitFor({ timeout: 20000 });
  await page.waitForFunction(() => document.querySelector('form[data-form="conf"] input[name="dbcache"]').value === '450', null, { timeout: 20000 });
  await node.locator('[data-card="conf"]').scrollIntoViewIfNeeded();
  await shots(page, 'node-setup');
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
