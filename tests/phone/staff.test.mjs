// The staff page's refunds: at most one refund per intent, also when the
// answer is lost. The refund answers are made in the test (a lost answer
// and "not_sent" cannot be had from a test shop on demand), inside the seal.
// The member views run against the shop's own routes and member book.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { leaks, openRolePage, roleSuite } from './seal_support.mjs';

const suite = roleSuite();

const ORDER = 'RGzqBn8UqYjH4hNRYr5LkiWmUq1xGx3fTq';
const PAYER = 'RXw4ufvXEyiBMQhCHY4ZVzDFJTAnqvyoLe';
const LIMITS = { currency: 'KRW', once: 30000, left: 80000, used: 20000 };

async function openStaff(refund, extra = {}) {
  const s = await openRolePage(suite, '/staff', 'staff', {
    '/api/staff/refund/limits': () => ({ body: LIMITS }),
    '/api/staff/refund': refund,
    ...extra,
  });
  await s.page.click('nav button[data-view=refund]');
  await s.page.locator('#limits dd').first().waitFor();
  return s;
}

async function fillRefund(page, krw = '4500') {
  await page.fill('#r-order', ORDER);
  await page.fill('#r-to', PAYER);
  await page.fill('#r-krw', krw);
  await page.fill('#r-reason', '주문 취소');
}

const pending = (page) => page.evaluate(() => JSON.parse(sessionStorage.getItem('qs-refund-pending')));
const refunds = (seen) => seen.filter((x) => x.path === '/api/staff/refund').map((x) => x.body);

test('a refund whose answer is lost keeps its intent and goes again with the same request_id', async () => {
  let calls = 0;
  const s = await openStaff(() => {
    calls += 1;
    if (calls === 1) return { status: 'lost' };
    return { body: { ok: true, currency: 'KRW', amount: 4500, krw: 4500, rvn: 225, left: 75500, left_krw: 75500 } };
  });
  await fillRefund(s.page);
  await s.page.click('#r-send');
  await s.page.locator('#r-out', { hasText: '가게 컴퓨터에 닿지 못했습니다.' }).waitFor();
  const intent = await pending(s.page);
  assert.match(intent.id, /^[0-9a-f]{32}$/);
  assert.deepEqual({ ...intent, id: 'x' }, { id: 'x', order: ORDER, to: PAYER, krw: 4500, reason: '주문 취소' });
  assert.equal(await s.page.locator('#r-pending').isVisible(), true);

  // A new page of the same tab finds the intent in the form.
  await s.page.reload();
  await s.page.click('nav button[data-view=refund]');
  assert.equal(await s.page.inputValue('#r-order'), ORDER);
  assert.equal(await s.page.inputValue('#r-krw'), '4500');
  assert.equal(await s.page.locator('#r-krw').evaluate((e) => e.readOnly), true);
  await shots(s.page, 'p-c', 'staff-refund-pending');

  await s.page.click('#r-send');
  await s.page.locator('#r-out', { hasText: '환불했습니다.' }).waitFor();
  assert.equal(await pending(s.page), null);
  const bodies = refunds(s.seen);
  assert.equal(bodies.length, 2);
  assert.deepEqual(bodies[0], {
    to: PAYER,
    krw: 4500,
    reason: '주문 취소',
    passphrase: null,
    order_address: ORDER,
    request_id: intent.id,
  });
  assert.deepEqual(bodies[1], bodies[0]);
  assert.deepEqual(leaks(s.requests, [suite.secrets.staff]), []);
  await s.close();
});

