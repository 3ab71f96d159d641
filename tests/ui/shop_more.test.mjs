import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  tableNames, MAX_TABLES, offerId, offerLink, readOffer, offerOf, rvnFor, quoteLine,
  colourField, colourStored, paymentRows, sealLine, profileDocumentArgs,
} from '../../ui/src/shop_more.js';

test('table names as typed: lines, commas, number ranges, each once', () => {
  const cases = [
    ['1\n2\n3', ['1', '2', '3']],
    ['창가, 테라스 ,\n\n바', ['창가', '테라스', '바']],
    ['1-4', ['1', '2', '3', '4']],
    ['3 ~ 5, 창가', ['3', '4', '5', '창가']],
    ['1-3\n2\n창가\n창가', ['1', '2', '3', '창가']],
    ['7-7', ['7']],
    // Not a range: kept as the owner wrote it.
    ['A-1', ['A-1']],
    ['1-2-3', ['1-2-3']],
  ];
  for (const [typed, names] of cases) assert.deepEqual(tableNames(typed), { names }, JSON.stringify(typed));
});

test('a sheet the core would cut short or refuse is refused on the page with why', () => {
  const cases = [
    ['', /하나 이상/],
    [' ,\n , ', /하나 이상/],
    ['5-3', /^"5-3": 앞의 번호/],
    [`1-${MAX_TABLES + 1}`, new RegExp(`${MAX_TABLES}개까지`)],
    // Many short ranges add up past what fits.
    [`1-${MAX_TABLES}\n창가`, new RegExp(`지금 ${MAX_TABLES + 1}개`)],
  ];
  for (const [typed, why] of cases) {
    const r = tableNames(typed);
    assert.equal(r.names, undefined, typed);
    assert.match(r.error, why, typed);
  }
  assert.equal(tableNames(`1-${MAX_TABLES}`).names.length, MAX_TABLES, 'exactly a full sheet');
});

test('an offer id and its customer link survive any asset name', () => {
  const cases = [
    ['CAFE/COUPON', 'cafe-coupon'],
    ['QS.S.CAFE#VIP_1', 'qs-s-cafe-vip-1'],
    ['__GYM__', 'gym'],
  ];
  for (const [asset, id] of cases) assert.equal(offerId(asset), id, asset);
  assert.equal(offerLink('http://192.168.0.7:8790/', 'cafe-coupon'), 'http://192.168.0.7:8790/buy?id=cafe-coupon');
  assert.equal(offerLink('https://x.trycloudflare.com', 'a b&c'), 'https://x.trycloudflare.com/buy?id=a%20b%26c');
});

test('the sale form is read strictly and becomes what the buy page reads', () => {
  const ok = readOffer({ asset: ' CAFE/VIP ', qty: '2', price: '15,000', dailyCap: '' });
  assert.deepEqual(ok, { asset: 'CAFE/VIP', qty: 2, price: 15000, dailyCap: null });
  const bad = [
    [{ asset: '', qty: '1', price: '1' }, /자산/],
    [{ asset: 'A', qty: '0', price: '1' }, /수량/],
    [{ asset: 'A', qty: '1.5', price: '1' }, /수량/],
    [{ asset: 'A', qty: '1', price: '0' }, /가격/],
    [{ asset: 'A', qty: '1', price: '만원' }, /가격/],
    [{ asset: 'A', qty: '1', price: '1', dailyCap: '-1' }, /하루 한도/],
  ];
  for (const [form, why] of bad) assert.match(readOffer(form).error, why, JSON.stringify(form));

  const quote = { rvn: 612.5, currency: 'KRW', symbol: '₩', rate: 24.49 };
  assert.deepEqual(offerOf(ok, quote, '골목 카페'),
    { asset: 'CAFE/VIP', qty: 2, rvn: 612.5, price: 15000, currency: 'KRW', symbol: '₩', shop: '골목 카페' });
  const capped = offerOf(readOffer({ asset: 'A', qty: '1', price: '1', dailyCap: '10' }), quote, undefined);
  assert.equal(capped.daily_cap, 10);
  assert.equal(capped.shop, '');
});

test('RVN for a price rounds up at the 8th decimal and never from a bad rate', () => {
  const cases = [
    [4500, 30, 150],
    [1000, 3, 333.33333334],
    [1, 100000000, 0.00000001],
    [10, 0, null],
    [0, 30, null],
    ['abc', 30, null],
    [10, Infinity, null],
  ];
  for (const [price, rate, want] of cases) assert.equal(rvnFor(price, rate), want, `${price}/${rate}`);
  assert.equal(quoteLine({ rvn: 150 }), '≈ 150 RVN');
  assert.match(quoteLine({ rvn: 1.5, unstable: true }), /출렁/);
  assert.equal(quoteLine({ error: 'x' }), '');
});

