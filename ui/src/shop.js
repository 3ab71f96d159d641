// The shop screen's forms: opening hours as the owner types them, the menu
// rows, and the set-up checklist's steps.
import { readNumber, COMMA_REFUSED } from './send.js';

export const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

// Where the page keeps the AI that answers customers' questions: the server
// forgets it when the program stops, and every copy handed to the phones
// names it again.
export const SHOP_AI_CHOICE = 'quillstone.shop.aiProvider';

// "09:30" as 570; "24:00" as 1440; null for anything else.
export function clockMinutes(text) {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(text || '').trim());
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h === 24 && min === 0) return 1440;
  if (h > 23 || min > 59) return null;
  return h * 60 + min;
}

export function minutesClock(n) {
  if (!Number.isInteger(n) || n < 0 || n > 1440) return '';
  return `${String(Math.floor(n / 60)).padStart(2, '0')}:${String(n % 60).padStart(2, '0')}`;
}

// The week as the form shows it, one {day, closed, from, to} per weekday
// (Sunday first), from the stored hours (minutes of the day per weekday
// number). A weekday the store does not name is open all day.
export function hoursForm(stored) {
  const h = stored && typeof stored === 'object' ? stored : {};
  return WEEKDAYS.map((_, day) => {
    const d = h[String(day)];
    if (!d || typeof d !== 'object') return { day, closed: false, from: '00:00', to: '24:00' };
    return {
      day,
      closed: d.open === false,
      from: minutesClock(Number.isInteger(d.from) ? d.from : 0) || '00:00',
      to: minutesClock(Number.isInteger(d.to) ? d.to : 1440) || '24:00',
    };
  });
}

// What one row of the form does once saved, in a word: its times tell
// the rest.
export function dayEffect({ closed }) {
  return closed ? '쉬는 날' : '여는 날';
}

// Whether the stored hours name no weekday: the shop then takes orders at
// any time, and the card says so.
export function hoursUnset(stored) {
  return !stored || typeof stored !== 'object' || !WEEKDAYS.some((_, day) => stored[String(day)] && typeof stored[String(day)] === 'object');
}

export const HOURS_UNSET_TEXT = '영업 시간을 아직 정하지 않았습니다. 정하기 전에는 언제든 주문을 받습니다.';

// The form back as what the open-now checks read: {hours} for the store
// (minutes of the day; midnight as a closing time is 1440) and {profile}
// for the shop profile the phones' orders are checked against (clock texts
// of 00:00 to 23:59: midnight as a closing time is "00:00", which ends the
// day there, and 00:00 to 00:00 is the whole day; a closed day is left
// out); or {error} naming the first day the hours cannot hold. A closing
// time of 00:00 or 24:00 both mean midnight. Equal times other than
// midnight read as no hours in one check and all day in the other, so
// they are refused.
export function readHours(rows) {
  const hours = {};
  const profile = {};
  for (const r of rows) {
    const key = String(r.day);
    const day = `${WEEKDAYS[r.day]}요일`;
    if (r.closed) {
      hours[key] = { open: false };
      continue;
    }
    const from = clockMinutes(r.from);
    let to = clockMinutes(r.to);
    if (from === null || to === null || from === 1440) return { error: `${day} 시간은 09:00처럼 적어 주세요.` };
    if (to === 0) to = 1440;
    if (to === from) return { error: `${day}: 여는 시각과 닫는 시각이 같습니다. 하루 종일 열려면 00:00 ~ 24:00으로 적어 주세요.` };
    hours[key] = { open: true, from, to };
    profile[key] = { open: minutesClock(from), close: minutesClock(to % 1440) };
  }
  return { hours, profile };
}

// What the menu form edits of an item; the item's other members (its
// English name, photo, ...) are kept as they were.
const MENU_FORM_KEYS = new Set(['name', 'price', 'currency', 'stock', 'stock_seen', 'pass_months', 'pass_days']);

// A pass length as typed: empty or a whole number from 0 to `max`.
function passPart(text, max) {
  const t = String(text ?? '').trim();
  if (t === '') return 0;
  return /^\d+$/.test(t) && Number(t) <= max ? Number(t) : null;
}

// The menu rows as typed ({name, price, stock} texts and `currency`: empty
// for the shop's own currency, or the code of the item's own, "RVN" for a
// price in RVN that needs no price service) into the profile's items; the
// stock the screen showed goes along as "stock_seen" so that a count the
// owner left alone keeps the live number. An empty stock is no limit. An
// item with a pass length (`passMonths`, `passDays`) is a pass: a paid
// order of it issues a ticket that long. Answers {items} or {error}.
export function readMenu(rows) {
  const items = [];
  const seen = new Set();
  for (const [i, r] of rows.entries()) {
    const name = String(r.name || '').trim();
    const priceText = String(r.price || '').trim();
    const stockText = String(r.stock || '').trim();
    if (!name && !priceText && !stockText) continue;
    const line = `${i + 1}번째 줄`;
    if (!name) return { error: `${line}: 이름을 적어 주세요.` };
    if (seen.has(name)) return { error: `${line}: "${name}"이(가) 두 번 있습니다.` };
    seen.add(name);
    const price = readNumber(priceText, 8);
    if (!price.ok) return { error: `${line}: ${price.comma ? COMMA_REFUSED : '가격은 숫자로 적어 주세요.'}` };
    const item = { name, price: price.value };
    const currency = String(r.currency || '').trim().toUpperCase();
    if (currency) item.currency = currency;
    if (stockText !== '') {
      if (!/^\d+$/.test(stockText)) return { error: `${line}: 재고는 0 이상의 정수로 적어 주세요.` };
      item.stock = Number(stockText);
    }
    if (r.stockSeen !== undefined && r.stockSeen !== null) item.stock_seen = r.stockSeen;
    const months = passPart(r.passMonths, 120);
    const days = passPart(r.passDays, 3650);
    if (months === null || days === null) return { error: `${line}: 이용권 기간은 0 이상의 정수로 적어 주세요 (개월은 120, 일은 3650까지).` };
    if (months > 0) item.pass_months = months;
    if (days > 0) item.pass_days = days;
    items.push({ ...(r.extra || {}), ...item });
  }
  return { items };
}

