// The owner's page: an order moved through the kitchen steps on the real
// shop server, publishing that keeps what the page does not edit, the
// new-payment alert, and the computer view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { shots } from './fixture.mjs';
import { leaks, openRolePage, roleSuite, sealedCall } from './seal_support.mjs';

const suite = roleSuite();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An order placed as a customer's phone places it, and paid on the
// simulated node; the shop sees the payment on the customer's polls.
async function paidOrder() {
  const res = await fetch(suite.shop.base + '/api/order', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ items: [{ name: '아메리카노', qty: 2 }], total: 9000, currency: 'KRW', note: null, table: '7', at: null, wait: null }),
  });
  const order = await res.json();
  assert.ok(order.address, JSON.stringify(order));
  const paid = await suite.shop.nodeRpc('sim_receive', [{ address: order.address, amount: order.quote.rvn, confirmations: 1 }]);
  assert.equal(paid.error ?? null, null, JSON.stringify(paid));
  for (let i = 0; i < 60; i++) {
    const state = await (await fetch(suite.shop.base + '/api/order-state?a=' + order.address)).json();
    if (state.state === 'paid') return order.address;
    await sleep(500);
  }
  throw new Error('the order never became paid');
}

async function boardState(address) {
  const out = await sealedCall(suite.shop.base, suite.secrets, 'owner', 'GET', '/api/admin/states');
  return out.body.orders.find((o) => o.address === address)?.state;
}

const openOwner = (handlers, beforeGoto) => openRolePage(suite, '/admin', 'owner', handlers, beforeGoto);

const STATE_LABEL = { making: '만드는 중', ready: '나옴', done: '전달 완료' };

test('an order moves paid, making, ready, done through the shop server', async () => {
  const address = await paidOrder();
  const s = await openOwner();
  const card = s.page.locator(`li.order[data-address="${address}"]`);
  const steps = [
    ['새 주문', '만들기 시작', 'making'],
    ['만드는 중', '나왔다고 알리기', 'ready'],
    ['나옴', '전달 완료', 'done'],
  ];
  for (const [label, button, next] of steps) {
    await card.locator('.tag', { hasText: label }).waitFor();
    if (label === '새 주문') {
      assert.match(await card.locator('.top').textContent(), /7번 테이블/);
      assert.match(await card.locator('.what').textContent(), /아메리카노 × 2/);
      await shots(s.page, 'p-c', 'admin-board');
    }
    await card.locator('button.advance', { hasText: button }).click();
    await card.locator('.tag', { hasText: STATE_LABEL[next] }).waitFor();
    assert.equal(await boardState(address), next);
  }
  assert.equal(await card.locator('button.advance').count(), 0);
  assert.deepEqual(leaks(s.requests, [suite.secrets.owner]), []);
  await s.close();
});

// The shop's profile with members the owner page has no field for.
const profileWith = (theme) => ({
  name: '별빛 카페',
  currency: 'KRW',
  pickup: true,
  delivery: false,
  icon: 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG',
  theme,
  menu: [{ name: '아메리카노', price: 4500, image: 'QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o', stock: 9 }],
});

