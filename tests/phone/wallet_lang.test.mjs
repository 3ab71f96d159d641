// The phone wallet in the languages the phone pages speak: the home view
// with its coins and the help button, the pay form, its confirmation, a
// payment whose outcome is unknown or cannot be told (and letting it go),
// the listings and the rooms, with no Korean left but what the page marks
// as not to translate (addresses, keys, what people wrote).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, fund, spendElsewhere, watchSends } from './wallet_chain.mjs';
import { createWallet, LOCAL, openWallet, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

// The texts of the view with Korean in them, once the translation (within
// 60 ms of a change) has had its time.
async function korean(page) {
  const left = (none) => {
    const out = [];
    const walker = document.createTreeWalker(document.getElementById('wallet'), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!/[\uac00-\ud7a3]/u.test(n.nodeValue) || n.parentElement.closest('[translate="no"]')) continue;
      out.push(n.nodeValue);
    }
    // What is read out of the page's own controls, the help button among them.
    for (const el of document.querySelectorAll('[aria-label], [placeholder]')) {
      for (const name of ['aria-label', 'placeholder']) {
        const v = el.getAttribute(name);
        if (v && /[\uac00-\ud7a3]/u.test(v) && !el.closest('[translate="no"]')) out.push(`${name}: ${v}`);
      }
    }
    return none ? out.length === 0 : out;
  };
  await page.waitForFunction(left, true, { timeout: 3000 }).catch(() => {});
  return page.evaluate(left, false);
}

test('the home, pay, confirmation, pending, untold, listing and room views speak Japanese, English and Chinese', async () => {
  for (const lang of ['ja', 'en', 'zh']) {
    const phone = await openWallet({ init: `localStorage.setItem('quorn-dorod-lang', '${lang}')` });
    const { page } = phone;
    const words = await createWallet(page);
    const funded = await fund(receivingAddress(words, 0), '2');
    watchSends(phone, () => 'before');
    // The whole balance: with no change, a spent coin leaves it untold.
    await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset: 'WALLETLANGCUP', asset_amount: 1, confirmations: 1 }]);
    const views = [
      // The coins and the asset with their blocks, and where they were read.
      ['home', () => page.locator('#reload').click(), '#utxos li.muted:last-child'],
      ['pay', async () => page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=1.99808&what=x`), '#pay-check'],
      ['confirmation', () => page.locator('#pay-check').click(), '#pay-send'],
      ['pending', () => page.locator('#pay-send').click(), '#pay-resend:enabled'],
      [
        'untold',
        async () => {
          await spendElsewhere(words, funded, 200000000n);
          await page.reload();
          await unlock(page, undefined, '#pay-untold');
          await page.locator('#pay-release').click();
        },
        '#pay-release-ask',
      ],
      ['listings', () => page.evaluate(() => (location.hash = '#sell')), '#sell-empty'],
      ['rooms', () => page.evaluate(() => (location.hash = '#rooms')), '#rooms-note'],
      [
        'room',
        async () => {
          await page.goto(`${LOCAL}/wallet?room=${'ab'.repeat(32)}`);
          await unlock(page, undefined, '#room-post');
        },
        '#room-reading',
      ],
    ];
    for (const [what, open, shown] of views) {
      await open();
      await page.locator(shown).waitFor();
      // Read through: no reading text (each ends in "…") is left.
      await page.waitForFunction((id) => !document.querySelector(id).textContent.includes('…'), shown.split(':')[0]);
      assert.deepEqual(await korean(page), [], `${lang}: ${what}`);
    }
    assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
    await phone.close();
  }
});
