// My orders and the shop texts of the customer page, run on their own: the
// page's module of pure logic.
process.env.TZ = 'Asia/Seoul';
import { test } from 'node:test';
import assert from 'node:assert/strict';

// Imported only now, so that the time zone above holds for it.
const { QSMine: M, QSShopText: S } = await import('../../phone/customer/mine.mjs');
const plain = (v) => JSON.parse(JSON.stringify(v));

const DAY = 86400000;
const NOW = Date.UTC(2026, 5, 10, 3, 0, 0); // 12:00 in Seoul

class MemoryStorage {
  constructor(items = {}) { this.items = { ...items }; }
  getItem(k) { return Object.hasOwn(this.items, k) ? this.items[k] : null; }
  setItem(k, v) { this.items[k] = String(v); }
}
const refusing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };

test('every text row has four languages and tr falls back to Korean', () => {
  const keys = Object.keys(M.T);
  assert.equal(keys.length, 78);
  for (const k of keys) {
    assert.equal(M.T[k].length, 4, k);
    for (const t of M.T[k]) assert.ok(typeof t === 'string' && t.length > 0, k);
    // The page never says Korean in another language, nor loses a placeholder.
    for (const t of M.T[k].slice(1)) {
      assert.doesNotMatch(t, /[\uac00-\ud7a3]/u, `${k}: ${t}`);
      assert.deepEqual(t.match(/\{\d\}/g), M.T[k][0].match(/\{\d\}/g), `${k}: ${t}`);
    }
  }
  const cases = [
    ['order_no', 'en', [42], 'Order no. 42'],
    ['order_no', 'de', [42], '주문번호 42'],
    ['order_no', undefined, [], '주문번호 '],
    ['ship_line', 'ja', ['CJ', '123'], '発送済み・CJ 123'],
    ['ship_line', 'ko', ['$&', '$1'], '발송함 · $& $1'],
    ['wait_take', 'zh', [3], '加入3件'],
    ['no_such_key', 'en', [], 'no_such_key'],
    ['toString', 'ko', [], 'toString'],
  ];
  for (const [key, lang, args, want] of cases) assert.equal(M.tr(key, lang, ...args), want, `${key}/${lang}`);
});

test('order stages follow the state, the quote expiry and the parcel', () => {
  const exp = 1000;
  const parcel = { carrier: 'CJ', number: '1234567890' };
  const cases = [
    [{ state: 'unknown' }, 500, 'st_lost', -1, true],
    [{ state: 'waiting', exp }, exp + 120, 'st_unpaid', 0, false],
    [{ state: 'waiting', exp }, exp + 121, 'st_unpaid_late', -1, true],
    [{ exp }, exp + 121, 'st_unpaid_late', -1, true],
    [{ state: 'waiting', exp: null }, 1e9, 'st_unpaid', 0, false],
    [{ state: 'short', exp }, exp + 9999, 'st_short', 0, false],
    [{ state: 'expired' }, 0, 'st_late', -1, false],
    [{ state: 'done', ship: parcel }, 0, 'st_done', 4, true],
    [{ state: 'paid', ship: parcel }, 0, 'st_shipped', 3, false],
    [{ state: 'ready' }, 0, 'st_ready', 3, false],
    [{ state: 'ready', ship: { carrier: 'CJ', number: '' } }, 0, 'st_ready', 3, false],
    [{ state: 'making' }, 0, 'st_making', 2, false],
    [{ state: 'paid' }, 0, 'st_paid', 1, false],
    // The shop gave the money back: said so, not as an order it lost.
    [{ state: 'refunded' }, 0, 'st_refunded', -1, true],
  ];
  for (const [entry, now, key, step, ended] of cases) {
    const e = { a: 'R1', ...entry };
    assert.deepEqual(plain(M.stageOf(e, now)), { key, step, ended }, JSON.stringify(entry) + ' at ' + now);
    assert.equal(M.live(e, now), !ended);
    assert.equal(M.removable(e, now), ended);
  }
  assert.deepEqual(plain(M.stepLabels(true, 'ko')), ['신청함', '결제 확인', '준비 중', '발송함', '전달됨']);
  assert.deepEqual(plain(M.stepLabels(false, 'en')), ['Requested', 'Paid', 'Preparing', 'Ready', 'Delivered']);
});

