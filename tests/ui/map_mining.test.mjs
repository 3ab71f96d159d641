import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mapStatusFacts, draftFrom, checkLines, coordsLine, sampleCountLine, sampleClearedLine } from '../../ui/src/map.js';
import { powerLine, realityFacts, minerLine, incomeFacts, practiceFacts, hashRateText, onMac } from '../../ui/src/mining.js';

test('the map status says whether the shop is on the map, and what the relays took', () => {
  assert.deepEqual(mapStatusFacts({ registered: false, card_pending: false, card_ok_at: 0, beat_ok_at: 0, closed: false,
    last_error: '', area: '', temporary_url: false }), [['지도', '올라가 있지 않음']]);
  const on = mapStatusFacts({ registered: true, card_pending: true, card_ok_at: 0, beat_ok_at: 1767225600, closed: true,
    last_error: '2곳 모두 받지 않았습니다.', area: 'wydm7', temporary_url: true }, 'Asia/Seoul');
  assert.deepEqual(on.map(([k]) => k), ['지도', '가게 카드', '열림 알림', '지금', '가게 주소', '마지막 문제']);
  assert.equal(on[1][1], '보내는 중');
  assert.match(on[2][1], /^2026\. 01\. 01\. 09:00$/);
  assert.equal(mapStatusFacts(null).length, 0);
});

test('a draft is four texts, and its check reads as problems or as the card that would go out', () => {
  assert.deepEqual(draftFrom({ name: 'A', category: 'cafe', area: 'wydm7', shop_url: undefined }),
    { name: 'A', category: 'cafe', area: 'wydm7', shop_url: '' });
  assert.deepEqual(checkLines({ problems: ['가게 이름을 적어 주세요.', '업종을 골라 주세요.'] }).map((l) => l.kind), ['error', 'error']);
  const ok = checkLines({ problems: [], preview: { name: '카페', category: 'cafe', area: 'wydm7', shopUrl: null }, temporary_url: false, no_url: true });
  assert.equal(ok[0].text, '이렇게 올라갑니다: 카페 · wydm7');
  assert.match(ok[1].text, /^가게 주소 없이/);
  const temp = checkLines({ problems: [], preview: { name: 'x', area: 'a', shopUrl: 'https://a.trycloudflare.com' }, temporary_url: true, no_url: false });
  assert.deepEqual(temp.map((l) => l.kind), ['ok', 'muted', 'notice']);
});

test('a place reads as its numbers or as why not; the sample shop as its counts', () => {
  assert.deepEqual(coordsLine({ ok: true, lat: 37.5665, lon: 126.978 }), { kind: 'ok', text: '위도 37.5665, 경도 126.978' });
  assert.deepEqual(coordsLine({ ok: false, why: '좌표를 찾지 못했어요.' }), { kind: 'error', text: '좌표를 찾지 못했어요.' });
  assert.equal(sampleCountLine({ menu: 4, members: 4, sessions: 2, has_real_work: false }), '메뉴 4 · 회원권 4 · 수업 2');
  assert.match(sampleCountLine({ menu: 1, members: 0, sessions: 0, has_real_work: true }), /이미 쓰던 자료/);
  assert.equal(sampleClearedLine({ removed: [] }), '지울 샘플이 없었습니다.');
  assert.equal(sampleClearedLine({ removed: [{ what: 'passes', count: 4 }, { what: 'sessions', count: 2 }] }), '지웠습니다: passes 4, sessions 2');
});

test('mining figures read in the shop currency, and a missing figure as a dash', () => {
  assert.equal(powerLine({ power: 70, hash_ratio: 0.9, efficiency: 1.2857142857142858, noise: '조용한 편입니다' }),
    '전력 70% · 해시 90% · 효율 1.29 · 조용한 편입니다');
  const facts = realityFacts({ height: 3000000, block_reward: 2500, rvn_per_day: 36, income_krw: 1080, power_krw: 431.99999999999994,
    net_krw: 648, profitable: true, contribution: { solo_days_per_block: null } });
  assert.deepEqual(facts.map(([, v]) => v), ['3,000,000', '2,500 RVN', '36 RVN', '₩1,080', '₩432', '₩648', '예', '—']);
  assert.equal(minerLine({ running: false }), '채굴기가 꺼져 있습니다.');
  assert.equal(minerLine({ running: true, since: 1, minutes: 3, binary: '/usr/local/bin/t-rex', last: 'ok' }), '/usr/local/bin/t-rex · 3분째 · ok');
  assert.equal(incomeFacts({ days: 7, total_rvn: 2.5, total_krw: null, count: 1, last: null })[2][1], '시세를 모릅니다');
  assert.deepEqual(practiceFacts({ running: false }), [['연습용 노드', '꺼져 있음']]);
  assert.deepEqual(practiceFacts({ running: true, blocks: 501, balance: 1247500, assets: 2 }).map(([, v]) => v),
    ['켜져 있음', '501', '1,247,500 RVN', '2']);
});

test('the network hash rate reads in its unit, and the Mac miners show only on a Mac', () => {
  const rows = [[180745835558187.3, '180.7 TH/s'], [999, '999 H/s'], [1500, '1.5 kH/s'], [2.5e18, '2.5 EH/s'], [0, '0 H/s'],
    [null, '—'], [Number.NaN, '—'], [-1, '—'], ['180745835558187.3', '—']];
  for (const [hps, text] of rows) assert.equal(hashRateText(hps), text, String(hps));
  assert.equal(onMac('MacIntel'), true);
  assert.equal(onMac('Linux x86_64'), false);
  assert.equal(onMac(undefined), false);
});
