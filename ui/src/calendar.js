// Days as the ledger counts them: yyyymmdd numbers of the computer's own
// calendar, and the zone offset the core needs to cut days the same way.

export function ymd(date) {
  return date.getFullYear() * 10000 + (date.getMonth() + 1) * 100 + date.getDate();
}

// Minutes east of UTC at that moment (Seoul: 540).
export function tzOffsetMin(date) {
  return -date.getTimezoneOffset();
}

// "2026-12-17" for 20261217.
export function ymdText(n) {
  const s = String(n);
  return /^\d{8}$/.test(s) ? `${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6)}` : s;
}

// The input field's "2026-12-17" as 20261217; null when not a date.
export function parseYmd(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || '').trim());
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  if (d.getMonth() !== Number(m[2]) - 1 || d.getDate() !== Number(m[3])) return null;
  return ymd(d);
}

// The periods the sales screen offers, each {id, label, from, to} ending
// on the given day: today, the last seven days, this month.
export function periods(now) {
  const today = ymd(now);
  const weekAgo = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6);
  const monthStart = new Date(now.getFullYear(), now.getMonth(), 1);
  return [
    { id: 'today', label: '오늘', from: today, to: today },
    { id: 'week', label: '최근 7일', from: ymd(weekAgo), to: today },
    { id: 'month', label: '이번 달', from: ymd(monthStart), to: today },
  ];
}
