import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  clock, dayLabel, bookingRows, takenSlots, slotDays, readSession, startsText, seatsLine, sessionPeople,
  readSeatBooking, readWaybill, readWindowHours, groupItem, ymdLabel, newSessionId, bookingKinds, sampleLine,
} from '../../ui/src/bookings.js';

// 2026-12-17 23:30 UTC is already Friday morning in Seoul.
const LATE_UTC = Date.UTC(2026, 11, 17, 23, 30) / 1000;

test('times and days read in the given zone, not in UTC', () => {
  assert.equal(clock(LATE_UTC, 'Asia/Seoul'), '08:30');
  assert.equal(dayLabel(LATE_UTC, 'Asia/Seoul'), '12월 18일 (금)');
  assert.equal(clock(LATE_UTC, 'UTC'), '23:30');
  assert.equal(dayLabel(LATE_UTC, 'UTC'), '12월 17일 (목)');
  assert.equal(clock(NaN), '—');
  assert.equal(dayLabel(undefined), '—');
});

test('booking rows keep what can be shown and cancelled; the slot finder is told only live ones', () => {
  const rows = bookingRows({
    bookings: [
      { addr: 'Ra', at: 1000, minutes: 60, state: 'paid', until: 0 },
      { addr: 'Rb', at: 2000, minutes: 30, state: 'hold', until: 2500 },
      { addr: 'Rc', at: 3000, minutes: 45, state: 'cancelled' },
      { addr: 'Rd', at: 4000, state: 'someday' },
      { at: 5000, state: 'paid' },
      { addr: '', at: 6000, state: 'paid' },
      { addr: 'Rg', state: 'paid' },
      null,
    ],
    count: 8,
  });
  assert.deepEqual(rows.map((r) => [r.addr, r.label, r.minutes]), [
    ['Ra', '결제됨', 60], ['Rb', '결제 기다림', 30], ['Rc', '취소됨', 45], ['Rd', 'someday', 0],
  ]);
  assert.deepEqual(takenSlots(rows), [{ at: 1000, minutes: 60 }, { at: 2000, minutes: 30 }, { at: 4000, minutes: 0 }]);
  assert.deepEqual(bookingRows(null), []);
  assert.deepEqual(bookingRows({ bookings: 'x' }), []);
});

test('free slots group by day in the zone; empty days and odd values are left out', () => {
  const day = Date.UTC(2026, 11, 17, 15, 0) / 1000; // Seoul midnight of the 18th
  const days = slotDays({
    minutes: 60,
    days: [
      { day, slots: [day + 9 * 3600, day + 9.5 * 3600, 'x'] },
      { day: day + 86400, slots: [] },
      { slots: [day] },
    ],
  }, 'Asia/Seoul');
  assert.equal(days.length, 1);
  assert.equal(days[0].label, '12월 18일 (금)');
  assert.deepEqual(days[0].times.map((t) => t.text), ['09:00', '09:30']);
  assert.deepEqual(slotDays({}, 'UTC'), []);
});

test('the session form is read into the core arguments, or refused with its reason', () => {
  const good = { title: ' 도자기 원데이 ', starts: '2026-12-20T14:00', minutes: '90', seats: '6', price: '35,000', place: ' 2층 ', note: '' };
  const r = readSession(good);
  assert.equal(r.ok, true);
  assert.deepEqual(r.fields, { title: '도자기 원데이', starts: '2026-12-20T14:00', minutes: 90, seats: 6, price: 35000, place: '2층', note: '' });
  assert.equal(readSession({ ...good, price: '' }).fields.price, 0, 'an empty price is a free class');
  const refused = [
    [{ title: '  ' }, /수업 이름/],
    [{ starts: '' }, /시작/],
    [{ starts: '2026-12-20 14:00' }, /시작/],
    [{ minutes: '0' }, /수업 시간/],
    [{ minutes: '1441' }, /수업 시간/],
    [{ minutes: '1.5' }, /수업 시간/],
    [{ seats: '0' }, /자리 수/],
    [{ seats: '-2' }, /자리 수/],
    [{ price: '삼만' }, /값/],
    [{ price: '-1' }, /값/],
  ];
  for (const [change, why] of refused) {
    const got = readSession({ ...good, ...change });
    assert.equal(got.ok, false, JSON.stringify(change));
    assert.match(got.error, why, JSON.stringify(change));
  }
  assert.equal(startsText('2026-12-20T14:00'), '2026-12-20 14:00');
});

