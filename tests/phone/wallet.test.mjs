// The phone wallet in Chromium against the real shop server. The wallet
// page is served only to this computer's own browser (loopback, port 8790,
// no forwarding headers); the test server listens elsewhere, so the tab
// opens http://127.0.0.1:8790/wallet (or localhost:8790) and every request
// of that origin is handed to the test server with the Host header the
// browser sent.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import './seal_modules.mjs';
import { launchBrowser, openPhone, shots, startShop } from './fixture.mjs';

const { receivingAddress } = await import('../../phone/walletpage/keys.mjs');
const { base58check } = await import('@scure/base');
const { sha256 } = await import('@noble/hashes/sha2.js');

const p2pkhScript = (address) => '76a914' + Buffer.from(base58check(sha256).decode(address).slice(1)).toString('hex') + '88ac';

const LOCAL = 'http://127.0.0.1:8790';
const VAULT_KEY = 'quorn.dorod.wallet.v1';
const LOCK_TEXT =
  '지갑 파일의 무결성을 확인하지 못해 잠갔습니다. 다시 열어도 같은 문제가 나면 사용을 멈추고 대표에게 확인해 주세요. 저장된 금고는 삭제하지 않았습니다.';
const CHANGED_TEXT = '다른 탭에서 지갑 금고가 바뀌었습니다. 아무것도 저장하지 않았습니다. 이 화면을 다시 열어 주세요.';
const CHECK_TEXT = '새 금고를 다시 열어 확인하지 못해 저장하지 않았습니다. 다시 시도해 주세요.';
const LOCKED_TEXT = '지갑이 잠겨 저장하지 않았습니다.';
const PUBLISH_LIMIT_TEXT = '서명된 이벤트는 32 KB까지 올릴 수 있습니다. 내용을 줄여 다시 올려 주세요.';
const PASSWORD = 'correct horse 9';

let shop;
let browser;
// Whether the node's address index answers are scripted (see indexAnswer).
let scriptedIndex = false;

// The address index's answer for the wallet's lookups. The suite's node
// runs without its address index; then the index's answer is scripted,
// with the members the node's own "getaddressutxos" gives, so the lookup
// never falls back to a public explorer on the internet.
async function indexAnswer(outputs) {
  if (!scriptedIndex) return;
  await shop.nodeRpc('sim_clear_faults');
  await shop.nodeRpc('sim_fault', [{ method: 'getaddressutxos', kind: 'result', count: -1, result: outputs }]);
}

before(async () => {
  shop = await startShop();
  browser = await launchBrowser();
  const probe = await shop.nodeRpc('getaddressutxos', [{ addresses: ['RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38V'] }]);
  scriptedIndex = probe.error !== null;
  await indexAnswer([]);
});
after(async () => {
  if (scriptedIndex) await shop.nodeRpc('sim_clear_faults');
  await browser.close();
  await shop.stop();
});

// One request of the 8790 origin, made to the test server. `headers` are
// added or replace the browser's; `alter` may change an answer's bytes.
async function forward(route, { headers = {}, alter, seen }) {
  const req = route.request();
  const url = new URL(req.url());
  const sent = { ...(await req.allHeaders()), host: url.host, ...headers };
  const body = req.postDataBuffer();
  seen.push({ path: url.pathname, method: req.method(), headers: sent, bytes: body ? body.length : 0 });
  const target = new URL(shop.base);
  const answer = await new Promise((resolve, reject) => {
    const out = http.request(
      { host: target.hostname, port: target.port, method: req.method(), path: url.pathname + url.search, headers: sent },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      },
    );
    out.on('error', reject);
    out.end(body || undefined);
  });
  const flat = Object.fromEntries(Object.entries(answer.headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(', ') : String(v)]));
  const bytes = alter ? alter(url.pathname, answer.body) : answer.body;
  delete flat['content-length'];
  return route.fulfill({ status: answer.status, headers: flat, body: bytes });
}

// A phone tab on the shop computer itself. Tabs opened with `context`
// share its storage, as two tabs of one browser do.
async function openWallet({ headers, alter, context, path = '/wallet', init, origin = LOCAL } = {}) {
  const phone = context ? { context, page: await context.newPage(), foreign: [], close: () => {} } : await openPhone(browser);
  const seen = [];
  if (init) await phone.page.addInitScript(init);
  await phone.page.route(origin + '/**', (route) => forward(route, { headers, alter, seen }));
  phone.seen = seen;
  phone.response = await phone.page.goto(origin + path);
  return phone;
}

const note = (page) => page.locator('#note');

async function fillPasswords(page, pw, again = pw) {
  await page.locator('#new-password').fill(pw);
  await page.locator('#new-password-again').fill(again);
}

// Creates a wallet from the welcome view; answers its words.
async function createWallet(page) {
  await page.locator('#create').click();
  const words = (await page.locator('#new-words').textContent()).trim();
  await fillPasswords(page, PASSWORD);
  await page.locator('#save').click();
  await page.locator('#address').waitFor();
  return words;
}

async function unlock(page, pw = PASSWORD) {
  await page.locator('#password').fill(pw);
  await page.locator('#open').click();
  await page.locator('#address').waitFor();
}

const storedVault = (page) => page.evaluate((k) => localStorage.getItem(k), VAULT_KEY);

