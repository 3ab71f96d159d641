// The wallet's start-up guard in Chromium: the guard and the scripts come
// from the shop server; the page naming them and the manifest are stand-ins
// served in the browser, so each case can give the guard a manifest of its
// own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { launchBrowser, openPhone, shots, startShop } from './fixture.mjs';

const LOCK_TEXT =
  '지갑 파일의 무결성을 확인하지 못해 잠갔습니다. 다시 열어도 같은 문제가 나면 사용을 멈추고 대표에게 확인해 주세요. 저장된 금고는 삭제하지 않았습니다.';
// Six scripts the server serves today, in a page's order.
const SCRIPTS = ['/report.js', '/i18n.js', '/shop-seal.bundle.js', '/tabs.js', '/help.js', '/tavik.js'];

let shop;
let browser;
const served = new Map();

before(async () => {
  shop = await startShop();
  browser = await launchBrowser();
  for (const path of SCRIPTS) {
    const res = await fetch(shop.base + path);
    assert.equal(res.status, 200, path);
    served.set(path, Buffer.from(await res.arrayBuffer()));
  }
});
after(async () => {
  await browser.close();
  await shop.stop();
});

const digest = (bytes) => 'sha256-' + createHash('sha256').update(bytes).digest('base64');

function goodManifest() {
  return { version: 1, sourceDigest: '0'.repeat(64), assets: Object.fromEntries(SCRIPTS.map((p) => [p, digest(served.get(p))])) };
}

const testPage = (scripts) =>
  '<!doctype html><html><head><meta charset="utf-8"><title>wallet</title></head><body><p id="page">지갑</p>' +
  scripts.map((p) => `<script type="application/json" data-wallet-src="${p}"></script>`).join('') +
  '<script src="/wallet-integrity.js"></script></body></html>';

// A phone showing the stand-in page with the manifest given; the guard's
// failure events are collected in window.__failed.
async function openGuarded({ manifest, scripts = SCRIPTS, clock = false, changeHelp = null }) {
  const phone = await openPhone(browser);
  const { page } = phone;
  if (clock) await page.clock.install();
  await page.addInitScript(() => {
    window.__failed = [];
    window.addEventListener('wallet-integrity-failed', (e) => window.__failed.push(e.detail && e.detail.reason));
  });
  await page.route('**/__wallet-test.html', (r) => r.fulfill({ contentType: 'text/html; charset=utf-8', body: testPage(scripts) }));
  await page.route('**/wallet-integrity.json', (r) =>
    r.fulfill({ contentType: 'application/json', headers: { 'cache-control': 'no-store' }, body: JSON.stringify(manifest) }),
  );
  phone.helpChanged = false;
  await page.route('**/help.js', async (r) => {
    if (!phone.helpChanged && !changeHelp) return r.fallback();
    const bytes = Buffer.from(served.get('/help.js'));
    bytes[10] = bytes[10] === 0x20 ? 0x0a : 0x20;
    return r.fulfill({ contentType: 'application/javascript; charset=utf-8', body: bytes });
  });
  await page.goto(shop.base + '/__wallet-test.html');
  return phone;
}

async function lockedWith(page) {
  await page.getByText(LOCK_TEXT).waitFor();
  return page.evaluate(() => ({
    alert: document.querySelector('[role="alert"]').textContent,
    bodyChildren: document.body.children.length,
    failed: window.__failed,
    loaded: Array.from(document.querySelectorAll('script[src]'))
      .map((s) => s.getAttribute('src'))
      .filter((src) => src !== '/wallet-integrity.js'),
  }));
}

test('a manifest matching the served scripts loads them in order with their integrity values', async () => {
  const manifest = goodManifest();
  const phone = await openGuarded({ manifest });
  const { page } = phone;
  await page.waitForFunction(() => window.Tavik && window.QuornHelp && window.QuornTabs && window.QuornReport);
  const seen = await page.evaluate(() => ({
    scripts: Array.from(document.querySelectorAll('script[src]')).map((s) => [s.getAttribute('src'), s.integrity, s.crossOrigin]),
    failed: window.__failed,
    locked: document.body.textContent.includes('무결성을 확인하지 못해'),
    page: document.getElementById('page') && document.getElementById('page').textContent,
  }));
  assert.deepEqual(seen.scripts, [...SCRIPTS.map((p) => [p, manifest.assets[p], 'anonymous']), ['/wallet-integrity.js', '', null]]);
  assert.deepEqual(seen.failed, []);
  assert.equal(seen.locked, false);
  assert.equal(seen.page, '지갑');
  await phone.close();
});

