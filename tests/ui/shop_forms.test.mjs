import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clockMinutes, minutesClock, hoursForm, readHours, dayEffect, hoursUnset, readMenu, menuForm, checklistSteps, checklistHeadline, SERVING_NOTE, START_SERVER_NOTE, loopbackNote, LOOPBACK_QR_TEXT, priceServiceArgs, priceServiceNote } from '../../ui/src/shop.js';

test('clock texts and minutes of the day', () => {
  const cases = [
    ['09:30', 570],
    ['9:05', 545],
    ['00:00', 0],
    ['23:59', 1439],
    ['24:00', 1440],
    ['24:01', null],
    ['23:60', null],
    ['0930', null],
    ['', null],
    [' 18:00 ', 1080],
  ];
  for (const [text, want] of cases) assert.equal(clockMinutes(text), want, text);
  for (const n of [0, 545, 1439, 1440]) assert.equal(clockMinutes(minutesClock(n)), n, `round trip ${n}`);
  assert.equal(minutesClock(1441), '');
  assert.equal(minutesClock(2.5), '');
});

test('stored hours read into the week form and back without loss', () => {
  const stored = { 0: { open: false }, 1: { open: true, from: 540, to: 1320 }, 5: { open: true, from: 1080, to: 120 } };
  const form = hoursForm(stored);
  assert.equal(form.length, 7);
  assert.deepEqual(form[0], { day: 0, closed: true, from: '00:00', to: '24:00' });
  assert.deepEqual(form[1], { day: 1, closed: false, from: '09:00', to: '22:00' });
  assert.deepEqual(form[2], { day: 2, closed: false, from: '00:00', to: '24:00' }, 'an unnamed day is open all day');
  assert.deepEqual(form[5], { day: 5, closed: false, from: '18:00', to: '02:00' }, 'past midnight');

  const back = readHours(form);
  assert.deepEqual(back.hours['0'], { open: false });
  assert.deepEqual(back.hours['1'], { open: true, from: 540, to: 1320 });
  assert.deepEqual(back.hours['5'], { open: true, from: 1080, to: 120 });
  assert.deepEqual(back.hours['2'], { open: true, from: 0, to: 1440 });
  // The profile's copy names clock texts; a closed day is left out.
  assert.equal(back.profile['0'], undefined);
  assert.deepEqual(back.profile['5'], { open: '18:00', close: '02:00' });
  // The whole day as the form shows it: the phones' check takes no 24:00,
  // and 00:00 to 00:00 is its whole day.
  assert.deepEqual(back.profile['2'], { open: '00:00', close: '00:00' });
});

test('midnight as a closing time is the same day end in both checks', () => {
  const at = (from, to) => readHours([{ day: 3, closed: false, from, to }]);
  const cases = [
    ['18:00', '24:00', { open: true, from: 1080, to: 1440 }, { open: '18:00', close: '00:00' }],
    ['18:00', '00:00', { open: true, from: 1080, to: 1440 }, { open: '18:00', close: '00:00' }],
    ['00:00', '00:00', { open: true, from: 0, to: 1440 }, { open: '00:00', close: '00:00' }],
    ['22:00', '02:00', { open: true, from: 1320, to: 120 }, { open: '22:00', close: '02:00' }],
  ];
  for (const [from, to, hours, profile] of cases) {
    const r = at(from, to);
    assert.deepEqual(r.hours['3'], hours, `${from}-${to}`);
    assert.deepEqual(r.profile['3'], profile, `${from}-${to}`);
    // Every clock text the phones read is one their check accepts.
    for (const t of Object.values(r.profile['3'])) assert.match(t, /^([01]\d|2[0-3]):[0-5]\d$/);
  }
  // Equal times read as no hours in one check and all day in the other.
  assert.deepEqual(at('09:00', '09:00'), { error: '수요일: 여는 시각과 닫는 시각이 같습니다. 하루 종일 열려면 00:00 ~ 24:00으로 적어 주세요.' });
});

test('a badly typed day is named and nothing is saved', () => {
  const form = hoursForm({});
  const cases = [
    [{ from: '9시' }, '월'],
    [{ to: '25:00' }, '월'],
    [{ from: '24:00' }, '월'],
  ];
  for (const [change, day] of cases) {
    const rows = form.map((r) => (r.day === 1 ? { ...r, ...change } : r));
    const r = readHours(rows);
    assert.equal(r.hours, undefined, JSON.stringify(change));
    assert.match(r.error, new RegExp(`^${day}요일`));
  }
  // A closed day's times are not read at all.
  const closed = form.map((r) => (r.day === 1 ? { ...r, closed: true, from: 'x' } : r));
  assert.deepEqual(readHours(closed).hours['1'], { open: false });
});

