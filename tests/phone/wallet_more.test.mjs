// The phone wallet in Chromium against the real shop server, its further
// parts: vaults that are not written over, a vault bound to a passkey, the
// integrity lock, signed events over the size limit, and a listing's photo
// not kept on a page that is not the shop computer's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import {
  CHANGED_TEXT,
  CHECK_TEXT,
  createWallet,
  fillPasswords,
  LOCK_TEXT,
  LOCKED_TEXT,
  note,
  openWallet,
  PASSWORD,
  PUBLISH_LIMIT_TEXT,
  receivingAddress,
  shop,
  storedVault,
  unlock,
  walletShop,
} from './wallet_phone.mjs';
import { shopSecrets } from './seal_support.mjs';
import { ownRelay } from './wallet_relay.mjs';

walletShop();

// Flips the first byte of every AES-GCM ciphertext the page makes while
// window.__breakSeal is set: a vault that would not open again.
function sealBreaker() {
  const encrypt = crypto.subtle.encrypt.bind(crypto.subtle);
  crypto.subtle.encrypt = async (...args) => {
    const out = new Uint8Array(await encrypt(...args));
    if (window.__breakSeal) out[0] ^= 1;
    return out.buffer;
  };
}

test('a vault that does not decrypt again is not written, and a vault another tab changed is not overwritten', async () => {
  const first = await openWallet({ init: sealBreaker });
  const { page } = first;
  await createWallet(page);
  const before = await storedVault(page);

  await page.evaluate(() => (window.__breakSeal = true));
  await page.locator('#change-password').click();
  await fillPasswords(page, 'newer pass 22');
  await page.locator('#save-password').click();
  await note(page).filter({ hasText: CHECK_TEXT }).waitFor();
  assert.equal(await storedVault(page), before);
  await page.evaluate(() => (window.__breakSeal = false));

  // A second tab of the same browser changes the password first.
  const second = await openWallet({ context: first.context });
  await unlock(second.page);
  await second.page.locator('#change-password').click();
  await fillPasswords(second.page, 'second tab 33');
  await second.page.locator('#save-password').click();
  await note(second.page).filter({ hasText: '새 암호로 잠갔습니다.' }).waitFor();
  const theirs = await storedVault(second.page);
  assert.notEqual(theirs, before);

  await page.locator('#save-password').click();
  await note(page).filter({ hasText: CHANGED_TEXT }).waitFor();
  assert.equal(await storedVault(page), theirs);

  // The first tab opened again reads the other tab's vault.
  await page.reload();
  await page.locator('#password').fill(PASSWORD);
  await page.locator('#open').click();
  await note(page).filter({ hasText: '암호가 맞지 않습니다.' }).waitFor();
  await unlock(page, 'second tab 33');

  // Once the integrity guard reports a failure, no vault is written.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('wallet-integrity-failed', { detail: { reason: 'integrity' } })));
  await page.locator('#change-password').click();
  await fillPasswords(page, 'after failure 44');
  await page.locator('#save-password').click();
  await note(page).filter({ hasText: LOCKED_TEXT }).waitFor();
  assert.equal(await storedVault(page), theirs);
  await first.close();
});

test('a vault bound to a passkey opens with the passkey\'s PRF secret, and the password no longer opens it', async () => {
  // Passkeys need a domain name: this computer's browser at "localhost".
  const phone = await openWallet({ origin: 'http://localhost:8790' });
  const { page } = phone;
  const cdp = await phone.context.newCDPSession(page);
  await cdp.send('WebAuthn.enable');
  await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true, hasPrf: true },
  });
  const address = receivingAddress(await createWallet(page), 0);
  await page.locator('#bind-passkey').click();
  await note(page).filter({ hasText: '패스키로 잠갔습니다.' }).waitFor();
  const vault = JSON.parse(await storedVault(page));
  assert.match(vault.bio.id, /^[A-Za-z0-9_-]+$/);
  assert.equal(vault.iter, 600000);

  await page.locator('#lock').click();
  await page.locator('#password').fill(PASSWORD);
  await page.locator('#open').click();
  await note(page).filter({ hasText: '암호가 맞지 않습니다.' }).waitFor();
  await page.locator('#passkey-open').click();
  await page.locator('#address').waitFor();
  assert.equal(await page.locator('#address').textContent(), address);
  await phone.close();
});

