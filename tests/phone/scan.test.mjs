// The door scanner page: what a check shows, that only the latest check is
// shown, checking in, and registering a ticket holder as a member. The door
// routes are answered in the test (the shop server does not serve them
// yet), inside the seal, as the shop would.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { leaks, openRolePage, roleSuite } from './seal_support.mjs';

const suite = roleSuite();

const PASS = { found: true, kind: 'pass', name: '요가 10회권', valid: true, why: null, left: 12, asset: 'YOGA-7Q2', used_today: 2, until: 20270305 };

const openScanner = (handlers) => openRolePage(suite, '/scan', 'scanner', handlers);

async function check(page, query) {
  await page.fill('#q', query);
  await page.click('#go');
}

const factsOf = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#facts dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));

test('a check shows the verdict and what the answer says about the pass or member', async () => {
  const answers = {
    pass: PASS,
    late: { ...PASS, valid: false, why: '기간이 끝났습니다', used_today: 0, left: 0 },
    member: { found: true, name: '김하늘', valid: true, why: null, left: 3, asset: 'M-0042', kind: 'punch' },
    nobody: { found: false },
  };
  const s = await openScanner({ '/api/scan/check': (inner) => ({ body: answers[inner.body.query] }) });
  const cases = [
    ['pass', '들어오세요', null, [['표', '요가 10회권'], ['코드', 'YOGA-7Q2'], ['마지막 날', '3월 5일까지'], ['남은 날', '12일'], ['오늘 입장', '2번']]],
    ['late', '안 됩니다', '기간이 끝났습니다', [['표', '요가 10회권'], ['코드', 'YOGA-7Q2'], ['마지막 날', '3월 5일까지'], ['남은 날', '0일']]],
    ['member', '들어오세요', null, [['이름', '김하늘'], ['회원 번호', 'M-0042'], ['남은 것', '3']]],
    ['nobody', '찾지 못함', null, []],
  ];
  for (const [query, verdict, why, facts] of cases) {
    await check(s.page, query);
    await s.page.locator('#verdict', { hasText: verdict }).waitFor();
    await s.page.waitForFunction(() => document.getElementById('status').textContent === '');
    assert.equal(await s.page.locator('#why').isVisible(), why !== null, query);
    if (why) assert.equal(await s.page.textContent('#why'), why);
    assert.deepEqual(await factsOf(s.page), facts, query);
    if (query === 'pass') await shots(s.page, 'p-c', 'scan-pass');
  }
  assert.deepEqual(
    s.seen.map((x) => [x.role, x.m, x.path, x.body.query]),
    Object.keys(answers).map((q) => ['scanner', 'POST', '/api/scan/check', q]),
  );
  assert.deepEqual(leaks(s.requests, [suite.secrets.scanner]), []);
  await s.close();
});

test('only the latest check is shown, even when an older answer comes later', async () => {
  let releaseFirst;
  const firstHeld = new Promise((resolve) => (releaseFirst = resolve));
  const s = await openScanner({
    '/api/scan/check': async (inner) => {
      if (inner.body.query === 'slow') {
        await firstHeld;
        return { body: { found: false } };
      }
      return { body: PASS };
    },
  });
  await check(s.page, 'slow');
  await check(s.page, 'fast');
  await s.page.locator('#verdict', { hasText: '들어오세요' }).waitFor();
  const slowDone = s.page.waitForEvent('requestfinished', (r) => r.url().endsWith('/api/scan/sealed'));
  releaseFirst();
  await slowDone;
  // The page has read and dropped the slow answer once its tasks have run.
  await s.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(await s.page.textContent('#verdict'), '들어오세요');
  assert.equal(s.seen.length, 2);
  await s.close();
});

test('checking in, and a refusal shown as the shop words it', async () => {
  const entries = [];
  const s = await openScanner({
    '/api/scan/check': () => ({ body: PASS }),
    '/api/scan/in': (inner) => {
      entries.push(inner.body);
      return entries.length === 1
        ? { body: { code: 'YOGA-7Q2', valid: true, used_today: 3 } }
        : { status: 400, body: { error: '오늘은 이미 들어왔습니다' } };
    },
  });
  await check(s.page, 'YOGA-7Q2');
  await s.page.click('#enter');
  await s.page.locator('#enter-out', { hasText: '입장을 기록했습니다.' }).waitFor();
  assert.equal(await s.page.locator('#enter').isVisible(), false);
  await check(s.page, 'YOGA-7Q2');
  await s.page.click('#enter');
  await s.page.locator('#enter-out', { hasText: '오늘은 이미 들어왔습니다 (400)' }).waitFor();
  assert.deepEqual(entries, [{ asset: 'YOGA-7Q2' }, { asset: 'YOGA-7Q2' }]);
  await s.close();
});

test('registering a ticket holder asks for consent and sends the policy version', async () => {
  const sent = [];
  const policy = {
    groups: ['아침반', '<b>저녁반</b>'],
    level: 'name_last4',
    retention_months: 6,
    consent_version: 'member-privacy-v4',
    consent_text: { ko: '이름과 전화 끝 4자리를 6개월 보관합니다.', en: 'Name and last 4 digits kept 6 months.', ja: '', zh: '' },
  };
  const s = await openScanner({
    '/api/scan/check': () => ({ body: PASS }),
    '/api/scan/member-policy': () => ({ body: policy }),
    '/api/scan/member': (inner) => {
      sent.push(inner.body);
      return { body: { code: 'YOGA-7Q2', name: '박solar', until: 20270305 } };
    },
  });
  await check(s.page, 'YOGA-7Q2');
  await s.page.click('#join');
  await s.page.locator('#m-consent-text', { hasText: '이름과 전화 끝 4자리를 6개월 보관합니다.' }).waitFor();
  assert.equal(await s.page.textContent('#m-phone-label'), '전화번호 끝 4자리');
  // A group name is the shop's text, shown as text.
  assert.deepEqual(await s.page.locator('#m-groups span').allTextContents(), ['아침반', '<b>저녁반</b>']);
  await s.page.fill('#m-name', '박solar');
  await s.page.fill('#m-phone', '1234');
  await s.page.click('#m-save');
  await s.page.locator('#member-out', { hasText: '개인정보 안내에 동의해야 등록할 수 있습니다.' }).waitFor();
  assert.deepEqual(sent, []);
  await s.page.check('#m-consent');
  await s.page.check('#m-groups input[value="<b>저녁반</b>"]');
  await s.page.click('#m-save');
  await s.page.locator('#member-out', { hasText: '회원으로 등록했습니다.' }).waitFor();
  assert.deepEqual(sent, [
    { code: 'YOGA-7Q2', name: '박solar', phone: '1234', consent: true, consent_version: 'member-privacy-v4', memo: '', groups: ['<b>저녁반</b>'] },
  ]);
  await s.close();
});

test('answers holding markup show as text and run nothing', async () => {
  const evil = '<img src=x onerror="window.__ran=1">"><script>window.__ran=2</script>';
  const s = await openScanner({
    '/api/scan/check': () => ({ body: { ...PASS, name: evil, asset: evil, valid: false, why: evil } }),
  });
  await check(s.page, 'x');
  await s.page.locator('#verdict', { hasText: '안 됩니다' }).waitFor();
  assert.equal(await s.page.textContent('#why'), evil);
  assert.deepEqual((await factsOf(s.page)).slice(0, 2), [['표', evil], ['코드', evil]]);
  assert.equal(await s.page.evaluate(() => window.__ran), undefined);
  assert.equal(await s.page.locator('#result img, #result script').count(), 0);
  await s.close();
});