test('the book keeps the last 30 entries per shop and drops unreadable ones', () => {
  const store = new MemoryStorage();
  let book = [];
  for (let i = 1; i <= 31; i++) book = M.upsert(book, { a: 'R' + i, made: i, state: 'waiting' });
  assert.equal(M.save(store, 'shop:8790', book), true);
  const loaded = M.load(store, 'shop:8790');
  assert.equal(loaded.length, 30);
  assert.equal(loaded[0].a, 'R2', 'the oldest went');
  assert.equal(loaded[29].a, 'R31');
  assert.deepEqual(plain(M.load(store, 'other:8790')), [], 'each host has its own book');
  assert.equal(M.key('10.0.0.5:8790'), 'qs-mine:10.0.0.5:8790');

  const mixed = new MemoryStorage({ 'qs-mine:h': JSON.stringify([{ a: 'R1' }, { a: '' }, { a: 7 }, null, [1], 'x', { made: 1 }]) });
  assert.deepEqual(plain(M.load(mixed, 'h')), [{ a: 'R1' }]);
  for (const raw of ['{not json', '{"a":"R1"}', '"text"']) {
    assert.deepEqual(plain(M.load(new MemoryStorage({ 'qs-mine:h': raw }), 'h')), [], raw);
  }
  assert.deepEqual(plain(M.load(refusing, 'h')), []);
  assert.deepEqual(plain(M.load(null, 'h')), []);
  assert.equal(M.save(refusing, 'h', [{ a: 'R1' }]), false);
});

test('the waiting list keeps its last 10 entries', () => {
  const store = new MemoryStorage();
  M.saveWaits(store, Array.from({ length: 12 }, (_, i) => ({ id: 'w' + i, key: 'k' })));
  const waits = M.loadWaits(store);
  assert.deepEqual(plain(waits.map((w) => w.id)), ['w2', 'w3', 'w4', 'w5', 'w6', 'w7', 'w8', 'w9', 'w10', 'w11']);
  assert.deepEqual(plain(M.loadWaits(new MemoryStorage({ 'qs-waits': 'nope' }))), []);
});

test('upsert merges by address, new members over old', () => {
  const list = [{ a: 'R1', state: 'waiting', ticket: 5 }, { a: 'R2', state: 'paid' }];
  const out = M.upsert(list, { a: 'R1', state: 'ready' });
  assert.deepEqual(plain(out), [{ a: 'R1', state: 'ready', ticket: 5 }, { a: 'R2', state: 'paid' }]);
  assert.equal(list[0].state, 'waiting', 'the old list is left alone');
  assert.equal(M.upsert(list, { a: 'R3' }).length, 3);
});

test('an order-state reply updates the entry', () => {
  const entry = { a: 'R1', state: 'waiting', checked: 1, slot: null, ship: { carrier: 'CJ', number: '111' } };
  const cases = [
    ['no state keeps the entry', { ticket: 9 }, entry],
    ['not an object keeps the entry', null, entry],
    ['state and time', { state: 'paid' }, { ...entry, state: 'paid', checked: NOW }],
    ['ticket and booking', { state: 'making', ticket: 12, booking: { at: 1700000000, minutes: 30 } },
      { ...entry, state: 'making', checked: NOW, ticket: 12, slot: 1700000000 }],
    ['a parcel replaces the old one, texts only', { state: 'paid', ship: { number: 123456789012 } },
      { ...entry, state: 'paid', checked: NOW, ship: { carrier: '', number: '123456789012' } }],
    ['a ship without number keeps the old parcel', { state: 'paid', ship: { carrier: 'X' } },
      { ...entry, state: 'paid', checked: NOW }],
    // A new order waits with ticket 0: no number to show yet.
    ['ticket 0 is no ticket', { state: 'waiting', ticket: 0 }, { ...entry, checked: NOW }],
  ];
  for (const [name, reply, want] of cases) assert.deepEqual(plain(M.applyState(entry, reply, NOW)), plain(want), name);
  assert.equal(M.applyState({ a: 'R2' }, { state: 'paid' }, NOW).ship, null);
});