test('one changed byte of /help.js without a new manifest locks the wallet page and keeps the vault', async () => {
  const phone = await openWallet();
  await createWallet(phone.page);
  const vault = await storedVault(phone.page);
  await phone.page.close();

  const flip = (path, bytes) => {
    if (path !== '/help.js') return bytes;
    const b = Buffer.from(bytes);
    b[b.length - 2] ^= 0x01;
    return b;
  };
  const tab = await openWallet({ context: phone.context, alter: flip });
  const { page } = tab;
  await page.getByText(LOCK_TEXT).waitFor();
  assert.equal(await page.getByRole('alert').textContent(), LOCK_TEXT);
  assert.equal(await page.locator('#wallet').count(), 0);
  assert.equal(await page.evaluate(() => typeof window.QSWallet), 'undefined', 'no wallet script ran');
  assert.equal(await storedVault(page), vault);
  await shots(page, 'w', 'wallet-locked');
  await phone.close();
});

test('in local wallet mode a signed event over 32 KB is refused on the phone and never sent', async () => {
  const phone = await openWallet();
  const { page } = phone;
  await page.locator('#create').waitFor();
  const publish = (bytes) =>
    page.evaluate(async (bytes) => {
      const body = JSON.stringify({ content: 'x'.repeat(bytes - 14) });
      try {
        const r = await fetch('/api/nostr/publish', { method: 'POST', headers: { 'content-type': 'application/json' }, body });
        return { status: r.status, bytes: body.length };
      } catch (e) {
        return { refused: e.message, bytes: body.length };
      }
    }, bytes);
  const over = await publish(32769);
  assert.deepEqual(over, { refused: PUBLISH_LIMIT_TEXT, bytes: 32769 });
  assert.deepEqual(phone.seen.filter((r) => r.path === '/api/nostr/publish'), []);

  // At the limit it goes out unsealed, without a token.
  const at = await publish(32768);
  assert.equal(at.bytes, 32768);
  const sent = phone.seen.filter((r) => r.path === '/api/nostr/publish');
  assert.equal(sent.length, 1);
  assert.equal(sent[0].bytes, 32768);
  assert.equal(sent[0].headers['x-quorn-token'], undefined);
  assert.deepEqual(phone.seen.filter((r) => r.path === '/api/scan/sealed'), []);
  await phone.close();
});

test('a listing\'s photo not kept where the page is not the shop computer\'s own says what its connection says, not to use this computer\'s window', async () => {
  await ownRelay();
  const secrets = await shopSecrets(shop.base);
  const pair = JSON.stringify({ token: secrets.owner, desk: secrets.desk });
  // Another port than the shop computer's own wallet, the owner's
  // connection with it; the shop server is asked as by its own browser.
  const away = 'http://127.0.0.1:8791';
  const phone = await openWallet({
    origin: away,
    init: `sessionStorage.setItem('qs-seal:/admin', ${JSON.stringify(pair)})`,
    headers: { host: '127.0.0.1:8790', origin: 'http://127.0.0.1:8790' },
  });
  const { page } = phone;
  const words = await createWallet(page);
  await shop.nodeRpc('sim_receive', [{ address: receivingAddress(words, 0), asset: 'WALLETAWAY', asset_amount: 1, confirmations: 1 }]);
  await page.evaluate(() => (location.hash = '#sell'));
  await page.locator('#sell-asset option[value="WALLETAWAY"]').waitFor({ state: 'attached' });
  await page.locator('#sell-qty').fill('1');
  await page.locator('#sell-rvn').fill('3');
  await page.locator('#sell-photo').fill('https://photos.test/cup.jpg');
  // The first sealed call after the press publishes; the second, the
  // keep, comes back unreadable.
  let sealed = 0;
  await page.route(away + '/api/scan/sealed', (route) =>
    ++sealed === 2 ? route.fulfill({ status: 200, contentType: 'application/json', body: '{"v":1,"n":"00","ct":"00"}' }) : route.fallback(),
  );
  await page.locator('#sell-save').click();
  await page.locator('#sell-note', { hasText: '올렸습니다.' }).waitFor();
  await page.locator('#sell-photo-note', { hasText: '안전한 연결이 필요합니다.' }).waitFor();
  assert.doesNotMatch(await page.locator('#sell-photo-note').textContent(), /창에서/);
  assert.equal(sealed, 2);
  await phone.close();
});