// The menu of a profile as form rows.
export function menuForm(profile) {
  const menu = profile && Array.isArray(profile.menu) ? profile.menu : [];
  return menu
    .filter((m) => m && typeof m === 'object')
    .map((m) => ({
      name: typeof m.name === 'string' ? m.name : '',
      price: typeof m.price === 'number' ? String(m.price) : '',
      currency: typeof m.currency === 'string' ? m.currency.trim().toUpperCase() : '',
      stock: Number.isInteger(m.stock) ? String(m.stock) : '',
      stockSeen: Number.isInteger(m.stock) ? m.stock : undefined,
      passMonths: Number.isInteger(m.pass_months) && m.pass_months > 0 ? String(m.pass_months) : '',
      passDays: Number.isInteger(m.pass_days) && m.pass_days > 0 ? String(m.pass_days) : '',
      extra: Object.fromEntries(Object.entries(m).filter(([k]) => !MENU_FORM_KEYS.has(k))),
    }));
}

// The checklist's steps with where each leads: a step leads only to a
// screen that is there. The shop is open once its server takes the phones'
// orders (`serving`), with or without its name on the chain: the core's
// page step only knows the chain's side, so a running server makes it done
// and a stopped one leads to the server card.
export const STEP_STATES = { done: '끝남', todo: '할 일', unknown: '확인 못 함' };
export const SERVING_NOTE = '가게 서버가 켜져 있어 손님이 폰으로 보고 주문할 수 있습니다.';
export const START_SERVER_NOTE = '「휴대폰 주문 서버」에서 「서버 켜기」를 누르면 손님이 폰으로 보고 주문할 수 있습니다.';

export function checklistSteps(answer, screenThere, { serving = false } = {}) {
  const steps = answer && Array.isArray(answer.steps) ? answer.steps : [];
  return steps.map((s) => {
    const open = s.key === 'shop' && s.state !== 'done';
    let state = STEP_STATES[s.state] ? s.state : 'unknown';
    let note = typeof s.note === 'string' ? s.note : '';
    if (open && serving) [state, note] = ['done', SERVING_NOTE];
    else if (open) [state, note] = ['todo', START_SERVER_NOTE];
    return {
      key: String(s.key || ''),
      title: String(s.title || s.key || ''),
      why: typeof s.why === 'string' ? s.why : '',
      note,
      state,
      next: answer.next === s.key,
      go: state !== 'done' && typeof s.go === 'string' && screenThere(s.go) ? s.go : null,
    };
  });
}

// What the checklist says above its steps: ready only when every step but
// the optional door is done; a step the core could not check (the node not
// answering) is said so, never counted as ready.
export function checklistHeadline(steps) {
  const needed = steps.filter((s) => s.key !== 'door');
  if (needed.length && needed.every((s) => s.state === 'done')) return { kind: 'ok', text: '가게를 열 준비가 되었습니다.' };
  if (needed.some((s) => s.state === 'unknown')) {
    return { kind: 'notice', text: '확인하지 못한 단계가 있습니다. 노드가 켜져 있어야 확인할 수 있습니다.' };
  }
  return { kind: 'notice', text: '아래 순서대로 준비해 주세요.' };
}

// A customer link that names this computer itself (127.0.0.1, localhost)
// opens nowhere on a phone: what the owner is told beside its QR, or null.
export const LOOPBACK_QR_TEXT = '이 QR은 이 컴퓨터 자신(127.0.0.1)을 가리켜 손님 폰에서는 열리지 않습니다. 컴퓨터를 가게 와이파이에 연결한 뒤 「주소 다시 받기」를 눌러 주세요.';
export function loopbackNote(url) {
  let host;
  try {
    host = new URL(String(url)).hostname;
  } catch (_) {
    return null;
  }
  return host === 'localhost' || host === '[::1]' || /^127\./.test(host) ? LOOPBACK_QR_TEXT : null;
}

// The price services form as `price_services_set` takes it: every service
// with its typed address, an empty one for the built-in address.
export function priceServiceArgs(rows) {
  return Object.fromEntries((rows || []).map((r) => [r.key, String(r.input ? r.input.value : r.value ?? '').trim()]));
}

// What one service's row says under its field.
export function priceServiceNote(s) {
  if (s.refused) return `파일에 적힌 주소를 쓸 수 없어 기본 주소로 묻습니다: ${s.built_in}`;
  return s.own ? `이 주소로 묻습니다 (기본: ${s.built_in})` : `기본 주소로 묻습니다: ${s.built_in}`;
}
