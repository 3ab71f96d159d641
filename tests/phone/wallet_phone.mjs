// What the phone wallet's test files share. The wallet page is served only
// to this computer's own browser (loopback, port 8790, no forwarding
// headers); the test server listens elsewhere, so the tab opens
// http://127.0.0.1:8790/wallet (or localhost:8790) and the context's proxy
// hands every request of that origin to the test server with the Host
// header the browser sent.
import { before, after } from 'node:test';
import http from 'node:http';
import './seal_modules.mjs';
import { launchBrowser, openPhone, startShop } from './fixture.mjs';

export const { receivingAddress } = await import('../../phone/walletpage/keys.mjs');
const { base58check } = await import('@scure/base');
const { sha256 } = await import('@noble/hashes/sha2.js');

export const p2pkhScript = (address) => '76a914' + Buffer.from(base58check(sha256).decode(address).slice(1)).toString('hex') + '88ac';

export const LOCAL = 'http://127.0.0.1:8790';
export const VAULT_KEY = 'quorn.dorod.wallet.v1';
export const LOCK_TEXT =
  '지갑 파일의 무결성을 확인하지 못해 잠갔습니다. 다시 열어도 같은 문제가 나면 사용을 멈추고 대표에게 확인해 주세요. 저장된 금고는 삭제하지 않았습니다.';
export const CHANGED_TEXT = '다른 탭에서 지갑 금고가 바뀌었습니다. 아무것도 저장하지 않았습니다. 이 화면을 다시 열어 주세요.';
export const CHECK_TEXT = '새 금고를 다시 열어 확인하지 못해 저장하지 않았습니다. 다시 시도해 주세요.';
export const LOCKED_TEXT = '지갑이 잠겨 저장하지 않았습니다.';
export const PUBLISH_LIMIT_TEXT = '서명된 이벤트는 32 KB까지 올릴 수 있습니다. 내용을 줄여 다시 올려 주세요.';
export const PASSWORD = 'correct horse 9';

export let shop;
export let browser;
// Whether the node's address index answers are scripted (see indexAnswer).
let scriptedIndex = false;

// The address index's answer for the wallet's lookups. The suite's node
// runs without its address index; then the index's answer is scripted,
// with the members the node's own "getaddressutxos" gives, so the lookup
// never falls back to a public explorer on the internet.
export async function indexAnswer(outputs) {
  if (!scriptedIndex) return;
  await shop.nodeRpc('sim_clear_faults');
  await shop.nodeRpc('sim_fault', [{ method: 'getaddressutxos', kind: 'result', count: -1, result: outputs }]);
}

// Starts the shop server and the browser before the file's tests and stops
// them after.
export function walletShop() {
  before(async () => {
    shop = await startShop();
    // A node on the network: one without a peer cannot know the chain, and
    // the wallet's chain reads say it is catching up.
    await shop.nodeRpc('sim_peers', [8]);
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
}

// One request of the 8790 origin, made to the test server (`base`, this
// file's shop unless given). `headers` are added or replace the browser's;
// `alter` may change an answer's bytes; `meanwhile(body text)` runs once the
// server answered and before the page has the answer; with `lose` the
// server answers but the answer never reaches the page.
export async function forward(route, { headers = {}, alter, meanwhile, seen = [], base = shop.base, lose = false }) {
  const req = route.request();
  const url = new URL(req.url());
  const sent = { ...(await req.allHeaders()), host: url.host, ...headers };
  const body = req.postDataBuffer();
  seen.push({ path: url.pathname, method: req.method(), headers: sent, bytes: body ? body.length : 0 });
  const target = new URL(base);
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
  if (meanwhile) await meanwhile(answer.body.toString());
  if (lose) return route.abort('connectionreset');
  const flat = Object.fromEntries(Object.entries(answer.headers).map(([k, v]) => [k, Array.isArray(v) ? v.join(', ') : String(v)]));
  const bytes = alter ? alter(url.pathname, answer.body) : answer.body;
  delete flat['content-length'];
  return route.fulfill({ status: answer.status, headers: flat, body: bytes });
}

const WALLET_ORIGINS = [LOCAL, 'http://localhost:8790'];

// A phone tab on the shop computer itself. Tabs opened with `context`
// share its storage, as two tabs of one browser do, and its proxy. With
// `headers` or `alter` the tab's requests of the wallet's origin are
// forwarded one by one, and recorded in the tab's `seen`. `answer` is the
// new phone's proxy's (startProxy).
export async function openWallet({ headers, alter, context, path = '/wallet', init, origin = LOCAL, answer } = {}) {
  const phone = context
    ? { context, page: await context.newPage(), foreign: [], seen: [], close: () => {} }
    : await openPhone(browser, { serve: Object.fromEntries([...new Set([...WALLET_ORIGINS, origin])].map((o) => [o, shop.base])), answer });
  if (init) await phone.page.addInitScript(init);
  if (headers || alter) await phone.page.route(origin + '/**', (route) => forward(route, { headers, alter, seen: phone.seen }));
  phone.response = await phone.page.goto(origin + path);
  return phone;
}

export const note = (page) => page.locator('#note');

export async function fillPasswords(page, pw, again = pw) {
  await page.locator('#new-password').fill(pw);
  await page.locator('#new-password-again').fill(again);
}

// Creates a wallet from the welcome view; answers its words.
export async function createWallet(page) {
  await page.locator('#create').click();
  const words = (await page.locator('#new-words').textContent()).trim();
  await fillPasswords(page, PASSWORD);
  await page.locator('#save').click();
  await page.locator('#address').waitFor();
  return words;
}

// Opens the vault; `shown` is what the opened view shows.
export async function unlock(page, pw = PASSWORD, shown = '#address') {
  await page.locator('#password').fill(pw);
  await page.locator('#open').click();
  await page.locator(shown).waitFor();
}

export const storedVault = (page) => page.evaluate((k) => localStorage.getItem(k), VAULT_KEY);