test('menu rows become items; the stock shown goes along so an untouched count stays live', () => {
  const profile = { menu: [{ name: '아메리카노', price: 4500, stock: 12 }, { name: '라떼', price: 5000 }, 'junk'] };
  const rows = menuForm(profile);
  assert.deepEqual(rows, [
    { name: '아메리카노', price: '4500', currency: '', stock: '12', stockSeen: 12, passMonths: '', passDays: '', extra: {} },
    { name: '라떼', price: '5000', currency: '', stock: '', stockSeen: undefined, passMonths: '', passDays: '', extra: {} },
  ]);
  rows[1].stock = '3';
  rows.push({ name: ' 쿠키 ', price: '2,000', stock: '' }, { name: '', price: '', stock: '' });
  rows.push({ name: '원두 한 봉', price: '2.5', currency: 'RVN', stock: '' });
  assert.deepEqual(readMenu(rows), {
    items: [
      { name: '아메리카노', price: 4500, stock: 12, stock_seen: 12 },
      { name: '라떼', price: 5000, stock: 3 },
      { name: '쿠키', price: 2000 },
      // Priced in RVN: ordered with no price service.
      { name: '원두 한 봉', price: 2.5, currency: 'RVN' },
    ],
  });
  assert.equal(menuForm({ menu: [{ name: '원두', price: 2.5, currency: 'rvn' }] })[0].currency, 'RVN');
});

test('a pass length makes an item a pass; what the form does not edit stays on the item', () => {
  const profile = { menu: [
    { name: '한 달 이용권', price: 30, currency: 'RVN', pass_months: 1, name_en: 'One month', photo: 'Qm1' },
    { name: '주간권', price: 9000, pass_days: 7 },
    { name: '라떼', price: 5000, name_en: 'Latte' },
  ] };
  const rows = menuForm(profile);
  assert.deepEqual(rows.map((r) => [r.passMonths, r.passDays, r.extra]), [
    ['1', '', { name_en: 'One month', photo: 'Qm1' }], ['', '7', {}], ['', '', { name_en: 'Latte' }],
  ]);
  // Read back unchanged, the menu is the stored one.
  assert.deepEqual(readMenu(rows), { items: profile.menu });
  // A pass given to a new row, one taken off an old one.
  rows[2].passMonths = ' 3 ';
  rows[2].passDays = '10';
  rows[1].passDays = '';
  assert.deepEqual(readMenu(rows).items.slice(1), [
    { name: '주간권', price: 9000 },
    { name: '라떼', price: 5000, name_en: 'Latte', pass_months: 3, pass_days: 10 },
  ]);
  for (const [months, days] of [['-1', ''], ['1.5', ''], ['', '한 주'], ['121', ''], ['', '3651']]) {
    const r = readMenu([{ name: '이용권', price: '1', stock: '', passMonths: months, passDays: days }]);
    assert.equal(r.items, undefined, `${months}/${days}`);
    assert.match(r.error, /^1번째 줄: 이용권 기간/);
  }
});

test('a bad menu row is refused with its line', () => {
  const cases = [
    [[{ name: '', price: '100', stock: '' }], /^1번째 줄: 이름/],
    [[{ name: '빵', price: '천원', stock: '' }], /^1번째 줄: 가격/],
    [[{ name: '빵', price: '2,5', stock: '' }], /^1번째 줄: 쉼표/],
    [[{ name: '빵', price: '100', stock: '-1' }], /^1번째 줄: 재고/],
    [[{ name: '빵', price: '100', stock: '1.5' }], /^1번째 줄: 재고/],
    [[{ name: '빵', price: '100' }, { name: '빵', price: '200' }], /^2번째 줄: "빵"/],
  ];
  for (const [rows, want] of cases) {
    const r = readMenu(rows);
    assert.equal(r.items, undefined);
    assert.match(r.error, want);
  }
});

test('checklist steps lead only to a shown screen and only while not done', () => {
  const answer = {
    next: 'shop',
    ready: false,
    asset: 'CAFE',
    steps: [
      { key: 'asset', title: '가게 이름 올리기', why: 'w', go: 'shop', state: 'done', note: '있습니다' },
      { key: 'shop', title: '가게 정보 올리기', why: 'w', go: 'shop', state: 'todo', note: '' },
      { key: 'door', title: '입구에 문 달기 (선택)', why: 'w', go: 'door', state: 'odd', note: '' },
    ],
  };
  const steps = checklistSteps(answer, (page) => page === 'shop');
  assert.deepEqual(steps.map((s) => [s.key, s.state, s.next, s.go]), [
    ['asset', 'done', false, null],
    ['shop', 'todo', true, 'shop'],
    ['door', 'unknown', false, null],
  ]);
  assert.deepEqual(checklistSteps(null, () => true), []);
});