test('pruning drops ended entries by age only', () => {
  const nowSec = Math.floor(NOW / 1000);
  const cases = [
    ['done 29 days ago stays', { state: 'done', made: NOW - 29 * DAY }, true],
    ['done 31 days ago goes', { state: 'done', made: NOW - 31 * DAY }, false],
    ['lapsed unpaid 2 days ago stays', { state: 'waiting', exp: nowSec - 500, made: NOW - 2 * DAY }, true],
    ['lapsed unpaid 3 days ago goes', { state: 'waiting', exp: nowSec - 500, made: NOW - 3 * DAY }, false],
    ['lost 4 days ago goes', { state: 'unknown', made: NOW - 4 * DAY }, false],
    ['paid a year ago is still followed', { state: 'paid', made: NOW - 365 * DAY }, true],
    ['late payment is not ended', { state: 'expired', made: NOW - 40 * DAY }, true],
  ];
  for (const [name, entry, stays] of cases) {
    assert.equal(M.prune([{ a: 'R1', ...entry }], NOW).length, stays ? 1 : 0, name);
  }
});

test('courier links open only the couriers own pages', () => {
  const cases = [
    ['CJ대한통운', '1234567890', 'https://www.cjlogistics.com/ko/tool/parcel/tracking?gnbInvcNo=1234567890'],
    ['CJ 대한통운', '1234-5678-90', 'https://www.cjlogistics.com/ko/tool/parcel/tracking?gnbInvcNo=1234567890'],
    ['cj', '123456789012', 'https://www.cjlogistics.com/ko/tool/parcel/tracking?gnbInvcNo=123456789012'],
    ['대한통운', '123456789', ''],
    ['CJ', '1234567890123', ''],
    ['한 진', '1234567890', 'https://www.hanjin.com/kor/CMS/DeliveryMgr/WaybillResult.do?mCode=MN038&schLang=KR&wblnumText2=1234567890'],
    ['롯데글로벌로지스', '1234567890123', 'https://www.lotteglogis.com/home/reservation/tracking/linkView?InvNo=1234567890123'],
    ['우체국', '123456789012', ''],
    ['우체국택배', '1234567890123', 'https://service.epost.go.kr/trace.RetrieveDomRigiTraceList.comm?sid1=1234567890123'],
    ['로젠', '12345678901', 'https://www.ilogen.com/web/personal/trace/12345678901'],
    ['로젠', '1234567890a', ''],
    ['쿠팡', '1234567890', ''],
    ['', '1234567890', ''],
    [null, null, ''],
  ];
  for (const [carrier, number, want] of cases) assert.equal(M.courierLink(carrier, number), want, `${carrier} ${number}`);
  assert.equal(M.courierOf(' 롯 데 ').id, 'lotte');
  assert.equal(M.courierOf('CJX'), null);
  assert.deepEqual(plain(M.ALLOWED_HOSTS).length, 5);
});

test('time texts for the book', () => {
  const min = 60000;
  const cases = [
    [undefined, 'ko', ''],
    [NOW + 5 * min, 'ko', '마지막 확인 방금'],
    [NOW - 59000, 'ko', '마지막 확인 방금'],
    [NOW - 59 * min, 'en', 'Last checked 59 min ago'],
    [NOW - 60 * min, 'ja', '最終確認 1時間前'],
    [NOW - 2879 * min, 'ko', '마지막 확인 47시간 전'],
    [NOW - 2880 * min, 'zh', '最后确认 2天前'],
  ];
  for (const [checked, lang, want] of cases) assert.equal(M.agoText(NOW, checked, lang), want, String(checked));
});

