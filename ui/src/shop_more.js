// The shop screen's further forms read from what the owner typed: the
// table names of a QR sheet, an asset put up for sale on the phone pages,
// the theme colours, the till's payment checks and the phones' security
// lines.
import { rvn, when } from './format.js';
import { readNumber } from './send.js';

// The core prints at most this many tables on one sheet.
export const MAX_TABLES = 60;

// Table names as typed, one a line or split by commas; "1-12" (or "1~12")
// stands for the tables 1 to 12. Answers {names} or {error}; a name typed
// twice is kept once.
export function tableNames(text) {
  const names = [];
  const seen = new Set();
  const add = (name) => {
    if (seen.has(name)) return;
    seen.add(name);
    names.push(name);
  };
  for (const part of String(text ?? '').split(/[\n,]/)) {
    const name = part.trim();
    if (!name) continue;
    const range = /^(\d{1,3})\s*[-~]\s*(\d{1,3})$/.exec(name);
    if (!range) {
      add(name);
      continue;
    }
    const from = Number(range[1]);
    const to = Number(range[2]);
    if (to < from) return { error: `"${name}": 앞의 번호가 뒤의 번호보다 작아야 합니다.` };
    if (to - from + 1 > MAX_TABLES) return { error: `한 장에는 테이블 ${MAX_TABLES}개까지 넣을 수 있습니다.` };
    for (let n = from; n <= to; n++) add(String(n));
  }
  if (!names.length) return { error: '테이블 이름을 하나 이상 적어 주세요.' };
  if (names.length > MAX_TABLES) return { error: `한 장에는 테이블 ${MAX_TABLES}개까지 넣을 수 있습니다. 지금 ${names.length}개입니다.` };
  return { names };
}