test('publishing the menu keeps the members the page does not edit, as the shop has them then', async () => {
  await suite.shop.setProfile(profileWith({ accent: '#335577', tint: '#eef2f7' }));
  const s = await openOwner();
  await s.page.click('nav button[data-view=shop]');
  await s.page.locator('#menu input[placeholder="메뉴 이름"]').first().waitFor();
  assert.equal(await s.page.inputValue('#f-name'), '별빛 카페');

  // Meanwhile another phone changes a member this page does not show.
  await suite.shop.setProfile(profileWith({ accent: '#aa2200', tint: '#fff0ee' }));
  await s.page.locator('#menu input[type=number]').first().fill('5000');
  await s.page.click('#add-row');
  await s.page.locator('#menu input[placeholder="메뉴 이름"]').nth(1).fill('유자차');
  await s.page.click('#save-menu');
  await s.page.locator('#shop-out', { hasText: '손님 화면에 반영했습니다.' }).waitFor();

  const after = await sealedCall(suite.shop.base, suite.secrets, 'owner', 'GET', '/api/admin/shop');
  assert.deepEqual(after.body.shop.theme, { accent: '#aa2200', tint: '#fff0ee' });
  assert.equal(after.body.shop.icon, 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG');
  assert.deepEqual(after.body.shop.menu, [
    { name: '아메리카노', price: 5000, image: 'QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o', stock: 9 },
    { name: '유자차', price: null, image: null },
  ]);
  assert.equal(after.body.shop.pickup, true);
  // The AI provider goes back as the shop gave it.
  const publish = s.seen.find((x) => x.path === '/api/admin/publish');
  assert.equal(publish.body.ai_provider, after.body.ai);
  await s.close();
});

test('a payment not seen before buzzes the phone; the first list is only a baseline', async () => {
  let payments = [{ txid: 'a'.repeat(64), address: 'R1' }];
  const s = await openOwner(
    {
      '/api/admin/status': () => ({ body: { node: { synced: true }, balance: { confirmed: 1 }, lock: {} } }),
      '/api/admin/orders': () => ({ body: { payments } }),
      '/api/admin/states': () => ({ body: { orders: [] } }),
    },
    async (page) => {
      await page.clock.install();
      await page.addInitScript(() => {
        window.__buzz = [];
        navigator.vibrate = (pattern) => window.__buzz.push(pattern) > 0;
      });
    },
  );
  const ordersCalls = () => s.seen.filter((x) => x.path === '/api/admin/orders').length;
  const tick = async () => {
    const before = ordersCalls();
    await s.page.clock.runFor(3000);
    for (let i = 0; i < 50 && ordersCalls() === before; i++) await sleep(20);
  };
  await s.page.locator('#status dt', { hasText: '잔액' }).waitFor();
  await tick();
  assert.deepEqual(await s.page.evaluate(() => window.__buzz), []);
  // Known payments in another order, and one without a txid, are new only by address.
  payments = [{ address: 'R2' }, ...payments];
  await tick();
  await s.page.locator('#pay-out', { hasText: '새 돈이 들어왔습니다.' }).waitFor();
  assert.deepEqual(await s.page.evaluate(() => window.__buzz), [[90, 60, 90]]);
  await tick();
  assert.deepEqual(await s.page.evaluate(() => window.__buzz), [[90, 60, 90]]);

  // With automatic refresh off, nothing is asked any more.
  await s.page.click('#auto');
  const calls = ordersCalls();
  await s.page.clock.runFor(9000);
  assert.equal(ordersCalls(), calls);
  await s.close();
});

test('the board counts the orders its answer had no room for, in the page\'s language', async () => {
  const order = (i) => ({ address: 'R' + i, state: 'paid', at: 1000 + i, ticket: i, items: [{ name: '아메리카노', qty: 1 }] });
  let states = { orders: [order(1), order(2)], left_out: 5 };
  const s = await openOwner({
    '/api/admin/status': () => ({ body: { node: { synced: true }, balance: { confirmed: 1 }, lock: {} } }),
    '/api/admin/orders': () => ({ body: { payments: [] } }),
    '/api/admin/states': () => ({ body: states }),
  });
  const more = s.page.locator('#orders-more');
  await more.waitFor();
  assert.equal(await s.page.locator('li.order').count(), 2);
  assert.equal(await more.textContent(), '그 밖에 5건이 더 있습니다');
  // Past the sixty the board draws, those count as well (the page asks
  // again every 3 s).
  states = { orders: Array.from({ length: 62 }, (_, i) => order(i + 1)) };
  await s.page.locator('#orders-more', { hasText: '그 밖에 2건이' }).waitFor();
  assert.equal(await s.page.locator('li.order').count(), 60);
  states = { orders: [order(1)] };
  await more.waitFor({ state: 'hidden' });
  assert.equal(await s.page.locator('li.order').count(), 1, 'nothing left out, nothing said');
  await s.close();

  const en = await openRolePage(suite, '/admin', 'owner', {
    '/api/admin/states': () => ({ body: { orders: [order(1)], left_out: 3 } }),
  }, async (page) => page.context().addInitScript(() => localStorage.setItem('quorn-dorod-lang', 'en')));
  await en.page.locator('#orders-more', { hasText: 'and 3 more' }).waitFor();
  await en.close();
});

test('the computer view offers a start when a service is off and reads the state again after it', async () => {
  let running = false;
  const machine = () => ({
    node_name: '<b>카운터</b>',
    services: { node: { running: true }, ipfs: { running } },
    network: { peers: 0, online: false, headline: '인터넷이 끊겼습니다', advice: '큰 금액은 현금으로 받으세요.' },
    disk: { chain_gb: 2.25, pruned: true },
    backup: { last: null },
  });
  const s = await openOwner(
    {
      '/api/admin/machine': () => ({ body: machine() }),
      '/api/admin/machine/start': () => {
        running = true;
        return { body: { services: {}, health: {} } };
      },
    },
    (page) => page.clock.install(),
  );
  await s.page.click('nav button[data-view=machine]');
  await s.page.locator('#machine dd', { hasText: '<b>카운터</b>' }).waitFor();
  assert.equal(await s.page.textContent('#machine-warn'), '인터넷이 끊겼습니다. 큰 금액은 현금으로 받으세요.');
  await shots(s.page, 'p-c', 'admin-machine');
  await s.page.click('#start');
  await s.page.locator('#machine-out', { hasText: '켜기를 요청했습니다.' }).waitFor();
  const asked = s.seen.filter((x) => x.path === '/api/admin/machine').length;
  await s.page.clock.runFor(2500);
  await s.page.locator('#start').waitFor({ state: 'hidden' });
  assert.equal(s.seen.filter((x) => x.path === '/api/admin/machine').length, asked + 1);
  assert.deepEqual(
    s.seen.filter((x) => x.path === '/api/admin/machine/start').map((x) => [x.m, x.body]),
    [['POST', {}]],
  );
  await s.close();
});

test('questions go to the AI the shop chose only while it is awake, and its answer shows as text', async () => {
  const evil = '<img src=x onerror="window.__ran=1">오늘 매출은 3건입니다.';
  const reply = { body: { choices: [{ index: 0, message: { role: 'assistant', content: evil }, finish_reason: 'stop' }] } };
  const refused = { status: 401, body: { error: { message: 'invalid key' } } };
  try {
    for (const awake of [false, true]) {
      await suite.shop.setAi(awake
        ? { provider: 'openai', keys: ['openai'], answers: { '/openai/v1/chat/completions': [reply, refused] } }
        : { provider: '' });
      const s = await openOwner({});
      await s.page.click('nav button[data-view=ask]');
      if (!awake) {
        await s.page.locator('#ask-sleep img[src="/dorod-sleep.webp"]').waitFor();
        assert.equal(await s.page.locator('#ask-host').isVisible(), false);
        await s.close();
        continue;
      }
      await s.page.locator('#question').fill('오늘 매출은?');
      await s.page.click('#ask');
      await s.page.locator('#answer', { hasText: '오늘 매출은 3건입니다.' }).waitFor();
      assert.equal(await s.page.textContent('#answer'), evil);
      // The provider now refuses the key: the shop's failure shows with its status.
      await s.page.click('#ask');
      await s.page.locator('#answer', { hasText: '모두 실패했습니다' }).waitFor();
      assert.match(await s.page.textContent('#answer'), /\(5\d\d\)$/);
      assert.equal(await s.page.evaluate(() => window.__ran), undefined);
      assert.deepEqual(
        s.seen.filter((x) => x.path === '/api/owner-ask').map((x) => [x.role, x.body]),
        [['owner', { question: '오늘 매출은?' }], ['owner', { question: '오늘 매출은?' }]],
      );
      await s.close();
    }
  } finally {
    await suite.shop.setAi({ provider: '' });
  }
});