test('day and booking texts', () => {
  assert.equal(M.dayText(' 2026-06-12 ', 'ko', NOW), '6월 12일 (금)');
  assert.equal(M.dayText('2027-01-02', 'en', NOW), 'Sat, January 2, 2027');
  assert.equal(M.dayText('내일 오후', 'ko', NOW), '내일 오후');
  assert.equal(M.dayText('2026-02-30', 'ko', NOW), '2026-02-30');
  assert.equal(M.whenOf({ a: 'R1' }, 'ko'), null);
  assert.deepEqual(plain(M.whenOf({ pickup: ['2026-06-12', '', '2026-06-13'] }, 'ko', NOW)),
    { label: '받는 날', text: '6월 12일 (금) · 6월 13일 (토)' });
  assert.deepEqual(plain(M.whenOf({ pickup: '2026-06-12' }, 'ko', NOW)), { label: '받는 날', text: '6월 12일 (금)' });
  const start = Date.UTC(2026, 5, 12, 5, 5) / 1000; // 14:05 in Seoul
  const booked = M.whenOf({ slot: start, pickup: ['2026-06-12'] }, 'ko', NOW);
  assert.equal(booked.label, '예약 시간');
  assert.match(booked.text, /6월 12일.*2:05/);
  const cases = [
    [Date.UTC(2026, 5, 12, 5, 5) / 1000, '6월 12일 (금)', '오후 2:05'],
    [Date.UTC(2026, 5, 12, 15, 0) / 1000, '6월 13일 (토)', '오전 12:00'],
    [Date.UTC(2026, 5, 14, 3, 30) / 1000, '6월 14일 (일)', '오후 12:30'],
    [Date.UTC(2026, 5, 14, 0, 9) / 1000, '6월 14일 (일)', '오전 9:09'],
  ];
  for (const [sec, day, clock] of cases) {
    assert.equal(M.slotDay(sec), day);
    assert.equal(M.slotClock(sec), clock);
    assert.equal(M.slotDay(sec, 'ko'), day);
  }
  // In another language as its locale writes them.
  const words = [
    ['en', 'Fri, June 12', '2:05 PM'],
    ['ja', '6月12日(金)', '14:05'],
    ['zh', '6月12日周五', '14:05'],
  ];
  for (const [lang, day, clock] of words) {
    assert.equal(M.slotDay(cases[0][0], lang), day, lang);
    assert.equal(M.slotClock(cases[0][0], lang), clock, lang);
  }
});

test('which orders need the no-refund sheet, and the shop notes', () => {
  const menu = [
    { name: '커피', price: 3000 },
    { name: '딸기', price: 20000, group: { pickup: '2026-06-20' }, refund: '  날씨로 못 따면 돌려드려요  ' },
    { name: '복숭아', price: 25000, group: {}, refund: '날씨로 못 따면 돌려드려요' },
    { name: '수업', price: 50000, refund: 'x'.repeat(250) },
  ];
  const cases = [
    [[{ name: '커피', qty: 2 }], null, false],
    [[{ name: '커피', qty: 2 }], 1700000000, true],
    [[{ name: '딸기', qty: 1 }], null, true],
    [[{ name: '딸기', qty: 0 }], null, false],
    [[{ name: '없는 것', qty: 1 }], null, false],
  ];
  for (const [chosen, slot, want] of cases) assert.equal(M.needsPolicy(chosen, menu, slot), want, JSON.stringify(chosen) + slot);
  const notes = M.shopPolicyNotes([{ name: '딸기', qty: 1 }, { name: '복숭아', qty: 1 }, { name: '수업', qty: 1 }, { name: '커피', qty: 1 }], menu);
  assert.deepEqual(plain(notes), ['날씨로 못 따면 돌려드려요', 'x'.repeat(200)]);
});

test('waiting entries after their question', () => {
  assert.deepEqual(plain([404, 200, 204, 299, 300, 500, 0].map(M.waitFate)), ['gone', 'ok', 'ok', 'ok', 'unreachable', 'unreachable', 'unreachable']);
  const w = { id: 'w1', key: 'k1', item: '딸기', qty: 2, state: 'waiting', position: 4, checked: 1 };
  const cases = [
    ['network failure keeps it', null, undefined, w, false],
    ['404 drops it', 404, { error: 'x' }, null, true],
    ['500 keeps it', 500, { error: 'x' }, w, false],
    ['2xx without JSON keeps it', 200, undefined, w, false],
    ['offered', 200, { state: 'offered', until: 1800000000 },
      { ...w, state: 'offered', position: 4, until: 1800000000, checked: NOW }, true],
    ['new position', 200, { state: 'waiting', position: 2 }, { ...w, position: 2, until: null, checked: NOW }, true],
    ['paid leaves the list', 200, { state: 'paid' }, null, true],
    ['cancelled leaves the list', 200, { state: 'cancelled' }, null, true],
  ];
  for (const [name, status, body, entry, reached] of cases) {
    assert.deepEqual(plain(M.applyWait(w, status, body, NOW)), plain({ entry, reached }), name);
  }
});

