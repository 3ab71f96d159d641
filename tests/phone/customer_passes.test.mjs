// The customer's pass sheet while the order's passes change under it: a
// part given back with the passes voided leaves the order where it was,
// and the open sheet still shows the pass void at once. A suite of its own:
// the shop takes few orders a minute from one phone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shopSecrets } from './seal_support.mjs';
import { LIMIT, PASS_MENU, PROFILE, customerShop, passOrderedAndReady, phoneAt, shop } from './customer_shop.mjs';

let secrets;
customerShop(async (s) => {
  secrets = await shopSecrets(s.base);
});

test('a pass voided while its order stays ready is shown void on the open sheet, with no reload', LIMIT, async () => {
  await shop.setProfile({ ...PROFILE, menu: PASS_MENU });
  try {
    const phone = await phoneAt('/');
    const { page } = phone;
    let loads = 0;
    page.on('load', () => loads++);
    const { address, amount, sheet, until } = await passOrderedAndReady(page, secrets);

    await shop.refund({ order: address, to: address, txid: 'cd'.repeat(32), rvn: Number(amount) / 2, void_passes: true });
    await until('#paystate .pass.off');
    assert.equal(await sheet.locator('[data-state=ready]').count(), 1, 'the order stays ready');
    assert.equal(await sheet.locator('.pass').count(), 1);
    assert.match(await sheet.locator('.pass').textContent(), /환불해서 쓸 수 없는 표입니다/);
    assert.doesNotMatch(await sheet.textContent(), /문에서 이 그림을 보여 주세요/);
    assert.equal(loads, 0, 'nothing was reloaded');
    await phone.close();
  } finally {
    await shop.setProfile(PROFILE);
  }
});
