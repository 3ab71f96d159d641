// The bookings screen's reading of what the core keeps: time-slot
// bookings and their free slots, class sessions with their seats, and
// group buys with their shipping; plus the checks of what the owner types.
import { readNumber } from './send.js';

export const BOOKING_STATES = { hold: '결제 기다림', paid: '결제됨', cancelled: '취소됨' };

export const GROUP_STATES = {
  open: '모집 중',
  full: '수량이 다 찼어요',
  done: '성사',
  short: '최소 수량 못 채움',
};

export const WAIT_STATES = { waiting: '대기 중', offered: '주문 기회 안내됨', expired: '기회 지남' };

// A zone for tests; the page leaves it out and gets the computer's own.
function parts(unixSeconds, timeZone) {
  const f = new Intl.DateTimeFormat('ko-KR', {
    month: 'numeric', day: 'numeric', weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone,
  });
  const out = {};
  for (const p of f.formatToParts(new Date(unixSeconds * 1000))) out[p.type] = p.value;
  return out;
}

// "14:30" in the computer's zone.
export function clock(unixSeconds, timeZone) {
  if (!Number.isFinite(unixSeconds)) return '—';
  const p = parts(unixSeconds, timeZone);
  return `${p.hour}:${p.minute}`;
}

// "12월 18일 (금)" in the computer's zone.
export function dayLabel(unixSeconds, timeZone) {
  if (!Number.isFinite(unixSeconds)) return '—';
  const p = parts(unixSeconds, timeZone);
  return `${p.month}월 ${p.day}일 (${p.weekday})`;
}

// The booking list's rows, each {addr, at, minutes, state, label, until};
// rows without a payment address or a time are left out.
export function bookingRows(answer) {
  const list = answer && Array.isArray(answer.bookings) ? answer.bookings : [];
  return list
    .filter((b) => b && typeof b.addr === 'string' && b.addr !== '' && Number.isFinite(b.at))
    .map((b) => ({
      addr: b.addr,
      at: b.at,
      minutes: Number.isInteger(b.minutes) && b.minutes > 0 ? b.minutes : 0,
      state: String(b.state ?? ''),
      label: BOOKING_STATES[b.state] || String(b.state ?? '—'),
      until: Number.isFinite(b.until) ? b.until : 0,
    }));
}

// What the slot finder must keep clear: the times of the bookings shown.
export function takenSlots(rows) {
  return rows.filter((r) => r.state !== 'cancelled').map((r) => ({ at: r.at, minutes: r.minutes }));
}

// The free slots answer as days of clock times: [{day, label, times: [{at, text}]}].
export function slotDays(answer, timeZone) {
  const days = answer && Array.isArray(answer.days) ? answer.days : [];
  return days
    .filter((d) => d && Number.isFinite(d.day) && Array.isArray(d.slots) && d.slots.length)
    .map((d) => ({
      day: d.day,
      label: dayLabel(d.day, timeZone),
      times: d.slots.filter(Number.isFinite).map((at) => ({ at, text: clock(at, timeZone) })),
    }));
}

function whole(text) {
  const n = readNumber(text, 0);
  return n.ok ? n.value : null;
}

// The session form as typed; answers {ok, fields} with the core's argument
// names (id, nowUnix and currency are the caller's), or {ok: false, error}.
export function readSession({ title, starts, minutes, seats, price, place, note }) {
  const t = String(title ?? '').trim();
  if (!t) return { ok: false, error: '수업 이름을 적어 주세요.' };
  const s = String(starts ?? '').trim();
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(s)) return { ok: false, error: '시작 날짜와 시각을 골라 주세요.' };
  const m = whole(minutes);
  if (m === null || m < 1 || m > 1440) return { ok: false, error: '수업 시간은 1분에서 1440분 사이의 숫자로 적어 주세요.' };
  const n = whole(seats);
  if (n === null || n < 1) return { ok: false, error: '자리 수는 1 이상의 숫자로 적어 주세요.' };
  const free = String(price ?? '').trim() === '';
  const pn = readNumber(price, 8);
  if (!free && !pn.ok) return { ok: false, error: '값은 숫자로 적어 주세요. 무료면 비워 두세요.' };
  return {
    ok: true,
    fields: { title: t, starts: s, minutes: m, seats: n, price: free ? 0 : pn.value, place: String(place ?? '').trim(), note: String(note ?? '').trim() },
  };
}

// "2026-12-20T14:00" as the owner reads it: "2026-12-20 14:00".
export function startsText(starts) {
  return typeof starts === 'string' ? starts.replace('T', ' ') : '—';
}