test('money, RVN hints and pass lengths', () => {
  const money = [
    [12000, 'KRW', '₩12,000'], [1234.5, 'USD', '$1,235'], [3.5, 'RVN', '3.5 RVN'], [1500, 'JPY', '1,500 JPY'],
  ];
  for (const [n, cur, want] of money) assert.equal(S.money(n, cur), want);
  const links = [
    [450, '450'], [0.00000001, '0.00000001'], [1e-7, '0.0000001'], [0.5, '0.5'], [1.23456789, '1.23456789'],
    [0.1 + 0.2, '0.3'], [12.000000004, '12'], ['0.00000099', '0.00000099'], [NaN, ''], [undefined, ''],
  ];
  for (const [v, want] of links) assert.equal(S.linkAmount(v), want, String(v));
  const hints = [[1183.6, '1,184 RVN'], [100, '100 RVN'], [12.34, '12.3 RVN'], [1, '1.0 RVN'], [0.5, '0.500 RVN'], [Infinity, ''], [NaN, '']];
  for (const [v, want] of hints) assert.equal(S.rvnHint(v), want, String(v));
  const passes = [[12, 0, '1년 · 산 날부터'], [0, 7, '1주 · 산 날부터'], [1, 3, '1개월 3일 · 산 날부터'], [3, undefined, '3개월 · 산 날부터'], [0, 0, ''], [undefined, undefined, '']];
  for (const [m, d, want] of passes) assert.equal(S.passLine(m, d), want, `${m}/${d}`);
  // [months, days, English, Japanese, Chinese]
  const worded = [
    [12, 0, '1 year', '1年', '1年'], [0, 7, '1 week', '1週間', '1周'], [1, 3, '1 month 3 days', '1か月 3日', '1个月 3天'],
    [2, 1, '2 months 1 day', '2か月 1日', '2个月 1天'], [0, 0, '', '', ''],
  ];
  for (const [m, d, en, ja, zh] of worded) {
    assert.equal(S.passLine(m, d, 'en'), en && en + ' · from the day of purchase', `en ${m}/${d}`);
    assert.equal(S.passLine(m, d, 'ja'), ja && ja + ' · 購入日から', `ja ${m}/${d}`);
    assert.equal(S.passLine(m, d, 'zh'), zh && zh + ' · 自购买之日起', `zh ${m}/${d}`);
    assert.equal(S.passLine(m, d, 'fr'), S.passLine(m, d, 'en'), `fr ${m}/${d}: English, not Korean`);
  }
  assert.equal(S.passDate(20260105, false), '1월 5일');
  assert.equal(S.passDate(20261231, true), '2026년 12월 31일');
  assert.equal(S.passDate(20260105, false, 'en'), 'January 5');
  assert.equal(S.passDate(20261231, true, 'en'), 'December 31, 2026');
  assert.equal(S.passDate(20261231, true, 'zh'), '2026年12月31日');
});