test('a session card reads as seats taken, full, and who waits; people booked come before those waiting', () => {
  assert.equal(seatsLine({ taken: 3, seats: 10, waiting_count: 0, full: false }), '3 / 10자리');
  assert.equal(seatsLine({ taken: 6, seats: 6, waiting_count: 2, full: true }), '6 / 6자리 (다 참) · 대기 2명');
  const people = sessionPeople({
    booked: [{ name: '김', phone: '010', people: 2 }, 'junk'],
    waiting: [{ name: '이', people: 0 }],
  });
  assert.deepEqual(people, [
    { name: '김', phone: '010', people: 2, waiting: false },
    { name: '이', phone: '', people: 1, waiting: true },
  ]);
  assert.deepEqual(sessionPeople({}), []);
});

test('a seat booked by phone needs a name and at least one person', () => {
  assert.deepEqual(readSeatBooking(' 박 ', ' 010-1 ', ''), { ok: true, name: '박', phone: '010-1', people: 1 });
  assert.equal(readSeatBooking('박', '', '3').people, 3);
  for (const [name, people] of [['', '1'], ['박', '0'], ['박', '두']]) {
    assert.equal(readSeatBooking(name, '', people).ok, false, `${name}/${people}`);
  }
});

test('waybill numbers and the order window follow the core limits', () => {
  const waybills = [
    ['1234-5678-9012', '123456789012'],
    [' 12345678 ', '12345678'],
    ['1'.repeat(20), '1'.repeat(20)],
    ['1234567', null],
    ['1'.repeat(21), null],
    ['12345678A', null],
    ['', null],
  ];
  for (const [typed, number] of waybills) {
    const r = readWaybill(typed);
    assert.equal(r.ok ? r.number : null, number, typed);
  }
  const windows = [['1', 1], ['336', 336], ['48', 48], ['0', null], ['337', null], ['1.5', null], ['이틀', null], ['', null]];
  for (const [typed, hours] of windows) {
    const r = readWindowHours(typed);
    assert.equal(r.ok ? r.hours : null, hours, typed);
  }
});

test('a group-buy item marks as due only the unrefunded orders the core lists as due', () => {
  const g = groupItem({
    item: '귤 한 상자', pickup: 20261105, deadline: '20261025', min: 10, paid_qty: 4, left: 6, state: 'short',
    refund_due: [{ order: 'o1' }, { order: 'o2' }],
    orders: [
      { order: 'o1', qty: 2, rvn: 10, refunded: null, ship: null },
      { order: 'o2', qty: 1, rvn: 5, refunded: true, ship: null },
      { order: 'o3', qty: 1, rvn: 5, refunded: null, ship: { carrier: '우체국', number: '12345678', url: 'https://x' } },
      { qty: 9 },
    ],
    waiting: [{ id: 7, name: '최', qty: 2, state: 'offered', contact: '010' }, { id: 'x', name: '없음' }],
  });
  assert.equal(g.label, '최소 수량 못 채움');
  assert.equal(g.pickup, '2026-11-05');
  assert.equal(g.deadline, '2026-10-25');
  assert.equal(g.progress, '4 / 최소 10');
  assert.deepEqual(g.orders.map((o) => [o.order, o.refundDue, o.refunded, o.ship ? o.ship.carrier : null]), [
    ['o1', true, false, null], ['o2', false, true, null], ['o3', false, false, '우체국'],
  ]);
  assert.deepEqual(g.waiting.map((w) => [w.id, w.label]), [[7, '주문 기회 안내됨']]);
  assert.equal(ymdLabel(''), '—');
  assert.equal(groupItem({ state: 'new-state' }).label, 'new-state');
});

test('a new session id is made of letters, digits and dashes only', () => {
  const id = newSessionId(1797550200000, 'ab12<>cd');
  assert.match(id, /^s-[0-9a-z]+-[0-9a-f]+$/);
  assert.notEqual(newSessionId(1797550200000, 'aa'), newSessionId(1797550200000, 'bb'));
});

test('the example card offers only the kinds that take bookings, with their visit lengths', () => {
  const kinds = bookingKinds([
    { id: 'cafe', name: '카페', uses_booking: false },
    { id: 'salon', name: '미용실', uses_booking: true },
    { id: 'clinic', name: '병원', uses_booking: 'yes' },
    { name: '이름만', uses_booking: true },
    null,
  ]);
  assert.deepEqual(kinds, [{ id: 'salon', name: '미용실' }]);
  assert.deepEqual(bookingKinds(undefined), []);
  assert.equal(sampleLine({ name: '커트', price: 20000, minutes: 30 }), '커트 · 30분');
  assert.equal(sampleLine({ name: '1개월 자유이용', price: 120000 }), '1개월 자유이용');
});