test('the checklist is ready only with its steps done, and the shop opens with its server, name or not', () => {
  const step = (key, state, note = '') => ({ key, title: key, why: '', go: 'shop', state, note });
  // The node not reachable: nothing checked is nothing ready.
  const away = checklistSteps({ ready: true, next: '', steps: [step('asset', 'unknown', '지금은 확인할 수 없습니다 — x'), step('shop', 'unknown', '먼저 팔 것을 확인해야 합니다.'), step('door', 'todo')] }, () => true);
  assert.equal(checklistHeadline(away).kind, 'notice');
  assert.match(checklistHeadline(away).text, /확인하지 못한/);
  // No name yet and the server off: the open step leads to the server card.
  const name = [step('asset', 'todo'), step('shop', 'todo', '팔 것을 먼저 만드셔야 합니다.'), step('door', 'done')];
  const fresh = checklistSteps({ ready: false, next: 'asset', steps: name }, () => true);
  assert.deepEqual(fresh.map((s) => [s.key, s.state, s.note, s.go]), [
    ['asset', 'todo', '', 'shop'], ['shop', 'todo', START_SERVER_NOTE, 'shop'], ['door', 'done', '', null],
  ]);
  assert.equal(checklistHeadline(fresh).text, '아래 순서대로 준비해 주세요.');
  // No name yet, the server taking orders: the shop is open, whatever the
  // chain's side says of it, and never told it cannot open.
  for (const chainSays of ['todo', 'unknown']) {
    const open = checklistSteps({ ready: false, next: 'asset', steps: [step('asset', 'todo'), step('shop', chainSays, '팔 것을 먼저 만드셔야 합니다.'), step('door', 'done')] }, () => true, { serving: true });
    assert.deepEqual(open.map((s) => [s.key, s.state, s.note, s.go]), [
      ['asset', 'todo', '', 'shop'], ['shop', 'done', SERVING_NOTE, null], ['door', 'done', '', null],
    ], chainSays);
  }
  const done = checklistSteps({ ready: true, next: '', steps: [step('asset', 'done'), step('shop', 'done'), step('door', 'todo')] }, () => true);
  assert.deepEqual(checklistHeadline(done), { kind: 'ok', text: '가게를 열 준비가 되었습니다.' });
});

test('a customer QR naming this computer itself is warned about; a shop address is not', () => {
  for (const url of ['http://127.0.0.1:8790/', 'http://127.0.1.1:8790/?table=3', 'http://localhost:8790/', 'http://[::1]:8790/']) {
    assert.equal(loopbackNote(url), LOOPBACK_QR_TEXT, url);
  }
  for (const url of ['http://192.168.0.12:8790/', 'https://shop.example/', 'not a url', undefined]) assert.equal(loopbackNote(url), null, String(url));
});

test('the price services form names every service, an empty field its built-in address', () => {
  assert.deepEqual(priceServiceArgs([{ key: 'upbit', value: ' http://127.0.0.1:9001 ' }, { key: 'okx', value: '' }, { key: 'bithumb' }]),
    { upbit: 'http://127.0.0.1:9001', okx: '', bithumb: '' });
  const s = { built_in: 'https://api.upbit.com', url: 'http://x', own: true, refused: false };
  assert.equal(priceServiceNote(s), '이 주소로 묻습니다 (기본: https://api.upbit.com)');
  assert.equal(priceServiceNote({ ...s, own: false }), '기본 주소로 묻습니다: https://api.upbit.com');
  assert.match(priceServiceNote({ ...s, refused: true }), /쓸 수 없어 기본 주소로/);
});

test('each day of the hours says what it does, and no hours at all is said', () => {
  assert.equal(dayEffect({ closed: true, from: '09:00', to: '18:00' }), '쉬는 날');
  assert.equal(dayEffect({ closed: false, from: '09:00', to: '21:30' }), '여는 날');
  for (const stored of [null, undefined, {}, { hours: 1 }]) assert.equal(hoursUnset(stored), true, JSON.stringify(stored));
  assert.equal(hoursUnset({ 3: { open: false } }), false);
  // A new shop's form: every day open all day.
  assert.deepEqual(hoursForm(null).map(dayEffect), Array(7).fill('여는 날'));
});