test('the hours line is the server\'s sentence, worded again from its members in the page\'s language', () => {
  const tidying = '가게 컴퓨터가 정리 중입니다(40%). 조금 뒤에 다시 열어 주세요.';
  // [answer, Korean, English, Japanese, Chinese]
  const cases = [
    [{ say: ' 21:00에 닫습니다 ', closes: '21:00' }, '21:00에 닫습니다', 'Closes at 21:00', '21:00に閉まります', '21:00关门'],
    [{ say: '오늘 02:00에 닫습니다', closes: '02:00', on: 'today' }, '오늘 02:00에 닫습니다', 'Closes today at 02:00',
      '今日 02:00に閉まります', '今天 02:00关门'],
    [{ say: '오늘 22:00에 엽니다', opens: '22:00', on: 'today' }, '오늘 22:00에 엽니다', 'Opens today at 22:00',
      '今日 22:00に開きます', '今天 22:00开门'],
    [{ say: '내일 10:00에 엽니다', opens: '10:00', on: 'tomorrow' }, '내일 10:00에 엽니다', 'Opens tomorrow at 10:00',
      '明日 10:00に開きます', '明天 10:00开门'],
    [{ say: '월요일 09:00에 엽니다', opens: '09:00', on: 'mon' }, '월요일 09:00에 엽니다', 'Opens Monday at 09:00',
      '月曜日 09:00に開きます', '星期一 09:00开门'],
    [{ say: '휴가 중', opens: '9시' }, '휴가 중', '휴가 중', '휴가 중', '휴가 중'],
    [{ say: tidying, catching_up: 40 }, tidying,
      'The shop’s computer is catching up (40%). Please open this page again in a little while.',
      'お店のパソコンが準備中です(40%)。少したってからもう一度開いてください。', '店家的电脑正在整理中(40%)。请稍后再打开。'],
    [{ say: tidying, catching_up: '40' }, tidying, tidying, tidying, tidying],
    [{ say: '', opens: '09:00', on: 'toString' }, '', 'Opens at 09:00', '09:00に開きます', '09:00开门'],
    [{}, '', '', '', ''],
    [null, '', '', '', ''],
  ];
  for (const [open, ko, en, ja, zh] of cases) {
    const what = JSON.stringify(open);
    assert.equal(S.hoursLine(open, 'ko'), ko, what);
    assert.equal(S.hoursLine(open, 'en'), en, what);
    assert.equal(S.hoursLine(open, 'ja'), ja, what);
    assert.equal(S.hoursLine(open, 'zh'), zh, what);
    assert.equal(S.hoursLine(open, 'fr'), en, `${what}: English, not Korean`);
  }
});

