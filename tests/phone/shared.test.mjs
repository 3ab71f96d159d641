// The shared scripts in Chromium, as the shop server serves them, on a
// stand-in page: the explain mode, the problem report, translations, the
// tab swipe and the persona's status.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPhone, shots, startShop } from './fixture.mjs';

const MARK = 'PAGE-TEXT-7f3a';
const PAGE = `<!doctype html><html lang="ko"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>shared</title>
<style>html,body{overscroll-behavior:none}body{font:16px system-ui,sans-serif;margin:0;padding:64px 16px 96px}
#plain{margin-top:40px;padding:30px 0}
nav{position:fixed;left:0;right:0;bottom:0;display:flex;background:#faf7f2}nav button{flex:1;height:56px}
.hidden nav{display:none}</style></head><body>
<h1>문제 알리기</h1>
<p id="status">화면 문제</p>
<p id="shop-name" translate="no">화면 문제</p>
<input id="box" placeholder="무엇이 안 되는지 적어 주세요">
<button id="act" data-help="주문을 보냅니다" data-help-more="한 번만 눌러 주세요">보내기</button>
<a id="link" href="#moved">링크</a>
<div id="plain">${MARK}</div>
<div id="swipe-area" style="height:200px">swipe</div>
<div id="noswipe" class="noswipe" style="height:100px">noswipe</div>
<nav data-tabbar><button data-tab id="t1" aria-selected="true">하나</button><button data-tab id="t2">둘</button><button data-tab id="t3">셋</button></nav>
<div id="tavik">persona</div>
<script>
window.clicks = 0;
document.getElementById('act').addEventListener('click', () => window.clicks++);
for (const b of document.querySelectorAll('[data-tab]')) b.addEventListener('click', () => {
  for (const o of document.querySelectorAll('[data-tab]')) o.setAttribute('aria-selected', String(o === b));
});
window.QUORN_HELP = { '#link': ['링크 설명', '링크 더'] };
</script>
<script src="/i18n.js"></script><script src="/help.js"></script><script src="/tabs.js"></script>
<script src="/report.js"></script><script src="/tavik.js"></script>
</body></html>`;

let shop;
let browser;

before(async () => {
  shop = await startShop();
  browser = await launchBrowser();
});
after(async () => {
  await browser.close();
  await shop.stop();
});

async function openShared(options = {}) {
  const phone = await openPhone(browser, options);
  if (options.clock) await phone.page.clock.install();
  if (options.init) await phone.page.addInitScript(options.init, options.initArg);
  if (options.routes) await options.routes(phone.page);
  await phone.page.route(/\/__shared-test\.html/, (r) => r.fulfill({ contentType: 'text/html; charset=utf-8', body: PAGE }));
  await phone.page.goto(shop.base + '/__shared-test.html' + (options.suffix || ''));
  await phone.page.waitForFunction(() => window.Tavik && window.QuornHelp && window.QuornTabs && window.QuornReport && window.t);
  return phone;
}

test('explain mode catches a tap before the page sees it, and leaving it gives taps back', async () => {
  const phone = await openShared();
  const { page } = phone;
  const sheet = page.locator('.qs-help-sheet');
  await page.locator('.qs-help-btn').tap();
  await assert.doesNotReject(page.locator('.qs-help-bar').waitFor());
  await shots(page, 'a', 'help-mode');

  const cases = [
    ['#act', '주문을 보냅니다', '한 번만 눌러 주세요'],
    ['#link', '링크 설명', '링크 더'],
    ['#plain', '설명이 아직 없습니다', null],
  ];
  for (const [selector, text, more] of cases) {
    await page.locator(selector).tap();
    assert.equal(await sheet.locator('p').first().textContent(), text, selector);
    if (more) {
      await sheet.getByText('더 보기').tap();
      assert.equal(await sheet.locator('.qs-help-more').textContent(), more, selector);
    } else {
      assert.equal(await sheet.getByText('더 보기').count(), 0, selector);
    }
  }
  assert.equal(await page.evaluate(() => window.clicks), 0, 'the page never saw the tap');
  assert.equal(await page.evaluate(() => location.hash), '', 'the link was not followed');

  await page.locator('.qs-help-bar').getByText('끝내기').tap();
  assert.equal(await page.locator('.qs-help-bar').count(), 0);
  await page.locator('#act').tap();
  await page.locator('#link').tap();
  assert.equal(await page.evaluate(() => window.clicks), 1);
  assert.equal(await page.evaluate(() => location.hash), '#moved');
  await phone.close();
});