test('"not_sent" clears the intent only when it names this very request', async () => {
  // request: as the shop echoes the refused request back.
  const same = (id) => ({ order_address: ORDER, to: PAYER, amount: 4500, reason: '주문 취소', id });
  const cases = [
    ['the same intent', (id) => ({ refund_outcome: 'not_sent', request_id: id, request: same(id) }), true],
    ['the same intent without a reason', (id) => ({ refund_outcome: 'not_sent', request_id: id, request: { ...same(id), reason: undefined } }), true],
    ['another request_id', () => ({ refund_outcome: 'not_sent', request_id: 'f'.repeat(32), request: same() }), false],
    ['another amount', (id) => ({ refund_outcome: 'not_sent', request_id: id, request: { ...same(id), amount: 4000 } }), false],
    ['another payer', (id) => ({ refund_outcome: 'not_sent', request_id: id, request: { ...same(id), to: ORDER } }), false],
    ['outcome unresolved', () => ({ refund_outcome: 'unresolved' }), false],
  ];
  for (const [what, answer, clears] of cases) {
    const s = await openStaff((inner) => {
      const { id, ...request } = answer(inner.body.request_id);
      return { status: 400, body: { error: '오늘 직원 환불 한도를 넘습니다.', ...request } };
    });
    await fillRefund(s.page);
    await s.page.click('#r-send');
    await s.page.locator('#r-out', { hasText: '오늘 직원 환불 한도를 넘습니다.' }).waitFor();
    const first = refunds(s.seen)[0].request_id;
    const kept = await pending(s.page);
    if (clears) {
      assert.equal(kept, null, what);
      assert.match(await s.page.textContent('#r-out'), /전송되지 않았습니다\. 주소와 금액을 확인한 뒤/, what);
      // A new press is a new request.
      await fillRefund(s.page, '4000');
      await s.page.click('#r-send');
      await s.page.locator('#r-send:enabled').waitFor();
      await s.page.waitForFunction(() => !document.querySelector('#r-out').textContent.includes('보내는 중'));
      const second = refunds(s.seen)[1];
      assert.notEqual(second.request_id, first, what);
      assert.equal(second.krw, 4000, what);
    } else {
      assert.equal(kept.id, first, what);
      await s.page.click('#r-send');
      await s.page.waitForFunction(() => !document.querySelector('#r-out').textContent.includes('보내는 중'));
      assert.equal(refunds(s.seen)[1].request_id, first, what);
    }
    await s.close();
  }
});

test('refunds pause while the limits have no single refund; storage refused sends nothing', async () => {
  const paused = await openStaff(() => ({ body: {} }), {
    '/api/staff/refund/limits': () => ({ body: { currency: 'KRW', once: 0, left: 0, used: 0 } }),
  });
  await paused.page
    .locator('#limits-out', { hasText: '환율을 읽지 못해 직원 환불을 잠시 멈췄어요. 사장님께 부탁해 주세요.' })
    .waitFor();
  assert.equal(await paused.page.locator('#r-send').isDisabled(), true);
  await fillRefund(paused.page);
  await paused.page.locator('#r-send').dispatchEvent('click');
  assert.deepEqual(refunds(paused.seen), []);
  await paused.close();

  const s = await openStaff(() => ({ body: {} }));
  await s.page.evaluate(() => {
    const real = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key, value) {
      if (key === 'qs-refund-pending') throw new DOMException('full', 'QuotaExceededError');
      return real.call(this, key, value);
    };
  });
  await fillRefund(s.page);
  await s.page.click('#r-send');
  await s.page.locator('#r-out', { hasText: '이 브라우저에 환불 요청을 저장하지 못해 보내지 않았습니다.' }).waitFor();
  assert.deepEqual(refunds(s.seen), []);
  await s.close();
});

