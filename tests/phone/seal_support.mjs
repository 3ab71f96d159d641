// The shop's half of sealed requests for the browser tests: opens what the
// page sends with the shop's own seal key (read from the shop's data home)
// so that a test can answer routes the server does not serve yet, and
// watches every request the page makes.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, after } from 'node:test';
import './seal_modules.mjs';
import { launchBrowser, openPhone, startShop } from './fixture.mjs';

const { x25519 } = await import('@noble/curves/ed25519.js');
const { hkdf } = await import('@noble/hashes/hkdf.js');
const { sha256 } = await import('@noble/hashes/sha2.js');
const { xchacha20poly1305 } = await import('@noble/ciphers/chacha.js');
const seal = await import('../../phone/seal/seal.mjs');

export const { fromHex, toHex, sealRequest, openReply } = seal;

const enc = (s) => new TextEncoder().encode(s);
const cat = seal.concat;

// The role tokens and the desk key pair of the running shop, read from its
// data home (QUORN_DOROD_HOME, set by the test program). The seal key is
// made on the first sealed request; one that no token opens makes it.
export async function shopSecrets(base) {
  const home = process.env.QUORN_DOROD_HOME;
  if (!home) throw new Error('QUORN_DOROD_HOME is not set: run through test_phone');
  const keyFile = join(home, 'shop-seal-key.json');
  if (!existsSync(keyFile)) {
    const envelope = { v: 1, eph: '09'.repeat(32), n: '00'.repeat(24), ct: '00'.repeat(16) };
    await fetch(base + '/api/scan/sealed', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(envelope),
    });
  }
  const tokens = JSON.parse(readFileSync(join(home, 'tokens.json'), 'utf8'));
  const sk = fromHex(JSON.parse(readFileSync(keyFile, 'utf8')).sk);
  return {
    owner: tokens.owner,
    staff: tokens.staff,
    scanner: tokens.scanner,
    deskSecret: sk,
    desk: toHex(x25519.getPublicKey(sk)),
  };
}

// The link a phone gets: path, then the pair in the fragment.
export const roleLink = (base, path, token, desk) => `${base}${path}#t=${token}&k=${desk}`;

// Opens an envelope as the shop does: {role, token, inner, key, eph, n}, or
// null when no role's token opens it.
export function openEnvelope(secrets, envelope) {
  const eph = fromHex(envelope.eph);
  const n = fromHex(envelope.n);
  const ct = fromHex(envelope.ct);
  const shared = x25519.getSharedSecret(secrets.deskSecret, eph);
  const ad = cat(enc('qs-shop-seal-v1/req'), eph, fromHex(secrets.desk));
  for (const role of ['owner', 'staff', 'scanner']) {
    const token = secrets[role];
    if (!token) continue;
    const key = hkdf(sha256, shared, sha256(enc(token)), enc('qs-shop-seal-v1'), 32);
    try {
      const plain = xchacha20poly1305(key, n, ad).decrypt(ct);
      return { role, token, inner: JSON.parse(new TextDecoder().decode(plain)), key, eph, n };
    } catch {
      // not this role's
    }
  }
  return null;
}

// The sealed answer to an opened request.
export function sealAnswer(opened, status, body) {
  const n = crypto.getRandomValues(new Uint8Array(24));
  const inner = body === undefined ? { v: 1, status } : { v: 1, status, body };
  const ad = cat(enc('qs-shop-seal-v1/res'), opened.eph, opened.n);
  const ct = xchacha20poly1305(opened.key, n, ad).encrypt(enc(JSON.stringify(inner)));
  return { v: 1, n: toHex(n), ct: toHex(ct) };
}

// Answers sealed calls to the given paths (the part before "?") in the
// test: handlers[path](inner, opened) → {status, body} or a promise of it.
// Every other sealed call goes on to the real server. `seen` collects every
// opened inner request.
export async function standIns(page, secrets, handlers = {}) {
  const seen = [];
  await page.route('**/api/scan/sealed', async (route) => {
    let opened = null;
    try {
      opened = openEnvelope(secrets, JSON.parse(route.request().postData() || 'null'));
    } catch {
      opened = null;
    }
    if (opened) seen.push({ role: opened.role, ...opened.inner });
    const handler = opened && handlers[opened.inner.path.split('?')[0]];
    if (!handler) return route.fallback();
    const { status = 200, body } = (await handler(opened.inner, opened)) || {};
    if (status === 'lost') return route.abort('connectionreset');
    return route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify(sealAnswer(opened, status, body)),
    });
  });
  return seen;
}

// Every request the page makes, with its headers and body.
export function watchRequests(page) {
  const all = [];
  page.on('request', (r) =>
    all.push({ url: r.url(), type: r.resourceType(), method: r.method(), headers: r.headers(), body: r.postData() }),
  );
  return all;
}

// Requests that would give the token away: the header, or the token's
// text anywhere in the address or body.
export function leaks(requests, tokens) {
  return requests.filter(
    (r) =>
      'x-quorn-token' in r.headers ||
      tokens.some((t) => t && (r.url.split('#')[0].includes(t) || (r.body || '').includes(t))),
  );
}

// A sealed call from the test itself to the real server.
export async function sealedCall(base, secrets, role, method, path, body) {
  const s = sealRequest({
    token: secrets[role],
    desk: secrets.desk,
    method,
    path,
    body: method === 'GET' ? null : body || {},
    ts: Math.floor(Date.now() / 1000),
    random: (n) => crypto.getRandomValues(new Uint8Array(n)),
  });
  const res = await fetch(base + '/api/scan/sealed', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(s.envelope),
  });
  const opened = openReply(await res.json(), s);
  if (!opened) throw new Error(`sealed ${method} ${path}: no sealed answer (HTTP ${res.status})`);
  return opened;
}

// The shared browser, the running shop and its secrets for one test file:
// filled before its first test, put back after its last.
export function roleSuite() {
  const suite = {};
  before(async () => {
    suite.browser = await launchBrowser();
    suite.shop = await startShop();
    suite.secrets = await shopSecrets(suite.shop.base);
  });
  after(async () => {
    // Only the profile is changed by these files; it goes back to the default.
    await suite.shop.setProfile(null);
    await suite.browser.close();
  });
  return suite;
}

// A phone opening a role page through its link: every request watched,
// sealed calls to `handlers` answered in the test. `beforeGoto(page)` runs
// first (a clock, a script of the test's own).
export async function openRolePage(suite, path, role, handlers = {}, beforeGoto = async () => {}) {
  const phone = await openPhone(suite.browser);
  const requests = watchRequests(phone.page);
  const seen = await standIns(phone.page, suite.secrets, handlers);
  await beforeGoto(phone.page);
  await phone.page.goto(roleLink(suite.shop.base, path, suite.secrets[role], suite.secrets.desk));
  await phone.page.waitForURL(suite.shop.base + path);
  return { ...phone, requests, seen };
}