test('a problem report carries the page situation and kept errors, never storage or page text', async () => {
  const secrets = { 'qs-mine:shop': '[{"a":"RSecretAddr"}]', 'quorn-secret-vault': 'vault-bytes-91c2' };
  const sent = [];
  let answer = 200;
  const phone = await openShared({
    init: (s) => {
      for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
      sessionStorage.setItem('qs-seal:/admin', 'token-in-session-55');
      window.QUORN_SCREEN = '테스트 화면';
      window.QUORN_STATE = () => ({ view: 'list', rows: 2, paying: false, shown: 'PAGE-TEXT-7f3a' });
    },
    initArg: secrets,
    suffix: '?x=1#frag',
    routes: (page) =>
      page.route('**/api/bug-reports', async (r) => {
        sent.push({ method: r.request().method(), type: r.request().headers()['content-type'], body: r.request().postData() });
        await r.fulfill({ status: answer, contentType: 'application/json', body: answer === 200 ? '{"ok":true}' : '{"error":"x"}' });
      }),
  });
  const { page } = phone;
  await page.evaluate(() => {
    setTimeout(() => {
      throw new Error('boom in a timer');
    });
    Promise.reject(new Error('refused promise'));
    console.error('logged failure');
  });
  await page.waitForFunction(() => window.QuornReport.context().errors.length === 3);

  await page.locator('.qs-report-btn').tap();
  const sheet = page.locator('.qs-report-sheet');
  await sheet.locator('[data-category="send-failed"]').tap();
  await sheet.locator('textarea').fill('돈이 안 가요');
  await sheet.getByText('보내기', { exact: true }).tap();
  await sheet.getByText('보내 주셔서 고맙습니다. 살펴보겠습니다.').waitFor();
  await shots(page, 'a', 'report-sheet');

  assert.equal(sent.length, 1);
  assert.equal(sent[0].method, 'POST');
  assert.equal(sent[0].type, 'application/json');
  const body = JSON.parse(sent[0].body);
  assert.equal(body.title, '보내기가 안 돼요 — 돈이 안 가요');
  assert.equal(body.description, '돈이 안 가요');
  assert.equal(body.category, 'send-failed');
  assert.equal(body.page_url, shop.base + '/__shared-test.html');
  assert.equal(body.device_info, await page.evaluate(() => navigator.userAgent));
  const c = body.context;
  assert.deepEqual(Object.keys(c), ['surface', 'screen', 'pathname', 'host', 'state', 'viewport', 'dpr', 'theme', 'lang', 'standalone', 'online', 'ua', 'errors']);
  assert.equal(c.surface, 'web');
  assert.equal(c.screen, '테스트 화면');
  assert.equal(c.pathname, '/__shared-test.html');
  assert.equal(c.host, new URL(shop.base).host);
  assert.deepEqual(c.state, { rows: 2, paying: false });
  assert.equal(c.viewport, '390x844');
  assert.equal(c.dpr, 2);
  assert.equal(c.theme, 'light');
  assert.equal(c.lang, 'ko');
  assert.equal(c.online, true);
  assert.deepEqual(
    c.errors.map((e) => e.message.replace(/^Uncaught (Error: )?/, '')).sort(),
    ['boom in a timer', 'logged failure', 'refused promise'],
  );
  for (const e of c.errors) assert.match(e.at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  // Nothing of the browser's storage or the page's own text rides along.
  for (const never of [...Object.keys(secrets), ...Object.values(secrets), 'qs-seal', 'token-in-session-55', MARK, '링크', '#frag', 'x=1']) {
    assert.ok(!sent[0].body.includes(never), `the report carries "${never}"`);
  }

  // An empty text is not sent; a refused report says so.
  await sheet.locator('textarea').fill('   ');
  await sheet.getByText('보내기', { exact: true }).tap();
  assert.equal(sent.length, 1);
  answer = 500;
  await sheet.locator('textarea').fill('또 안 가요');
  await sheet.getByText('보내기', { exact: true }).tap();
  await sheet.getByText('보내지 못했습니다. 잠시 뒤 다시 해 주세요.').waitFor();
  assert.equal(sent.length, 2);
  assert.equal(JSON.parse(sent[1].body).title, '보내기가 안 돼요 — 또 안 가요', 'the chosen kind stays chosen');
  await phone.close();
});

test('a problem report goes through the shop server to the product service', async () => {
  const phone = await openShared();
  const { page } = phone;
  await page.locator('.qs-report-btn').tap();
  const sheet = page.locator('.qs-report-sheet');
  await sheet.locator('[data-category="send-failed"]').tap();
  await sheet.locator('textarea').fill('결제가 멈춰요');
  await sheet.getByText('보내기', { exact: true }).tap();
  await sheet.getByText('보내 주셔서 고맙습니다. 살펴보겠습니다.').waitFor();
  const got = await shop.reports();
  const mine = got.filter((r) => r.description === '결제가 멈춰요');
  assert.equal(mine.length, 1, JSON.stringify(got));
  assert.equal(mine[0].title, '보내기가 안 돼요 — 결제가 멈춰요');
  assert.equal(mine[0].category, 'send-failed');
  assert.equal(mine[0].context.surface, 'customer-phone', 'the shop server says where it came from');
  await phone.close();
});

test('a Japanese browser sees Japanese, also for text added later, and never the shop\'s own words translated', async () => {
  const phone = await openShared({ locale: 'ja-JP', clock: true });
  const { page } = phone;
  const seen = () =>
    page.evaluate(() => ({
      lang: document.documentElement.lang,
      qn: window.QNLANG,
      h1: document.querySelector('h1').textContent,
      status: document.getElementById('status').textContent,
      shop: document.getElementById('shop-name').textContent,
      placeholder: document.getElementById('box').placeholder,
      t: window.t('화면 문제'),
      untranslated: window.t('사전에 없는 말'),
    }));
  assert.deepEqual(await seen(), {
    lang: 'ja',
    qn: 'ja',
    h1: '問題を報告',
    status: '画面の問題',
    shop: '화면 문제',
    placeholder: '何がうまくいかないか書いてください',
    t: '画面の問題',
    untranslated: '사전에 없는 말',
  });
  await page.evaluate(() => {
    const p = document.createElement('p');
    p.id = 'later';
    p.textContent = '  설명이 아직   없습니다 ';
    document.body.appendChild(p);
  });
  await page.clock.runFor(60);
  // Without the Korean spaces around it: Japanese puts none between words.
  assert.equal(await page.locator('#later').textContent(), 'まだ説明がありません');

  // The choice is offered before the first heading and kept.
  await page.evaluate(() => window.mountLangPick());
  assert.equal(await page.evaluate(() => document.querySelector('.qs-lang-pick').nextElementSibling.tagName), 'H1');
  await Promise.all([page.waitForEvent('load'), page.locator('.qs-lang-pick').selectOption('en')]);
  assert.equal(await page.evaluate(() => window.QNLANG), 'en');
  assert.equal(await page.evaluate(() => localStorage.getItem('quorn-dorod-lang')), 'en');
  assert.equal(await page.locator('#status').textContent(), 'Screen problem');
  await phone.close();
});

// One finger through the browser's touch input.
async function swipe(page, from, to) {
  const cdp = await page.context().newCDPSession(page);
  const point = ([x, y]) => [{ x, y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(from) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point([(from[0] + to[0]) / 2, (from[1] + to[1]) / 2]) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: point(to) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

test('a sideways swipe moves to the neighbouring tab, except where it must not', async () => {
  const phone = await openShared({ clock: true });
  const { page } = phone;
  const hint = page.locator('.qs-swipe-hint');
  assert.equal(await hint.textContent(), '← 좌우로 밀어도 옮겨집니다 →');
  await page.clock.runFor(3600);
  assert.equal(await hint.count(), 0);
  assert.equal(await page.evaluate(() => localStorage.getItem('rvn-swipe-told')), '1');
  const current = () => page.evaluate(() => document.querySelector('[data-tab][aria-selected="true"]').id);
  const area = await page.locator('#swipe-area').boundingBox();
  const y = area.y + 50;
  await swipe(page, [300, y], [150, y]);
  assert.equal(await current(), 't2');
  await swipe(page, [150, y], [300, y]);
  assert.equal(await current(), 't1');
  await swipe(page, [10, y], [300, y]);
  await swipe(page, [300, y], [150, y + 100]);
  const noswipe = await page.locator('#noswipe').boundingBox();
  await swipe(page, [300, noswipe.y + 50], [150, noswipe.y + 50]);
  assert.equal(await current(), 't1', 'edge, steep and noswipe swipes move nothing');
  await page.evaluate(() => document.body.classList.add('hidden'));
  await swipe(page, [300, y], [150, y]);
  assert.equal(await current(), 't1', 'no swipe while the bar is hidden');
  await phone.close();
});

test('the persona is hidden from guests and shown asleep to the owner while the assistant sleeps', async () => {
  const phone = await openShared();
  const { page } = phone;
  const asks = [];
  page.on('request', (r) => r.url().endsWith('/api/ai-status') && asks.push(r.url()));
  const seen = await page.evaluate(async () => {
    const guest = document.getElementById('tavik');
    const owner = document.createElement('div');
    document.body.appendChild(owner);
    let woke = false;
    const a = await window.Tavik.mount(guest, 'guest', () => (woke = true));
    const b = await window.Tavik.mount(owner, 'owner', () => (woke = true));
    return {
      a,
      b,
      woke,
      guestHidden: guest.hidden && getComputedStyle(guest).display === 'none',
      ownerFace: owner.querySelector('img') && owner.querySelector('img').getAttribute('src'),
    };
  });
  assert.deepEqual(seen, { a: false, b: false, woke: false, guestHidden: true, ownerFace: '/dorod-sleep.webp' });
  assert.ok(asks.length <= 1, 'asked once per page');
  await phone.close();
});