test('members: a search of the member book, one member, then its groups and memo saved in it', async () => {
  const evil = '<script>window.__ran=1</script>김하늘';
  const filler = Array.from({ length: 30 }, (_, i) => ({
    asset: `SHOP/M#F${String(i).padStart(3, '0')}`, name: `하늘 ${i}`, kind: 'period', expires: 20991231, updated: 1,
  }));
  await suite.shop.homeFile('passes.json', JSON.stringify({ passes: [
    ...filler,
    { asset: 'SHOP/M#ACDE', name: evil, phone: '5678', kind: 'punch', expires: 20991231, visits_total: 6, visits_used: 2, groups: ['아침반'], updated: 100 },
  ] }));
  await suite.shop.homeFile('member_groups.json', JSON.stringify({ groups: ['아침반', '저녁반'] }));
  const s = await openStaff(() => ({ body: {} }));
  await s.page.click('nav button[data-view=members]');
  await s.page.fill('#m-q', '하늘');
  await s.page.click('#m-search');
  const row = s.page.locator('#m-list li').first();
  await row.waitFor();
  assert.equal(await s.page.locator('#m-list li').count(), 30);
  assert.equal(await row.locator('.top span').first().textContent(), `${evil} · SHOP/M#ACDE`);
  assert.equal(await row.locator('.tag').textContent(), '사용 중');
  assert.equal(await row.locator('.what').textContent(), '2099. 12. 31.까지 · 남은 횟수 4');
  assert.equal(await s.page.textContent('#m-out'), '30명만 보입니다. 더 좁혀 찾아 주세요.');
  await row.locator('button', { hasText: '자세히' }).click();
  await s.page.locator('#m-title', { hasText: '김하늘 · SHOP/M#ACDE' }).waitFor();
  await s.page.locator('#m-groups input[value="아침반"]').waitFor();
  assert.equal(await s.page.isChecked('#m-groups input[value="아침반"]'), true);
  await s.page.check('#m-groups input[value="저녁반"]');
  await s.page.click('#m-groups-save');
  await s.page.locator('#m-card-out', { hasText: '분류를 저장했습니다.' }).waitFor();
  await s.page.fill('#m-memo', '창가 자리, 우유 빼고');
  await s.page.click('#m-memo-save');
  await s.page.locator('#m-card-out', { hasText: '메모를 저장했습니다.' }).waitFor();
  const member = JSON.parse((await suite.shop.homeFile('passes.json')).text).passes.find((m) => m.asset === 'SHOP/M#ACDE');
  assert.deepEqual(member.groups, ['아침반', '저녁반']);
  assert.deepEqual(member.memos.map((m) => [m.by, m.text]), [['staff', '창가 자리, 우유 빼고']]);
  const searched = s.seen.find((x) => x.path.startsWith('/api/scan/member-search'));
  assert.deepEqual([searched.m, searched.path], ['GET', '/api/scan/member-search?q=%ED%95%98%EB%8A%98']);
  assert.equal(await s.page.evaluate(() => window.__ran), undefined);
  await s.close();
});

test('questions: the tab shows only while the assistant is awake, and its answer shows as text', async () => {
  const evil = '<img src=x onerror="window.__ran=1">오늘 주문은 3건입니다.';
  try {
    for (const awake of [false, true]) {
      await suite.shop.setAi(awake ? { provider: 'openai', keys: ['openai'], answers: {} } : { provider: '' });
      const s = await openRolePage(suite, '/staff', 'staff', { '/api/owner-ask': () => ({ body: { answer: evil } }) });
      // The page's own answer was handled first: the tab is settled after it.
      assert.equal(await s.page.evaluate(() => window.Tavik.status()), awake);
      const tab = s.page.locator('nav button[data-view=ask]');
      assert.equal(await tab.isVisible(), awake);
      if (awake) {
        await tab.click();
        await s.page.fill('#question', '오늘 주문은?');
        await s.page.click('#ask');
        await s.page.locator('#answer', { hasText: '오늘 주문은 3건입니다.' }).waitFor();
        assert.equal(await s.page.textContent('#answer'), evil);
        assert.equal(await s.page.evaluate(() => window.__ran), undefined);
        assert.deepEqual(
          s.seen.filter((x) => x.path === '/api/owner-ask').map((x) => [x.role, x.body]),
          [['staff', { question: '오늘 주문은?' }]],
        );
      }
      await s.close();
    }
  } finally {
    await suite.shop.setAi({ provider: '' });
  }
});