// A seat line for a session card: "3 / 10자리 · 대기 2명".
export function seatsLine(card) {
  if (!card || typeof card !== 'object') return '—';
  const taken = Number.isFinite(card.taken) ? card.taken : 0;
  const seats = Number.isFinite(card.seats) ? card.seats : 0;
  const waiting = Number.isFinite(card.waiting_count) ? card.waiting_count : 0;
  return `${taken} / ${seats}자리${card.full ? ' (다 참)' : ''}${waiting ? ` · 대기 ${waiting}명` : ''}`;
}

// Who sits in a session and who waits, in the order the core keeps them.
export function sessionPeople(card) {
  const row = (p, waiting) => ({
    name: String(p.name ?? ''),
    phone: String(p.phone ?? ''),
    people: Number.isInteger(p.people) && p.people > 0 ? p.people : 1,
    waiting,
  });
  const list = (key) => (card && Array.isArray(card[key]) ? card[key].filter((p) => p && typeof p === 'object') : []);
  return [...list('booked').map((p) => row(p, false)), ...list('waiting').map((p) => row(p, true))];
}

// A booking taken by phone or at the counter: {ok, name, phone, people}.
export function readSeatBooking(name, phone, people) {
  const n = String(name ?? '').trim();
  if (!n) return { ok: false, error: '예약하는 분의 이름을 적어 주세요.' };
  const p = String(people ?? '').trim() === '' ? 1 : whole(people);
  if (p === null || p < 1) return { ok: false, error: '인원은 1 이상의 숫자로 적어 주세요.' };
  return { ok: true, name: n, phone: String(phone ?? '').trim(), people: p };
}

// A waybill number as typed, spaces and dashes dropped: 8 to 20 digits.
export function readWaybill(text) {
  const t = String(text ?? '').replace(/[\s-]/g, '');
  if (!/^\d{8,20}$/.test(t)) return { ok: false, error: '송장번호는 숫자 8~20자리예요.' };
  return { ok: true, number: t };
}

// The order window in hours: 1 hour to 14 days.
export function readWindowHours(text) {
  const h = whole(text);
  if (h === null || h < 1 || h > 336) return { ok: false, error: '1시간에서 14일(336시간) 사이로 정해 주세요.' };
  return { ok: true, hours: h };
}

// "20261105" or 20261105 as "2026-11-05"; anything else as it is.
export function ymdLabel(v) {
  const s = String(v ?? '');
  return /^\d{8}$/.test(s) ? `${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6)}` : s || '—';
}

// The group-buy item of the overview as the screen draws it.
export function groupItem(item) {
  const orders = Array.isArray(item?.orders) ? item.orders : [];
  const due = new Set((Array.isArray(item?.refund_due) ? item.refund_due : []).map((r) => r && r.order));
  return {
    item: String(item?.item ?? ''),
    state: String(item?.state ?? ''),
    label: GROUP_STATES[item?.state] || String(item?.state ?? '—'),
    pickup: ymdLabel(item?.pickup),
    deadline: ymdLabel(item?.deadline),
    progress: `${Number.isFinite(item?.paid_qty) ? item.paid_qty : 0} / 최소 ${Number.isFinite(item?.min) ? item.min : 0}`,
    left: Number.isFinite(item?.left) ? item.left : 0,
    orders: orders
      .filter((o) => o && typeof o.order === 'string')
      .map((o) => ({
        order: o.order,
        qty: Number.isFinite(o.qty) ? o.qty : 0,
        rvn: o.rvn,
        refunded: o.refunded === true,
        refundDue: due.has(o.order) && o.refunded !== true,
        ship: o.ship && typeof o.ship === 'object' ? o.ship : null,
      })),
    waiting: (Array.isArray(item?.waiting) ? item.waiting : [])
      .filter((w) => w && Number.isInteger(w.id))
      .map((w) => ({ id: w.id, name: String(w.name ?? ''), contact: String(w.contact ?? ''), qty: w.qty, label: WAIT_STATES[w.state] || String(w.state ?? '') })),
  };
}

// An identifier for a new session: letters, digits and "-".
export function newSessionId(nowMs, randomHex) {
  return `s-${Math.trunc(nowMs).toString(36)}-${String(randomHex).replace(/[^0-9a-f]/gi, '').slice(0, 12)}`;
}

// The business kinds that take bookings, for the example card: [{id, name}].
export function bookingKinds(list) {
  return (Array.isArray(list) ? list : [])
    .filter((k) => k && k.uses_booking === true && typeof k.id === 'string' && typeof k.name === 'string')
    .map((k) => ({ id: k.id, name: k.name }));
}

// One sample item of a kind: "커트 · 30분" (the price is the caller's).
export function sampleLine(item) {
  const name = String(item?.name ?? '');
  return Number.isInteger(item?.minutes) && item.minutes > 0 ? `${name} · ${item.minutes}분` : name;
}
