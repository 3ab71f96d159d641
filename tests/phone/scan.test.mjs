// The door scanner page against the shop's own door routes and books: what
// a check shows, checking in, a refusal in the shop's words, registering a
// ticket holder as a member, and markup shown as text. Only the race of two
// checks answers in the test, inside the seal (an answer held back cannot
// be had from the shop on demand).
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

// A ticket book and a member book on the shop computer: one ticket good to
// the end of 2099, one run out, one punch member with three visits left.
const TICKETS = [
  { code: 'PASS2345', item: '요가 10회권', order: 'R1', from: 20200101, until: 20991231, visits: [] },
  { code: 'LATE2345', item: '요가 한 달', order: 'R2', from: 20200101, until: 20200131, visits: [] },
];
const MEMBER = { asset: 'SHOP/M#ACDE', name: '김하늘', phone: '5678', kind: 'punch', expires: 0, visits_total: 5, visits_used: 2, visits: [], updated: 1 };

async function books(tickets = TICKETS, members = [MEMBER]) {
  await suite.shop.homeFile('tickets.json', JSON.stringify({ tickets }));
  await suite.shop.homeFile('passes.json', JSON.stringify({ passes: members }));
}

// Days from today (UTC) to the ticket's last day, both counted.
const daysTo = (y, m, d) => {
  const now = new Date();
  return Math.round((Date.UTC(y, m - 1, d) - Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate())) / 86400000) + 1;
};

test('a check shows the verdict and what the shop books say about the pass or member', async () => {
  await books();
  const s = await openScanner();
  const cases = [
    ['pass2345 ', '들어오세요', null, [['표', '요가 10회권'], ['코드', 'PASS2345'], ['마지막 날', '12월 31일까지'], ['남은 날', `${daysTo(2099, 12, 31)}일`]]],
    ['LATE2345', '안 됩니다', '기간이 지난 표입니다', [['표', '요가 한 달'], ['코드', 'LATE2345'], ['마지막 날', '1월 31일까지'], ['남은 날', '0일']]],
    ['김하늘', '들어오세요', null, [['이름', '김하늘'], ['회원 번호', 'SHOP/M#ACDE'], ['남은 것', '3']]],
    ['nobody', '찾지 못함', null, []],
  ];
  for (const [query, verdict, why, facts] of cases) {
    await check(s.page, query);
    await s.page.locator('#verdict', { hasText: verdict }).waitFor();
    await s.page.waitForFunction(() => document.getElementById('status').textContent === '');
    assert.equal(await s.page.locator('#why').isVisible(), why !== null, query);
    if (why) assert.equal(await s.page.textContent('#why'), why);
    assert.deepEqual(await factsOf(s.page), facts, query);
    if (query === 'pass2345 ') await shots(s.page, 'p-c', 'scan-pass');
  }
  assert.deepEqual(
    s.seen.map((x) => [x.role, x.m, x.path, x.body.query]),
    cases.map(([q]) => ['scanner', 'POST', '/api/scan/check', q.trim()]),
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

test('checking in is recorded in the book, and a refusal shows as the shop words it', async () => {
  await books();
  const s = await openScanner();
  await check(s.page, 'PASS2345');
  await s.page.click('#enter');
  await s.page.locator('#enter-out', { hasText: '입장을 기록했습니다.' }).waitFor();
  assert.equal(await s.page.locator('#enter').isVisible(), false);
  const [ticket] = JSON.parse((await suite.shop.homeFile('tickets.json')).text).tickets;
  assert.equal(ticket.visits.length, 1);

  // The member's pass is frozen at the desk between the check and the entry.
  // The member's own facts, not the ticket's verdict still on the page.
  await check(s.page, '김하늘');
  await s.page.locator('#facts dd', { hasText: '김하늘' }).waitFor();
  await s.page.locator('#verdict', { hasText: '들어오세요' }).waitFor();
  await books(TICKETS, [{ ...MEMBER, frozen_at: 20200101 }]);
  await s.page.click('#enter');
  await s.page.locator('#enter-out', { hasText: '정지 중 (400)' }).waitFor();
  assert.deepEqual(
    s.seen.filter((x) => x.path === '/api/scan/in').map((x) => x.body),
    [{ asset: 'PASS2345' }, { asset: 'SHOP/M#ACDE' }],
  );
  await s.close();
});

test('registering a ticket holder asks for consent, sends the policy version and keeps what the policy allows', async () => {
  await books();
  await suite.shop.homeFile('member_groups.json', JSON.stringify({ groups: ['아침반', '<b>저녁반</b>'] }));
  const s = await openScanner();
  await check(s.page, 'PASS2345');
  await s.page.click('#join');
  await s.page.waitForFunction(() => document.getElementById('m-consent-text').textContent !== '');
  assert.equal(await s.page.textContent('#m-phone-label'), '전화번호 끝 4자리');
  // A group name is the shop's text, shown as text.
  assert.deepEqual(await s.page.locator('#m-groups span').allTextContents(), ['아침반', '<b>저녁반</b>']);
  await s.page.fill('#m-name', '박solar');
  await s.page.fill('#m-phone', '1234');
  await s.page.click('#m-save');
  await s.page.locator('#member-out', { hasText: '개인정보 안내에 동의해야 등록할 수 있습니다.' }).waitFor();
  assert.equal(s.seen.filter((x) => x.path === '/api/scan/member').length, 0);
  await s.page.check('#m-consent');
  await s.page.check('#m-groups input[value="<b>저녁반</b>"]');
  await s.page.click('#m-save');
  await s.page.locator('#member-out', { hasText: '회원으로 등록했습니다.' }).waitFor();
  const [sent] = s.seen.filter((x) => x.path === '/api/scan/member').map((x) => x.body);
  assert.deepEqual([sent.code, sent.consent, sent.groups], ['PASS2345', true, ['<b>저녁반</b>']]);
  const member = JSON.parse((await suite.shop.homeFile('passes.json')).text).passes.find((m) => m.asset === 'PASS2345');
  assert.deepEqual([member.name, member.phone, member.groups], ['박solar', '1234', ['<b>저녁반</b>']]);
  await s.close();
});

test('answers holding markup show as text and run nothing', async () => {
  const evil = '<img src=x onerror="window.__ran=1">"><script>window.__ran=2</script>';
  await books([{ code: 'EVIL2345', item: evil, order: 'R3', from: 20200101, until: 20200131, visits: [] }], []);
  const s = await openScanner();
  await check(s.page, 'EVIL2345');
  await s.page.locator('#verdict', { hasText: '안 됩니다' }).waitFor();
  assert.deepEqual((await factsOf(s.page)).slice(0, 2), [['표', evil], ['코드', 'EVIL2345']]);
  assert.equal(await s.page.evaluate(() => window.__ran), undefined);
  assert.equal(await s.page.locator('#result img, #result script').count(), 0);
  await s.close();
});