test('a browser that is not this computer\'s own, or a forwarded request, gets the refusal page', async () => {
  const cases = [
    ['a shop network address as host', { host: '192.168.0.5:8790' }],
    ['a forwarded request', { 'x-forwarded-for': '203.0.113.9' }],
  ];
  for (const [what, headers] of cases) {
    const phone = await openWallet({ headers });
    const { page } = phone;
    assert.equal(phone.response.status(), 403, what);
    assert.equal(await page.getByRole('heading').textContent(), '안전한 지갑 연결이 필요합니다', what);
    assert.equal(await page.evaluate(() => document.scripts.length), 0, what);
    assert.equal(await page.locator('#wallet').count(), 0, what);
    await phone.close();
  }
});

test('a new wallet shows the node\'s receiving address and its QR, and the same words restore it elsewhere', async () => {
  const phone = await openWallet();
  const { page } = phone;
  assert.equal(phone.response.status(), 200);
  await page.locator('#create').waitFor();
  // The page's scripts came through the integrity guard, in the manifest's order.
  const scripts = await page.evaluate(() => Array.from(document.querySelectorAll('script[src]'), (s) => [s.getAttribute('src'), !!s.integrity]));
  assert.deepEqual(scripts, [
    ['/report.js', true],
    ['/i18n.js', true],
    ['/shop-seal.bundle.js', true],
    ['/wallet.bundle.js', true],
    ['/help.js', true],
    ['/wallet-boot.js', true],
    ['/wallet-integrity.js', false],
  ]);
  await shots(page, 'w', 'wallet-welcome');

  const words = await createWallet(page);
  assert.equal(words.split(' ').length, 12);
  const address = await page.locator('#address').textContent();
  assert.equal(address, receivingAddress(words, 0));
  const qr = page.locator('#qr');
  assert.equal(await qr.getAttribute('src'), '/api/qr?text=' + address);
  await page.waitForFunction(() => document.getElementById('qr').complete && document.getElementById('qr').naturalWidth > 0);
  const vault = JSON.parse(await storedVault(page));
  assert.deepEqual([vault.v, vault.iter, Object.keys(vault)], [2, 600000, ['v', 'iter', 'salt', 'iv', 'ct']]);
  assert.equal((await storedVault(page)).includes(words.split(' ')[0] + ' '), false, 'the words are not stored in the clear');
  await shots(page, 'w', 'wallet-home');

  // A reload asks for the password; the words never went to the server.
  await page.reload();
  await unlock(page);
  assert.equal(await page.locator('#address').textContent(), address);
  const leaked = phone.seen.filter((r) => JSON.stringify(r).includes(words.split(' ').slice(0, 3).join(' ')));
  assert.deepEqual(leaked, []);
  await phone.close();

  const other = await openWallet();
  await other.page.locator('#restore').click();
  await other.page.locator('#words').fill(words.toUpperCase().replace(/ /g, '  '));
  await fillPasswords(other.page, 'another pass 7');
  await other.page.locator('#save').click();
  await other.page.locator('#address').waitFor();
  assert.equal(await other.page.locator('#address').textContent(), address);
  await other.close();
});

test('the vault takes only passwords within the rules and words with a right checksum', async () => {
  const phone = await openWallet();
  const { page } = phone;
  await page.locator('#create').click();
  const cases = [
    ['short 1', 'short 1', '암호는 12자 이상이어야 합니다.'],
    ['1234 5678 9012', '1234 5678 9012', '암호에 글자를 하나 이상 넣어 주세요.'],
    ['onlyletterspass', 'onlyletterspass', '암호에 숫자나 기호를 하나 이상 넣어 주세요.'],
    [PASSWORD, PASSWORD + 'x', '두 암호가 같지 않습니다.'],
  ];
  for (const [pw, again, text] of cases) {
    await fillPasswords(page, pw, again);
    await page.locator('#save').click();
    assert.equal(await note(page).textContent(), text, pw);
    assert.equal(await storedVault(page), null, pw);
  }
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#restore').click();
  await page.locator('#words').fill('abandon '.repeat(11) + 'abandon');
  await fillPasswords(page, PASSWORD);
  await page.locator('#save').click();
  assert.match(await note(page).textContent(), /복구 단어를 확인해 주세요/);
  assert.equal(await storedVault(page), null);
  await phone.close();
});

test('the balance and unspent outputs are the node\'s for the payments made to the wallet\'s address', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const address = receivingAddress(await createWallet(page), 0);
  await page.locator('#balance', { hasText: '0 RVN' }).waitFor();
  assert.equal(await page.locator('#utxos li.utxo').count(), 0);

  const paid = [];
  for (const amount of ['2.5', '1.25']) {
    const r = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
    assert.equal(r.error, null);
    const height = (await shop.nodeRpc('getblockcount')).result;
    paid.push({ address, assetName: 'RVN', txid: r.result, outputIndex: 0, script: p2pkhScript(address), satoshis: Number(amount) * 1e8, height });
  }
  await indexAnswer(paid);
  const heights = (await shop.nodeRpc('getaddressutxos', [{ addresses: [address] }])).result.map((u) => [u.txid, u.height]);
  assert.deepEqual(heights.map(([t]) => t).sort(), paid.map((p) => p.txid).sort(), 'the index lists the two payments');
  await page.locator('#reload').click();
  await page.locator('#balance', { hasText: '3.75 RVN' }).waitFor();
  const lines = (await page.locator('#utxos li.utxo').allTextContents()).sort();
  const want = heights.map(([txid, h]) => `${txid === paid[0].txid ? '2.5' : '1.25'} RVN · 블록 ${h} · ${txid.slice(0, 16)}…:0`).sort();
  assert.equal(want.length, 2);
  assert.deepEqual(lines, want);
  await shots(page, 'w', 'wallet-balance');
  await phone.close();
});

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
