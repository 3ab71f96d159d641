// How numbers, amounts, times and durations read on the page (Korean).

// Made on first use: a page that shows no number never loads the locale
// tables behind it.
let groupedFormat = null;
const grouped = () => (groupedFormat ??= new Intl.NumberFormat('ko-KR', { maximumFractionDigits: 0 }));

// An amount of RVN as the node writes it (a number, or a decimal text),
// rounded to 8 decimals, trailing zeros dropped, thousands grouped.
export function rvn(amount) {
  const n = typeof amount === 'string' ? Number(amount) : amount;
  if (typeof n !== 'number' || !Number.isFinite(n)) return '—';
  const fixed = Math.abs(n).toFixed(8);
  const [whole, frac] = fixed.split('.');
  const kept = frac.replace(/0+$/, '');
  const sign = n < 0 && Number(fixed) !== 0 ? '-' : '';
  return `${sign}${grouped().format(Number(whole))}${kept ? '.' + kept : ''} RVN`;
}

// A whole count with grouping; '—' for anything that is not a number.
export function count(n) {
  return typeof n === 'number' && Number.isFinite(n) ? grouped().format(Math.trunc(n)) : '—';
}

// A fraction 0..1 as a percent with one decimal, never above 100.
export function percent(fraction) {
  if (typeof fraction !== 'number' || !Number.isFinite(fraction)) return '—';
  const p = Math.min(100, Math.max(0, fraction * 100));
  return `${(Math.floor(p * 10) / 10).toFixed(1)}%`;
}

// Elapsed time: "12초", "3분 05초", "1시간 02분".
export function elapsed(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}초`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}분 ${String(s % 60).padStart(2, '0')}초`;
  return `${Math.floor(m / 60)}시간 ${String(m % 60).padStart(2, '0')}분`;
}

// A moment (milliseconds since the epoch) as the clock reads it, "14:03:21",
// in the computer's own zone (or the given one, for tests).
export function clock(ms, timeZone) {
  return new Intl.DateTimeFormat('ko-KR', { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23', timeZone }).format(new Date(ms));
}

// A Unix time in seconds as a date and time in the computer's own zone
// (or the given one, for tests). Each zone's format is made once: making
// one costs far more than using it, and long lists call this a row.
const dateTimeFormats = new Map();
export function when(unixSeconds, timeZone) {
  if (typeof unixSeconds !== 'number' || !Number.isFinite(unixSeconds) || unixSeconds <= 0) return '—';
  let format = dateTimeFormats.get(timeZone);
  if (!format) {
    format = new Intl.DateTimeFormat('ko-KR', {
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      hourCycle: 'h23',
      timeZone,
    });
    dateTimeFormats.set(timeZone, format);
  }
  return format.format(new Date(unixSeconds * 1000));
}

// An amount in the shop's price currency ("KRW" when none): ₩12,000; an
// amount in RVN as `rvn` writes it.
export function money(amount, currency) {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return '—';
  const code = typeof currency === 'string' && /^[A-Za-z]{3}$/.test(currency) ? currency.toUpperCase() : 'KRW';
  if (code === 'RVN') return rvn(amount);
  return new Intl.NumberFormat('ko-KR', { style: 'currency', currency: code }).format(amount);
}

// Korean particles that change with the word before them: the pairs
// '을/를', '이/가', '은/는', '과/와' take their first form after a final
// consonant, '으로/로' its first after one other than ㄹ. A word that does
// not end in a Hangul syllable takes the second form.
const PARTICLES = { '을/를': ['을', '를'], '이/가': ['이', '가'], '은/는': ['은', '는'], '과/와': ['과', '와'], '으로/로': ['으로', '로'] };
export function withParticle(word, pair) {
  const text = String(word ?? '');
  const [after, bare] = PARTICLES[pair] || ['', ''];
  const code = text.charCodeAt(text.length - 1) - 0xac00;
  const final = code >= 0 && code < 11172 ? code % 28 : 0;
  const consonant = pair === '으로/로' ? final !== 0 && final !== 8 : final !== 0;
  return `${text}${consonant ? after : bare}`;
}
