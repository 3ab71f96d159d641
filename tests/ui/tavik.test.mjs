import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  toolLabel, toolFactsText, timeZoneMinutes, consentOf, auditRows, proposalView, dayLines, publicAddressLine, fillRows, shopDraftOf,
  chatActions, rosterRows, pictureUrl, quitQuestion,
  companionPlaceView,
} from '../../ui/src/tavik.js';

test('the time zone goes as minutes east of UTC', () => {
  assert.equal(timeZoneMinutes({ getTimezoneOffset: () => -540 }), 540);
  assert.equal(timeZoneMinutes({ getTimezoneOffset: () => 300 }), -300);
  assert.ok(Object.is(timeZoneMinutes({ getTimezoneOffset: () => 0 }), 0));
});

test('consent flags read true only where the core said true; audit newest first', () => {
  assert.deepEqual(consentOf({ reviewed: true, balance: 'yes', shop: true }), { reviewed: true, balance: false, transactions: false, shop: true });
  assert.deepEqual(consentOf(null), { reviewed: false, balance: false, transactions: false, shop: false });
  const rows = auditRows([{ name: 'node_status', at: 1700000000, success: true }, { name: 'rejected', at: 1700000060, success: false }], 'UTC');
  assert.deepEqual(rows.map((r) => [r.tool, r.result]), [['알 수 없는 도구', '못 읽음'], ['노드 상태', '읽음']]);
  assert.equal(rows[1].at, '2023. 11. 14. 22:13');
  assert.deepEqual(auditRows({}), []);
  assert.equal(toolLabel('teleport'), 'teleport');
});