test('a manifest the page does not match locks the page before any script runs', async () => {
  const good = goodManifest();
  const cases = [
    ['seven members for six scripts', { ...good, assets: { ...good.assets, '/wallet.bundle.js': good.assets['/help.js'] } }, SCRIPTS, 'manifest'],
    ['version 2', { ...good, version: 2 }, SCRIPTS, 'manifest'],
    ['a script named twice', good, [...SCRIPTS.slice(0, 5), '/report.js'], 'manifest'],
    ['a value that is no digest', { ...good, assets: { ...good.assets, '/tabs.js': 'sha256-short=' } }, SCRIPTS, 'asset'],
    [
      'a script path outside the rule',
      { ...good, assets: { ...Object.fromEntries(Object.entries(good.assets).slice(0, 5)), '/Tavik.js': good.assets['/tavik.js'] } },
      [...SCRIPTS.slice(0, 5), '/Tavik.js'],
      'asset',
    ],
  ];
  for (const [what, manifest, scripts, reason] of cases) {
    const phone = await openGuarded({ manifest, scripts });
    const seen = await lockedWith(phone.page);
    assert.equal(seen.alert, LOCK_TEXT, what);
    assert.equal(seen.bodyChildren, 1, what);
    assert.deepEqual(seen.failed, [reason], what);
    assert.deepEqual(seen.loaded, [], `${what}: no script was added`);
    await phone.close();
  }
});

test('one changed byte of /help.js locks the page at opening, with the failure event', async () => {
  const phone = await openGuarded({ manifest: goodManifest(), changeHelp: true });
  const seen = await lockedWith(phone.page);
  assert.equal(seen.alert, LOCK_TEXT);
  assert.deepEqual(seen.failed, ['integrity']);
  assert.deepEqual(seen.loaded, []);
  await phone.close();
});

test('a script changed while the page is open locks it at the next check: a minute on, or back in view', async () => {
  const triggers = [
    ['a minute on', (page) => page.clock.runFor(60_000)],
    [
      'back in view',
      (page) =>
        page.evaluate(() => {
          Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
          document.dispatchEvent(new Event('visibilitychange'));
        }),
    ],
  ];
  for (const [what, trigger] of triggers) {
    const phone = await openGuarded({ manifest: goodManifest(), clock: true });
    const { page } = phone;
    await page.waitForFunction(() => window.Tavik && window.QuornHelp);
    assert.equal(await page.getByText(LOCK_TEXT).count(), 0, what);
    phone.helpChanged = true;
    await trigger(page);
    const seen = await lockedWith(page);
    assert.deepEqual(seen.failed, ['integrity'], what);
    await phone.close();
  }
});

test('a browser that is not this computer\'s own gets the refusal page with the web wallet link', async () => {
  // The test server listens on another port than the shop's, so its own
  // address does not count as this computer's browser either.
  await shop.setWebWallet('https://wallet.example/open?from=shop&x="1"');
  const phone = await openPhone(browser);
  const { page } = phone;
  const res = await page.goto(shop.base + '/wallet');
  assert.equal(res.status(), 403);
  const link = page.getByRole('link', { name: 'HTTPS Quillstone 지갑' });
  assert.equal(await link.getAttribute('href'), 'https://wallet.example/open?from=shop&x="1"');
  assert.equal(await link.getAttribute('rel'), 'noreferrer');
  assert.equal(await page.getByRole('heading').textContent(), '안전한 지갑 연결이 필요합니다');
  assert.equal(await page.evaluate(() => document.scripts.length), 0);
  await shots(page, 'a', 'wallet-refusal');
  await shop.setWebWallet('');
  await phone.close();
});
