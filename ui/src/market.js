// The market screen's checks and readings: the asset search pattern the
// core accepts, the numbers of a swap as typed, and what an offer says.
import { readNumber, COMMA_REFUSED } from './send.js';

// The core lists only the program's own names: "QS.", then capitals,
// digits, "_" or ".", ending in one "*"; 3 to 40 bytes in all.
export function assetPatternValid(pattern) {
  return typeof pattern === 'string' && pattern.length >= 3 && pattern.length <= 40 && /^QS\.[A-Z0-9_.]*\*$/.test(pattern);
}

// What the owner types in the search box as the pattern to send: small
// letters raised, the "QS." prefix and the final "*" added when missing.
// Answers {ok, pattern} or {ok: false, error}.
export function searchPattern(text) {
  let p = String(text ?? '').trim().toUpperCase();
  if (!p.startsWith('QS.')) p = `QS.${p}`;
  if (!p.endsWith('*')) p = `${p}*`;
  if (!assetPatternValid(p)) return { ok: false, error: '이름은 영문 대문자, 숫자, 「_」, 「.」로만 찾을 수 있어요.' };
  return { ok: true, pattern: p };
}

// The chain reply as one line: "main · 123,456번째 블록까지 따라잡음".
export function chainLine(tip) {
  if (!tip || typeof tip !== 'object') return '—';
  const chain = typeof tip.chain === 'string' && tip.chain ? tip.chain : '알 수 없는 체인';
  if (tip.synced === true && Number.isInteger(tip.height)) {
    return `${chain} · ${new Intl.NumberFormat('ko-KR').format(tip.height)}번째 블록까지 따라잡음`;
  }
  return `${chain} · 아직 따라잡는 중 (거래 전에 기다려 주세요)`;
}

function positive(text, what) {
  const n = readNumber(text, 8);
  if (!n.ok && n.comma) return { error: COMMA_REFUSED };
  if (!n.ok || !(n.value > 0)) return { error: `${what}은(는) 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.` };
  return { value: n.value };
}

// A lot to sell as typed: {ok, asset, amount, price} (price only when
// asked for), or {ok: false, error}.
export function readLot(assetText, amountText, priceText) {
  // Unique tags may hold small letters, so the name goes as typed.
  const asset = String(assetText ?? '').trim();
  if (asset.length < 3 || /\s/.test(asset)) return { ok: false, error: '팔 자산의 이름을 적어 주세요.' };
  const amount = positive(amountText, '수량');
  if (amount.error) return { ok: false, error: amount.error };
  if (priceText === undefined) return { ok: true, asset, amount: amount.value };
  const price = positive(priceText, '값');
  if (price.error) return { ok: false, error: price.error };
  return { ok: true, asset, amount: amount.value, price: price.value };
}

// An offer pasted from a message: the hex digits only, or '' when what is
// left is not a whole number of bytes.
export function offerHex(text) {
  const t = String(text ?? '').replace(/\s+/g, '').toLowerCase();
  return /^([0-9a-f]{2})+$/.test(t) ? t : '';
}

// What an offer check tells the buyer before paying, as label/value
// pairs; null when the offer is refused.
export function offerFacts(check, rvn) {
  if (!check || check.ok !== true) return null;
  return [
    ['자산', String(check.asset ?? '—')],
    ['수량', String(check.amount ?? '—')],
    ['값', rvn(check.price)],
    ['개당', rvn(check.each)],
    ['개발비', rvn(check.fee)],
    ['모두 (네트워크 수수료 0.1 RVN 별도)', rvn(check.total)],
  ];
}