test('sign and menu pictures only from allowed sources', () => {
  const cid = 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG';
  const cases = [
    [' https://example.org/a.png ', 'https://example.org/a.png'],
    ['HTTP://example.org/a.png', 'HTTP://example.org/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    [cid, '/ipfs/' + cid],
    [cid + '/sign_1.webp', '/ipfs/' + cid + '/sign_1.webp'],
    [cid + '/' + 'a'.repeat(41), ''],
    [cid + '/../x', ''],
    [cid + '/a b', ''],
    ['javascript:alert(1)', ''],
    ['data:text/html,<script>', ''],
    ['Qm123', ''],
    [42, ''],
  ];
  for (const [icon, want] of cases) assert.equal(S.signSource(icon), want, String(icon));
  assert.equal(S.imageSource('<img src=x>' + cid), '/ipfs/imgsrcx' + cid);
  assert.equal(S.imageSource(''), '');
  assert.equal(S.tableText('  12345678901234567890 '), '123456789012');
  assert.equal(S.tableText(null), '');
  const countdowns = [
    [undefined, '이 금액은 2분 5초 동안 유효합니다', '시간이 지났습니다. 창을 닫고 다시 주문해 주세요.'],
    ['en', 'This amount is valid for 2 min 5 s', 'Time is up. Close this window and order again.'],
    ['ja', 'この金額は2分5秒有効です', '時間が過ぎました。画面を閉じてもう一度注文してください。'],
    ['zh', '此金额在2分5秒内有效', '时间已过。请关闭窗口重新下单。'],
  ];
  for (const [lang, running, over] of countdowns) {
    assert.equal(S.countdown(125, lang), running, lang);
    assert.equal(S.countdown(0, lang), over, lang);
  }
});

// The kinds an order's refusal carries beside the server's Korean text:
// the Korean page shows that text, the others word it from the values, the
// item kept apart as the shop's own word; a kind or values the page does
// not know leave the server's text.
test('an order refused by its kind is worded in the page\'s language, the item as the shop wrote it', () => {
  const words = (refusal, lang) => {
    const pieces = S.refusalWords(refusal, lang);
    return pieces && pieces.map((p) => (typeof p === 'string' ? p : `<${p.own}>`)).join('');
  };
  const cases = [
    [{ kind: 'sold_out', item: '파이' }, '「파이」이 방금 다 나갔습니다. 다른 것을 골라 주세요.',
      '“<파이>” has just sold out. Please choose something else.', '「<파이>」はたった今売り切れました。ほかのものをお選びください。', '「<파이>」刚刚卖完了。请选择其他商品。'],
    [{ kind: 'up_to', item: '귤 상자', left: 3 }, '「귤 상자」은 3개까지 됩니다.',
      '“<귤 상자>”: only 3 can be ordered.', '「<귤 상자>」は3個まで注文できます。', '「<귤 상자>」最多只能订3个。'],
    [{ kind: 'group_closed', item: '귤 상자' }, '「귤 상자」 공동구매는 마감됐어요.',
      'The group buy of “<귤 상자>” has closed.', '「<귤 상자>」の共同購入は締め切られました。', '「<귤 상자>」的团购已截止。'],
    [{ kind: 'too_small', amount: '0.005', least: '0.01' },
      '이 금액(0.005 RVN)은 너무 작아 보낼 수 없습니다. 레이븐이 나를 수 있는 제일 작은 값은 0.01 RVN 입니다. 가게에 말씀해 주세요 — 값이 잘못 적혀 있습니다.',
      'This amount (0.005 RVN) is too small to send. The smallest amount Ravencoin can carry is 0.01 RVN. Please tell the shop — a price is written wrong.',
      'この金額(0.005 RVN)は小さすぎて送れません。レイブンで送れるいちばん小さい額は0.01 RVNです。お店に伝えてください — 値段が間違って書かれています。',
      '此金额(0.005 RVN)太小，无法发送。Ravencoin能发送的最小金额是0.01 RVN。请告诉店家——价格写错了。'],
    [{ kind: 'slot_taken' }, '방금 다른 분이 그 시간을 잡았습니다. 다른 시간을 골라 주세요.',
      'Someone has just taken that time. Please choose another time.', 'たった今ほかの方がその時間を予約しました。別の時間をお選びください。', '刚刚有人预约了这个时间。请选择其他时间。'],
    [{ kind: 'slot_past' }, '지난 시각은 예약할 수 없습니다.', 'A time that has passed can’t be booked.', '過ぎた時刻は予約できません。', '不能预约已经过去的时间。'],
    [{ kind: 'slot_bad' }, '예약 시간이 올바르지 않습니다.', 'The booking time isn’t right.', '予約時間が正しくありません。', '预约时间不正确。'],
    [{ kind: 'catching_up', percent: 98 }, null,
      'The shop’s computer is catching up (98%). Please open this page again in a little while.', 'お店のパソコンが準備中です(98%)。少したってからもう一度開いてください。', '店家的电脑正在整理中(98%)。请稍后再打开。'],
  ];
  for (const [refusal, ko, en, ja, zh] of cases) {
    const what = JSON.stringify(refusal);
    assert.equal(S.refusalWords(refusal, 'ko'), null, `${what}: the Korean page shows the server's text`);
    // The Korean row says what the server says, from the same values.
    if (ko) assert.equal(M.tr('refused_' + refusal.kind, 'ko', refusal.item ?? refusal.amount, refusal.left ?? refusal.least), ko, what);
    assert.equal(words(refusal, 'en'), en, what);
    assert.equal(words(refusal, 'ja'), ja, what);
    assert.equal(words(refusal, 'zh'), zh, what);
  }
  const unknown = [
    undefined, null, 'sold_out', {}, { kind: 'sold_out_soon', item: '파이' }, { kind: 'sold_out' }, { kind: 'sold_out', item: ' ' },
    { kind: 'up_to', item: '파이' }, { kind: 'up_to', item: '파이', left: 0 }, { kind: 'up_to', item: '파이', left: 1.5 },
    { kind: 'too_small', amount: '1e-3', least: '0.01' }, { kind: 'too_small', amount: '0.005' },
    { kind: 'catching_up', percent: 101 }, { kind: 'catching_up' }, { kind: 'toString' },
  ];
  for (const refusal of unknown) assert.equal(S.refusalWords(refusal, 'en'), null, JSON.stringify(refusal));
  // A shop's item with braces in it stays as typed.
  assert.equal(words({ kind: 'sold_out', item: '{0}{1} $&' }, 'en'), '“<{0}{1} $&>” has just sold out. Please choose something else.');
});

test('two sentences in a row take the space their language puts between them', () => {
  const cases = [['ko', '가. 나'], ['en', 'A. B'], ['ja', 'あ。い'], ['zh', '甲。乙']];
  const parts = { ko: ['가.', '나'], en: ['A.', 'B'], ja: ['あ。', 'い'], zh: ['甲。', '乙'] };
  for (const [lang, want] of cases) assert.equal(M.tr('then', lang, ...parts[lang]), want, lang);
});