test('theme colours go between the colour field and the store', () => {
  const cases = [
    ['333333', '#333333'],
    ['#A1B2C3', '#a1b2c3'],
    ['  ##ffffff ', '#ffffff'],
    ['fff', '#000000'],
    [null, '#000000'],
  ];
  for (const [stored, field] of cases) assert.equal(colourField(stored, '#000000'), field, String(stored));
  assert.equal(colourStored('#A1B2C3'), 'a1b2c3');
  assert.equal(colourStored(colourField('1a2b3c', '')), '1a2b3c', 'round trip');
});

test('payments at the till: a conflict outranks everything, then settled, then take now', () => {
  const rows = paymentRows({
    payments: [
      { txid: 'a', amount: 1.5, confirmations: 3, settled: true, conflicts: 1, accept_now: true, message: null, time: 1700000000 },
      { txid: 'b', amount: 2, confirmations: 1, settled: true, conflicts: 0, accept_now: true },
      { txid: 'c', amount: 0.5, confirmations: 0, settled: false, conflicts: 0, accept_now: true, message: '커피값' },
      { txid: 'd', amount: 900, confirmations: 0, settled: false, conflicts: 0, accept_now: false },
      { txid: 'e', amount: 3, asset_name: 'CAFE/VIP', confirmations: 0, settled: false, conflicts: 0 },
      'junk',
    ],
  });
  assert.deepEqual(rows.map((r) => [r.txid, r.verdict]), [['a', 'conflict'], ['b', 'settled'], ['c', 'accept'], ['d', 'wait'], ['e', 'wait']]);
  assert.equal(rows[0].amount, '1.5 RVN');
  assert.equal(rows[0].time, 1700000000);
  assert.equal(rows[2].message, '커피값');
  assert.equal(rows[4].amount, '3 CAFE/VIP');
  assert.deepEqual(paymentRows(null), []);
});

test('the seal line says whether unsealed requests came and when the last did', () => {
  assert.match(sealLine({ ready: false, plain_count: 4 }), /읽을 수 없습니다/);
  assert.equal(sealLine({ ready: true, plain_count: 0, plain_last_at: 0 }), '봉인되지 않은 요청은 없었습니다.');
  assert.equal(sealLine({ ready: true, plain_count: 3, plain_last_at: 1700000000 }, 'Asia/Seoul'),
    '봉인되지 않은 요청 3건 · 마지막 2023. 11. 15. 07:13');
  assert.equal(sealLine(null), '');
});

test('the chain document\'s arguments from the saved profile', () => {
  const shop = {
    name: '달 카페', name_en: ' Moon ', name_ja: '  ', name_zh: 7, description: '좋은 커피', location: '서울',
    lat: 37.5, lon: '127', phone: '', delivery: true, pickup: 'yes', menu_cid: 'QmOld', icon: ' DATA:image/png;base64,AA',
    photos_cid: 'QmPhotos', menu: [{ name: 'A', price: 1 }],
  };
  assert.deepEqual(profileDocumentArgs(shop, 'RPay', 'QmMenu'), {
    displayNames: { ko: '달 카페', en: ' Moon ' }, descriptions: { ko: '좋은 커피' }, paymentAddress: 'RPay',
    location: '서울', lat: 37.5, lon: null, phone: null, delivery: true, pickup: false, menuCid: 'QmMenu',
    icon: null, photosCid: 'QmPhotos', orderUrl: null,
  });
  // No upload of a menu: the saved one; a stored icon address is passed on.
  assert.equal(profileDocumentArgs({ menu_cid: 'QmOld', icon: 'QmIcon' }, '', '').menuCid, 'QmOld');
  assert.equal(profileDocumentArgs({ icon: 'QmIcon' }, '', '').icon, 'QmIcon');
  for (const odd of [null, [], 'text', 5]) {
    assert.deepEqual(profileDocumentArgs(odd, undefined, null), {
      displayNames: {}, descriptions: {}, paymentAddress: '', location: null, lat: null, lon: null, phone: null,
      delivery: false, pickup: false, menuCid: null, icon: null, photosCid: null, orderUrl: null,
    });
  }
});
