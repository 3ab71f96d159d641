// The shop screen's forms: opening hours as the owner types them, the menu
// rows, and the set-up checklist's steps.

export const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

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

// The form back as what the open-now checks read: {hours} for the store
// (minutes of the day) and {profile} for the shop profile (clock texts; a
// closed day is left out); or {error} naming the first bad day.
export function readHours(rows) {
  const hours = {};
  const profile = {};
  for (const r of rows) {
    const key = String(r.day);
    if (r.closed) {
      hours[key] = { open: false };
      continue;
    }
    const from = clockMinutes(r.from);
    const to = clockMinutes(r.to);
    if (from === null || to === null || from === 1440) {
      return { error: `${WEEKDAYS[r.day]}요일 시간은 09:00처럼 적어 주세요.` };
    }
    hours[key] = { open: true, from, to };
    profile[key] = { open: minutesClock(from), close: minutesClock(to) };
  }
  return { hours, profile };
}

// The menu rows as typed ({name, price, stock} texts) into the profile's
// items; the stock the screen showed goes along as "stock_seen" so that a
// count the owner left alone keeps the live number. An empty stock is no
// limit. Answers {items} or {error}.
export function readMenu(rows) {
  const items = [];
  const seen = new Set();
  for (const [i, r] of rows.entries()) {
    const name = String(r.name || '').trim();
    const priceText = String(r.price || '').trim().replace(/,/g, '');
    const stockText = String(r.stock || '').trim();
    if (!name && !priceText && !stockText) continue;
    const line = `${i + 1}번째 줄`;
    if (!name) return { error: `${line}: 이름을 적어 주세요.` };
    if (seen.has(name)) return { error: `${line}: "${name}"이(가) 두 번 있습니다.` };
    seen.add(name);
    if (!/^\d+(\.\d+)?$/.test(priceText)) return { error: `${line}: 가격은 숫자로 적어 주세요.` };
    const item = { name, price: Number(priceText) };
    if (stockText !== '') {
      if (!/^\d+$/.test(stockText)) return { error: `${line}: 재고는 0 이상의 정수로 적어 주세요.` };
      item.stock = Number(stockText);
    }
    if (r.stockSeen !== undefined && r.stockSeen !== null) item.stock_seen = r.stockSeen;
    items.push(item);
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
      stock: Number.isInteger(m.stock) ? String(m.stock) : '',
      stockSeen: Number.isInteger(m.stock) ? m.stock : undefined,
    }));
}

// The checklist's steps with where each leads: a step leads only to a
// screen that is there.
export const STEP_STATES = { done: '끝남', todo: '할 일', unknown: '확인 못 함' };

export function checklistSteps(answer, screenThere) {
  const steps = answer && Array.isArray(answer.steps) ? answer.steps : [];
  return steps.map((s) => ({
    key: String(s.key || ''),
    title: String(s.title || s.key || ''),
    why: typeof s.why === 'string' ? s.why : '',
    note: typeof s.note === 'string' ? s.note : '',
    state: STEP_STATES[s.state] ? s.state : 'unknown',
    next: answer.next === s.key,
    go: s.state !== 'done' && typeof s.go === 'string' && screenThere(s.go) ? s.go : null,
  }));
}