// The name an offer is published under: the asset's name in lower case
// with every run of other characters as one "-".
export function offerId(asset) {
  return String(asset ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

// The customers' page of an offer under the shop pages' base address.
export function offerLink(base, id) {
  return `${String(base ?? '').replace(/\/+$/, '')}/buy?id=${encodeURIComponent(id)}`;
}

function positive(text, { whole = false } = {}) {
  const n = readNumber(text, whole ? 0 : 8);
  return n.ok && n.value > 0 ? n.value : null;
}

// The sale form ({asset, qty, price, dailyCap} as typed) as the price
// to quote: {asset, qty, price, dailyCap} or {error}.
export function readOffer(form) {
  const asset = String(form.asset ?? '').trim();
  if (!asset) return { error: '팔 자산을 골라 주세요.' };
  const qty = positive(form.qty, { whole: true });
  if (qty === null) return { error: '한 번에 건넬 수량은 1 이상의 정수로 적어 주세요.' };
  const price = positive(form.price);
  if (price === null) return { error: '가격은 0보다 큰 숫자로 적어 주세요.' };
  const capText = String(form.dailyCap ?? '').trim();
  let dailyCap = null;
  if (capText !== '') {
    dailyCap = positive(capText, { whole: true });
    if (dailyCap === null) return { error: '하루 한도는 1 이상의 정수로 적거나 비워 두세요.' };
  }
  return { asset, qty, price, dailyCap };
}

// What the phone pages read of an offer: the asset and its quantity, the
// RVN to pay (from the quote), the price it was quoted from, and the shop.
export function offerOf(read, quote, shopName) {
  const offer = {
    asset: read.asset,
    qty: read.qty,
    rvn: quote.rvn,
    price: read.price,
    currency: quote.currency ?? 'KRW',
    symbol: quote.symbol ?? '',
    shop: typeof shopName === 'string' ? shopName : '',
  };
  if (read.dailyCap !== null) offer.daily_cap = read.dailyCap;
  return offer;
}

// The RVN a price comes to at a rate (price units per RVN), rounded up to
// the 8th decimal as the core's quotes are; null without a usable rate.
export function rvnFor(price, rate) {
  const p = Number(price);
  const r = Number(rate);
  if (!(p > 0) || !(r > 0) || !Number.isFinite(p) || !Number.isFinite(r)) return null;
  return Math.ceil((p / r) * 100_000_000) / 100_000_000;
}

// A quote for one price as one short line: "≈ 12.5 RVN", with a word when
// the rate moves fast; '' for anything that is not a quote.
export function quoteLine(quote) {
  if (!quote || typeof quote.rvn !== 'number' || !Number.isFinite(quote.rvn)) return '';
  return `≈ ${rvn(quote.rvn)}${quote.unstable === true ? ' (시세가 출렁입니다)' : ''}`;
}

// A colour as the colour field wants it ("#1a2b3c"), from a stored one
// with or without "#"; `fallback` for anything else.
export function colourField(stored, fallback) {
  const t = String(stored ?? '').trim().replace(/^#+/, '');
  return /^[0-9a-fA-F]{6}$/.test(t) ? `#${t.toLowerCase()}` : fallback;
}

// A colour field's value as the store keeps it: six hex digits, no "#".
export function colourStored(field) {
  return String(field ?? '').trim().replace(/^#+/, '').toLowerCase();
}

function amountText(amount, asset) {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return '—';
  if (typeof asset === 'string' && asset !== '' && asset !== 'RVN') return `${amount} ${asset}`;
  return rvn(amount);
}

// One payment of an `incoming_payments` answer as a row for the till:
// the amount, how sure it is, and the core's own sentence.
export function paymentRows(answer) {
  const list = answer && Array.isArray(answer.payments) ? answer.payments : [];
  return list
    .filter((p) => p && typeof p === 'object')
    .map((p) => ({
      txid: typeof p.txid === 'string' ? p.txid : '',
      amount: amountText(p.amount, p.asset_name),
      confirmations: Number.isInteger(p.confirmations) ? p.confirmations : 0,
      // The node names each competing spend; any at all is a conflict.
      verdict: Number(p.conflicts) > 0 || p.conflicts === true ? 'conflict'
        : p.settled === true ? 'settled' : p.accept_now === true ? 'accept' : 'wait',
      message: typeof p.message === 'string' ? p.message : '',
      time: typeof p.time === 'number' ? p.time : 0,
    }));
}

export const PAYMENT_VERDICTS = {
  settled: '확정됨',
  accept: '받아도 됩니다',
  wait: '기다려 주세요',
  conflict: '충돌 · 받지 마세요',
};

// The seal state of the phone server's requests in one line.
export function sealLine(state, timeZone) {
  if (!state || typeof state !== 'object') return '';
  const count = Number.isInteger(state.plain_count) ? state.plain_count : 0;
  if (state.ready !== true) return '가게 봉인 열쇠를 아직 읽을 수 없습니다.';
  if (count === 0) return '봉인되지 않은 요청은 없었습니다.';
  return `봉인되지 않은 요청 ${count}건 · 마지막 ${when(state.plain_last_at, timeZone)}`;
}

// The phone roles whose connection keys the owner can make anew.
export const ROLES = [
  { id: 'staff', label: '직원 폰' },
  { id: 'scanner', label: '스캐너 폰' },
];

// The arguments of `build_shop_profile` from the saved profile: the names
// and the description by language, the place and services, the menu
// document's address and the shop's receiving address. A picture embedded
// as a "data:" address stays out of the chain's document.
export function profileDocumentArgs(shop, paymentAddress, menuCid) {
  const s = shop && typeof shop === 'object' && !Array.isArray(shop) ? shop : {};
  const text = (v) => (typeof v === 'string' && v.trim() ? v : null);
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  const displayNames = {};
  for (const [lang, key] of [['ko', 'name'], ['en', 'name_en'], ['ja', 'name_ja'], ['zh', 'name_zh']]) {
    if (text(s[key])) displayNames[lang] = s[key];
  }
  const icon = text(s.icon);
  return {
    displayNames,
    descriptions: text(s.description) ? { ko: s.description } : {},
    paymentAddress: String(paymentAddress || ''),
    location: text(s.location),
    lat: num(s.lat),
    lon: num(s.lon),
    phone: text(s.phone),
    delivery: s.delivery === true,
    pickup: s.pickup === true,
    menuCid: text(menuCid) ?? text(s.menu_cid),
    icon: icon && !icon.trim().toLowerCase().startsWith('data:') ? icon : null,
    photosCid: text(s.photos_cid),
    orderUrl: null,
  };
}