test('the facts of a read tool read as the owner\'s words, never as JSON', () => {
  const cases = [
    ['wallet_balance', { status: 'ok', confirmed: 12.5, unconfirmed: 0 }, '잔액 12.5 RVN'],
    ['wallet_balance', { status: 'ok', confirmed: 1, unconfirmed: 0.25 }, '잔액 1 RVN (확인 전 0.25 RVN)'],
    ['wallet_balance', { status: 'locked' }, '지갑이 잠겨 있어서 읽지 못했습니다. 잠금을 풀면 읽을 수 있습니다.'],
    ['backup_status', { status: 'no_data' }, '읽을 것이 없습니다.'],
    ['recent_transactions', { status: 'ok', recent: [{ category: 'receive', amount: 3, confirmations: 2, time: null }] }, '받음 · 3 RVN · 확인 2번'],
    ['recent_transactions', { status: 'ok', recent: [] }, '최근 거래가 없습니다.'],
    ['node_status', { status: 'ok', blocks: 121, headers: 121, synced: true, peers: 3 }, '블록 121 / 121, 다 따라잡음, 연결된 노드 3'],
    ['node_status', { status: 'ok', blocks: 50, headers: 121, synced: false, progress: 0.4 }, '블록 50 / 121, 따라잡는 중 (40.0%)'],
    ['shop_sales', { status: 'ok', sales: 2, refunds: 1, total: 5, currency: 'RVN' }, '판매 2건, 환불 1건, 합계 5 RVN'],
    ['shop_sales', { status: 'ok', sales: 2, refunds: 0, total: null }, '판매 2건, 환불 0건, 합계 셀 수 없음'],
    // Sales of 10 and 5 RVN and a refund of 10 in a shop priced in RVN.
    ['shop_sales', { status: 'ok', sales: 2, refunds: 1, total: 0, total_rvn: 5, currency: 'RVN' }, '판매 2건, 환불 1건, 합계 5 RVN'],
    ['recent_transactions', { status: 'ok', recent: [{ category: 'refund', amount: -10, confirmations: 1, time: null },
      { category: 'send', amount: -2.5, confirmations: 0, time: null }] }, '환불 · 10 RVN · 확인 1번\n보냄 · 2.5 RVN · 확인 0번'],
    ['shop_orders', { status: 'ok', counts: { paid_today: 4, refunded_today: 0, awaiting_payment: 1 }, recent: [] }, '오늘 결제 4건, 환불 0건, 입금 기다리는 주문 1건'],
    ['fee_status', { status: 'ok', owed: 0.5, sent_total: 2, count: 3 }, '쌓인 개발비 0.5 RVN, 지금까지 보낸 개발비 2 RVN (3번)'],
    ['node_reach', { status: 'ok', state: 'receiving', inbound: 2, total: 8 }, '바깥에서 연결이 들어옵니다 (들어온 연결 2 / 전체 8)'],
    ['settings_status', { status: 'ok', assetindex: 1, addressindex: 0, upnp: false, maxconnections: 40 }, '자산 색인 켜짐, 주소 색인 꺼짐, UPnP 꺼짐, 최대 연결 40'],
    ['groupbuy_status', { status: 'ok', items: 2, problems: 0, to_ship: 1, refund_due: 0 }, '공동구매 2개, 보낼 것 1, 환불할 것 0, 문제 0'],
    // A tool this page does not know: its plain members, a few.
    ['weather', { status: 'ok', city: '의왕', degrees: 3, rainy: false, hours: [1, 2], deep: { a: 1 } }, 'city 의왕, degrees 3, rainy 아니요, hours 2개'],
    ['weather', { status: 'ok', deep: { a: 1 } }, '읽었습니다.'],
  ];
  for (const [name, facts, want] of cases) {
    const text = toolFactsText(name, facts);
    assert.equal(text, want, `${name} ${JSON.stringify(facts)}`);
    assert.ok(!/[{}"]/.test(text), text);
  }
  assert.match(toolFactsText('rvn_price_krw', { status: 'ok', rate: 31.5 }), /^1 RVN = ₩3[12]/);
  assert.equal(toolFactsText('backup_status', null), '읽을 것이 없습니다.');
});

test('each proposal leads to the screen where the owner confirms it', () => {
  const cases = [
    [{ name: 'open_screen', args: { screen: 'orders' } }, { text: '주문 화면을 엽니다.', go: 'orders' }],
    [{ name: 'open_screen', args: { screen: 'nowhere' } }, { text: 'nowhere 화면을 엽니다.', go: null }],
    [{ name: 'prepare_send', args: { address: 'RXaddr', amount: 5 } },
      { text: 'RXaddr에 5 RVN을 보내는 화면을 채웁니다. 주소와 금액을 직접 확인하고 보내 주세요.', go: 'wallet', prefill: { to: 'RXaddr', amount: '5', said: '' } }],
    [{ name: 'prepare_promo', args: {} }, { text: '홍보 글 쓰기를 엽니다.', go: null, focus: 'promo' }],
    [{ name: 'prepare_node', args: { action: 'restart' } }, { text: '노드 다시 시작: 노드 화면에서 직접 눌러 주세요.', go: 'node' }],
    [{ name: 'prepare_setting', args: { key: 'dbcache', value: 450 } }, { text: '노드 설정 dbcache = 450: 노드 화면의 설정에서 직접 저장해 주세요.', go: 'node' }],
  ];
  for (const [p, view] of cases) assert.deepEqual(proposalView(p), view, p.name);
  // The wallet screen shows the owner the message the send was filled from.
  const asked = 'RXaddr 에 5 RVN 보내 줘';
  assert.deepEqual(proposalView({ name: 'prepare_send', args: { address: 'RXaddr', amount: 5 } }, asked).prefill,
    { to: 'RXaddr', amount: '5', said: asked });
});

test('the day in lines: locked, unreadable and open', () => {
  assert.deepEqual(dayLines({ wallet: 'locked' }), ['지갑이 잠겨 있어요. 잠금을 풀면 오늘의 숫자를 보여 드려요.']);
  assert.deepEqual(dayLines({ wallet: 'no_data' }), ['지갑 상태를 읽지 못했어요.']);
  const open = dayLines({
    wallet: 'open',
    wallet_balance: { status: 'ok', confirmed: 2.5, unconfirmed: 0 },
    shop_sales: { status: 'no_data' },
    shop_orders: { status: 'ok', counts: { paid_today: 1, refunded_today: 0, awaiting_payment: 2 }, recent: [] },
    backup_status: { status: 'no_data', last_success_at: null },
    node_status: { status: 'ok', blocks: 10, headers: 12, synced: false },
  });
  assert.deepEqual(open, ['잔액 2.5 RVN', '오늘 매출: 없음', '입금 기다리는 주문 2건', '성공한 백업이 아직 없어요.', '노드 블록 10 / 12, 따라잡는 중']);
  assert.equal(publicAddressLine({ status: 'ok', rvn: 0, assets_unknown: true, source: 'explorer.example' }), '0 RVN (자산은 알 수 없음, 조회처 explorer.example)');
  assert.equal(publicAddressLine({ status: 'no_data' }), '공개 조회처가 잔액을 알려 주지 않았어요.');
});

test('form answers become rows and, for the shop and the menu, drafts of the shop screen', () => {
  const shop = { names: { ko: '볶는집', en: 'Roastery' }, description_ko: '원두를 직접 볶습니다', asset: 'ROASTERY', location: '', delivery: false, pickup: true };
  assert.deepEqual(fillRows('shop', shop), [['이름 (한국어)', '볶는집'], ['이름 (영어)', 'Roastery'], ['소개', '원두를 직접 볶습니다'],
    ['자산 이름', 'ROASTERY'], ['위치', ''], ['배달', '아니요'], ['포장', '예']]);
  assert.deepEqual(shopDraftOf('shop', shop), { profile: { name: '볶는집', description: '원두를 직접 볶습니다' } });
  const menu = { items: [{ name: '라떼', name_en: 'Latte', price: 5000 }, { name: ' ', price: 1 }, 'x'] };
  assert.deepEqual(fillRows('menu', menu), [['라떼', '5000 · Latte'], [' ', '1']]);
  assert.deepEqual(shopDraftOf('menu', menu), { menu: [{ name: '라떼', price: '5000' }] });
  assert.deepEqual(fillRows('cert_phrases', { phrases: ['{이름}님 수료', '둘'] }), [['문구 1', '{이름}님 수료'], ['문구 2', '둘']]);
  assert.equal(shopDraftOf('issue', { kind: 'root' }), null);
  assert.deepEqual(fillRows('shop', [1, 2]), []);
});

test('chat actions: a screen, a draft, a send to check, or just a line', () => {
  const got = chatActions({ reply: '네', actions: [
    { type: 'go', screen: 'sales' },
    { type: 'shop_set', field: 'phone', value: '010' },
    { type: 'shop_set', field: 'name_en', value: 'Roastery' },
    { type: 'menu_add', name: '라떼', price: 5000 },
    { type: 'send_prepare', to: 'RX', amount: 5, asset: '' },
    { type: 'theme', accent: '1f4e79', tint: 'eef4fa' },
    null,
  ] }, 'RX 에 5 RVN 보내 줘');
  assert.deepEqual(got.map((a) => [a.go ?? null, a.draft ?? null, a.prefill ?? null]), [
    ['sales', null, null],
    [null, { profile: { phone: '010' } }, null],
    ['shop', null, null],
    [null, { menu: [{ name: '라떼', price: '5000' }] }, null],
    ['wallet', null, { to: 'RX', amount: '5', said: 'RX 에 5 RVN 보내 줘' }],
    ['shop', null, null],
  ]);
  assert.deepEqual(chatActions({ reply: 'x' }), []);
  // RVN named or not fills the send form; an asset's send opens it empty.
  const sends = chatActions({ actions: [
    { type: 'send_prepare', to: 'RX', amount: 5, asset: 'RVN' },
    { type: 'send_prepare', to: 'RX', amount: 5, asset: 'rvn' },
    { type: 'send_prepare', to: 'RX', amount: 2, asset: 'CAFE' },
  ] }, 'said');
  assert.deepEqual(sends.map((a) => [a.text, a.prefill]), [
    ['송금 준비: RX · 5 RVN', { to: 'RX', amount: '5', said: 'said' }],
    ['송금 준비: RX · 5 RVN', { to: 'RX', amount: '5', said: 'said' }],
    ['송금 준비: RX · 2 CAFE', null],
  ]);
});

test('every action the chat can propose is a line in words with its button, never raw JSON', () => {
  const cases = [
    [{ type: 'menu_set', index: 1, field: 'price', value: 5500 }, '메뉴 수정 초안: 2번째 메뉴 가격 → 5500',
      { draft: { menuSet: [{ index: 1, field: 'price', value: '5500' }] } }],
    [{ type: 'menu_set', index: -1, field: 'price', value: 1 }, '메뉴 수정 초안: ? 가격 → 1', { draft: null }],
    [{ type: 'menu_set', index: 0, field: 'colour', value: 1 }, '메뉴 수정 초안: 1번째 메뉴 colour → 1', { draft: null }],
    [{ type: 'menu_remove', index: 0 }, '메뉴 삭제 초안: 1번째 메뉴', { draft: { menuRemove: [0] } }],
    [{ type: 'menu_clear' }, '메뉴 전체 삭제 확인: 메뉴 칸을 모두 비웁니다', { draft: { menuClear: true } }],
    [{ type: 'closed', today: true, note: '재료 소진' }, '휴무 초안: 오늘 쉼 · 재료 소진',
      { draft: { closed: { today: true, note: '재료 소진' } } }],
    [{ type: 'closed', today: false, note: 'x' }, '휴무 초안: 다시 엶', { draft: { closed: { today: false, note: '' } } }],
    [{ type: 'shop_flag', field: 'delivery', value: true }, '배달·포장 초안: 배달 받기', { go: 'shop' }],
    [{ type: 'refund_prepare', ref: 'r1' }, '환불 준비: r1 · 주문 화면의 환불에서 금액과 주소를 확인해 주세요', { go: 'orders' }],
    [{ type: 'map_register_prepare', name: '빵집', category: 'food', area: 'wydk3' }, '지도 등록 준비: 빵집 · food · wydk3', { go: 'map' }],
    [{ type: 'report', text: '보내기가 안 돼요' }, '문제 보고 준비: 보내기가 안 돼요', { go: 'care' }],
    [{ type: 'point', spot: '백업' }, '단추 위치 안내: 백업', { go: 'settings' }],
    [{ type: 'point', spot: '아무 곳' }, '단추 위치 안내: 아무 곳', { go: null }],
    [{ type: 'tile_add', label: '단골 쿠폰' }, '내 단추 추가: 단골 쿠폰', {}],
    [{ type: 'shop_set', field: 'asset', value: 'CAFE' }, '가게 정보 초안: 자산 이름 = CAFE', { go: 'shop' }],
    // A field a draft fills is named as the shop screen's profile form names it.
    [{ type: 'shop_set', field: 'name_ko', value: '볶는집' }, '가게 정보 초안: 가게 이름 = 볶는집',
      { draft: { profile: { name: '볶는집' } } }],
    [{ type: 'shop_set', field: 'description', value: '원두를 볶습니다' }, '가게 정보 초안: 소개 = 원두를 볶습니다',
      { draft: { profile: { description: '원두를 볶습니다' } } }],
    [{ type: 'shop_set', field: 'location', value: '의왕' }, '가게 정보 초안: 주소 = 의왕',
      { draft: { profile: { address: '의왕' } } }],
    [{ type: 'shop_set', field: 'phone', value: '010' }, '가게 정보 초안: 전화 = 010', { draft: { profile: { phone: '010' } } }],
  ];
  for (const [action, text, leads] of cases) {
    const [got] = chatActions({ actions: [action] });
    assert.equal(got.text, text, action.type);
    for (const [k, v] of Object.entries(leads)) assert.deepEqual(got[k], v, `${action.type} ${k}`);
  }
  assert.deepEqual(chatActions({ actions: [{ type: 'wallet_send', to: 'RX' }] }), [{ text: 'wallet_send' }]);
});

test('roster rows keep the six fields and mark the unsure ones', () => {
  const rows = rosterRows({ rows: [{ recipient: '김', number: '12' }, { recipient: '이', note: '결석' }], unsure: [1, 7], why: '' });
  assert.deepEqual(rows, [
    { cells: ['김', '', '', '', '12', ''], unsure: false },
    { cells: ['이', '', '', '', '', '결석'], unsure: true },
  ]);
  assert.deepEqual(rosterRows(null), []);
  assert.equal(pictureUrl({ mime: 'image/png', b64: 'iVBO' }), 'data:image/png;base64,iVBO');
  assert.equal(pictureUrl({}), '');
});

test('the quit question says what the quit does to the wallet and what still runs', () => {
  const cases = [
    [{ lock: 'open', active: 0, tray: false }, '퀼스톤을 끝낼까요?\n지갑이 열려 있어 끝내기 전에 잠급니다.'],
    [{ lock: 'locked', active: 2, tray: true }, '퀼스톤을 끝낼까요?\n지갑은 잠겨 있습니다.\n진행 중인 전송 2건이 끝나야 끝낼 수 있습니다.\n창만 숨기면 트레이(알림 영역)의 아이콘으로 다시 열 수 있습니다.'],
    [{ lock: 'unencrypted', active: 0, tray: false }, '퀼스톤을 끝낼까요?\n지갑에 암호가 없습니다.'],
    [{ lock: 'strange' }, '퀼스톤을 끝낼까요?\n지갑 상태를 알 수 없습니다.'],
    [null, '퀼스톤을 끝낼까요?'],
  ];
  for (const [status, question] of cases) assert.equal(quitQuestion(status), question);
});

test('where the companion stands reads in words, its window figures apart', () => {
  const bounds = { left: 0, top: 0, right: 1760, bottom: 880 };
  const cases = [
    [{ x: 1736, y: 856 }, '타빅은 화면 오른쪽 아래에 있어요.'],
    [{ x: 0, y: 0 }, '타빅은 화면 왼쪽 위에 있어요.'],
    [{ x: 880, y: 440 }, '타빅은 화면 가운데에 있어요.'],
    [{ x: 880, y: 870 }, '타빅은 화면 가운데 아래에 있어요.'],
    [{ x: 10, y: 440 }, '타빅은 화면 왼쪽에 있어요.'],
    [{ x: 1800, y: 100 }, '타빅이 화면 가장자리 밖에 걸쳐 있어요. 끌어서 화면 안으로 옮겨 주세요.'],
  ];
  for (const [at, text] of cases) assert.equal(companionPlaceView({ ...at, scale: 1, bounds }).text, text, JSON.stringify(at));
  const view = companionPlaceView({ x: 5, y: 6, scale: 2, bounds, cursor: { x: 1.4, y: 2.6 } });
  assert.equal(view.details, '창의 왼쪽 위 (5, 6) · 화면 배율 2 · 놓일 수 있는 곳 (0, 0)–(1760, 880) · 마우스 (1, 3)');
  assert.equal(companionPlaceView({ x: 5, y: 6, scale: 1 }).text, '타빅이 화면의 어디에 있는지 알 수 없어요.');
});
