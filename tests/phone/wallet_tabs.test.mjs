// The phone wallet's one-signing rule in Chromium against the real shop
// server and the simulated node: a tab that presses send while another
// tab's payment is unsettled, two tabs that press at once, and a browser
// without locks across tabs. Each signs one payment at most.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST, fund, keptSend, pay, paying, readTx, watchSends } from './wallet_chain.mjs';
import { createWallet, openWallet, receivingAddress, shop, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const NO_LOCK_TEXT = '이 브라우저는 탭 사이의 잠금을 지원하지 않아 서명하지 않았습니다.';
const lockName = (words) => 'qs-wallet:' + receivingAddress(words, 0);

// A tab that hears of another tab's records late: the storage events that
// tell it are held back, as a busy browser may deliver them after a press.
function deafToOtherTabs() {
  window.addEventListener('storage', (e) => e.stopImmediatePropagation(), true);
}

// Two tabs of one new wallet paid `amount` RVN, each at the confirmation
// of its own payment to DEST; the second built with `init`.
async function twoTabsConfirming(amount, [rvn1, rvn2], init) {
  const first = await openWallet();
  const words = await createWallet(first.page);
  await fund(receivingAddress(words, 0), amount);
  const second = await openWallet({ context: first.context, init });
  await unlock(second.page);
  for (const [tab, rvn] of [
    [first, rvn1],
    [second, rvn2],
  ]) {
    await tab.page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=${rvn}`);
    await tab.page.locator('#pay-check').click();
    await tab.page.locator('#pay-send').waitFor();
  }
  return { first, second, words };
}

test('a tab that presses send while another tab\'s payment is unsettled signs nothing and shows that payment', async () => {
  const { first, second, words } = await twoTabsConfirming('3', ['1', '1.5'], deafToOtherTabs);
  const sends = watchSends(first, () => 'before');
  const sendsThere = watchSends(second);
  await first.page.locator('#pay-send').click();
  await first.page.locator('#pay-resend:enabled').waitFor();
  const txid = readTx(sends[0]).txid;
  const kept = await keptSend(first.page, words);
  // The record is there for the second tab; only its event has not come.
  await second.page.waitForFunction(([k, v]) => localStorage.getItem(k) === v, ['qs-wallet-pending:' + receivingAddress(words, 0), kept]);
  assert.equal(await second.page.getAttribute('#wallet', 'data-view'), 'pay-confirm');

  await second.page.locator('#pay-send').click();
  await second.page.locator('#pay-txid', { hasText: txid }).waitFor();
  assert.deepEqual(sendsThere, [], 'nothing signed or sent there');
  assert.equal(await keptSend(first.page, words), kept, 'the first\'s payment is still the one kept');
  assert.deepEqual(await paying(150000000n), []);
  await second.page.close();
  await first.close();
});

test('two tabs that press send at once while the wallet\'s lock is taken sign one payment between them', async () => {
  const { first, second, words } = await twoTabsConfirming('3', ['1', '1.5']);
  const sends = [watchSends(first), watchSends(second)];
  // A third tab holds the wallet's lock, as a tab signing does.
  const holder = await openWallet({ context: first.context });
  await holder.page.evaluate((name) => {
    window.held = new Promise((taken) => navigator.locks.request(name, () => (taken(), new Promise((r) => (window.letGo = r)))));
    return window.held;
  }, lockName(words));
  const waiting = () => holder.page.evaluate(async (name) => (await navigator.locks.query()).pending.filter((l) => l.name === name).length, lockName(words));

  await Promise.all([first.page.locator('#pay-send').click(), second.page.locator('#pay-send').click()]);
  // Both wait for the lock, or one of them signed without it.
  while ((await waiting()) < 2 && sends.every((s) => s.length === 0));
  assert.deepEqual(sends, [[], []], 'nothing signed while another tab holds the lock');
  await holder.page.evaluate(() => window.letGo());

  await Promise.all([first, second].map((tab) => tab.page.locator('#pay-home').waitFor()));
  const sent = sends.flat();
  assert.equal(new Set(sent).size, 1, 'one payment signed');
  const txid = readTx(sent[0]).txid;
  for (const tab of [first, second]) assert.equal(await tab.page.locator('#pay-txid').textContent(), txid);
  assert.deepEqual([...(await paying(100000000n)), ...(await paying(150000000n))], [txid]);
  assert.equal(await keptSend(first.page, words), null);
  await holder.page.close();
  await second.page.close();
  await first.close();
});

test('a browser without locks across tabs signs nothing', async () => {
  const phone = await openWallet({ init: () => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined }) });
  const { page } = phone;
  const words = await createWallet(page);
  await fund(receivingAddress(words, 0), '2');
  const sends = watchSends(phone);
  await page.evaluate((h) => (location.hash = h), `#pay?to=${DEST}&rvn=0.5`);
  await page.locator('#pay-check').click();
  await page.locator('#pay-note', { hasText: NO_LOCK_TEXT }).waitFor();
  assert.equal(await page.locator('#pay-send').count(), 0, 'no confirmation to press');
  assert.deepEqual(sends, []);
  assert.equal(await keptSend(page, words), null);
  await phone.close();
});

test('a tab that did not hear of another tab\'s payment until a block held it and the other tab forgot it shows the balance after it', async () => {
  const first = await openWallet();
  const words = await createWallet(first.page);
  await fund(receivingAddress(words, 0), '5');
  const second = await openWallet({ context: first.context, init: `(${deafToOtherTabs})()` });
  await unlock(second.page);
  await second.page.locator('#balance', { hasText: /^5 RVN$/ }).waitFor();
  const sends = watchSends(first);
  await pay(first.page, DEST, '1.5');
  await first.page.locator('#pay-home').waitFor();
  const change = readTx(sends[0]).vout[1].sats;
  await shop.nodeRpc('sim_generate', [1]);
  // The first tab reads the block and forgets its payment.
  await first.page.locator('#pay-home').click();
  await first.page.locator('#balance', { hasText: `${Number(change) / 1e8} RVN` }).waitFor();
  assert.equal(await first.page.evaluate((k) => localStorage.getItem(k), 'qs-wallet-own:' + receivingAddress(words, 0)), '[]');
  // The second tab's home view, without reading the whole wallet at open.
  await second.page.evaluate(() => (location.hash = '#rooms'));
  await second.page.getByRole('button', { name: '돌아가기' }).first().click();
  await second.page.locator('#balance', { hasText: `${Number(change) / 1e8} RVN` }).waitFor();
  await second.page.close();
  await first.close();
});
