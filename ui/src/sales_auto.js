// How the automatic delivery reads on the sales screen: whether it is on
// and how much could leave the wallet without anyone at the desk.
import { rvn, count } from './format.js';
import { readNumber, COMMA_REFUSED } from './send.js';

export function exposureLines(e) {
  const armed = e?.armed === true;
  const lines = [armed ? '자동 배송이 켜져 있습니다.' : '자동 배송이 꺼져 있습니다.'];
  const atStake = `사람 없이 나갈 수 있는 금액: ${rvn(e?.rvn)}`;
  lines.push(typeof e?.krw === 'number' ? `${atStake} (약 ${count(e.krw)})` : atStake);
  return lines;
}

// The addresses typed or pasted for the balance: split on white space and
// commas, each once, in the order given.
export function addressesOf(typed) {
  const seen = [];
  for (const a of String(typed ?? '').split(/[\s,]+/)) if (a && !seen.includes(a)) seen.push(a);
  return seen;
}

// The confirmed balance the core reads in whole satoshi (a decimal text, so
// no amount is rounded on the way), as RVN with thousands grouped.
export function balanceLine(r) {
  const sats = typeof r?.confirmedSats === 'string' && /^\d+$/.test(r.confirmedSats) ? BigInt(r.confirmedSats) : null;
  if (sats === null) return '잔액을 읽지 못했습니다.';
  const whole = (sats / 100000000n).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  const frac = (sats % 100000000n).toString().padStart(8, '0').replace(/0+$/, '');
  return `확인된 잔액 ${whole}${frac ? '.' + frac : ''} RVN · 주소 ${r.checked}개`;
}

// The owner tokens the wallet holds: automatic delivery stays off while
// any is on this computer.
export function ownerTokensLine(names) {
  const list = Array.isArray(names) ? names.filter((n) => typeof n === 'string') : [];
  if (list.length === 0) return '이 컴퓨터의 지갑에는 소유권 토큰이 없습니다.';
  return `이 컴퓨터의 지갑에 소유권 토큰이 있습니다: ${list.join(', ')} — 다른 지갑으로 옮겨야 자동 배송을 켤 수 있습니다.`;
}

const named = (v) => typeof v === 'string' && v.trim() !== '';

// The fields of one automatic delivery as the form labels them, in its
// order: the core's member, the label, and whether it is a number.
export const OFFER_FIELDS = [
  ['asset', '자산', false],
  ['qty', '보낼 수량', true],
  ['address', '결제 받을 주소', false],
  ['deliver_to', '자산 받을 주소', false],
  ['daily_cap', '하루 한도', true],
  ['rvn', '값 (RVN)', true],
  ['krw', '값 (원, 없어도 됨)', true],
];

// The deliveries as typed, one row of texts each (a row left blank is
// passed over): the offers the core takes, or the first problem, naming
// the row and the field as the form labels them.
export function autoOffers(rows) {
  const filled = (Array.isArray(rows) ? rows : []).map((r, i) => ({ r: r ?? {}, n: i + 1 }))
    .filter(({ r }) => OFFER_FIELDS.some(([k]) => named(r[k])));
  if (filled.length === 0) return { error: '자동 배송이 하나도 없습니다. 한 줄 이상 적어 주세요.' };
  const offers = [];
  for (const { r, n } of filled) {
    const o = {};
    for (const [k, label, isNumber] of OFFER_FIELDS) {
      const typed = String(r[k] ?? '').trim();
      if (!typed) {
        if (k === 'krw') continue;
        return { error: `${n}번째 배송의 「${label}」을(를) 적어 주세요.` };
      }
      if (!isNumber) {
        o[k] = typed;
        continue;
      }
      const read = readNumber(typed, k === 'krw' ? 0 : 8);
      if (!read.ok) return { error: read.comma ? `${n}번째 배송의 「${label}」: ${COMMA_REFUSED}` : `${n}번째 배송의 「${label}」은(는) 숫자로 적어 주세요.` };
      if (k !== 'krw' && !(read.value > 0)) return { error: `${n}번째 배송의 「${label}」은(는) 0보다 커야 합니다.` };
      o[k] = read.value;
    }
    offers.push(o);
  }
  return { offers };
}

// The names of the offers' assets, each once, in the order given.
export function offerAssets(offers) {
  const seen = [];
  for (const o of offers ?? []) if (named(o?.asset) && !seen.includes(o.asset)) seen.push(o.asset);
  return seen;
}

// The question before a pass: every asset that may leave, to whom and for
// what payment.
export function fulfilQuestion(offers) {
  const lines = offers.map((o) => `- ${o.qty} × ${o.asset} → ${o.deliver_to} (${o.address} 에 ${o.rvn} RVN이 들어왔을 때)`);
  return ['결제가 확인된 판매마다 자산을 보냅니다:', ...lines, '보낸 자산은 되돌릴 수 없습니다. 보낼까요?'].join('\n');
}

// What one pass did: each payment sent or passed over, and why.
export function fulfilLines(r) {
  const out = [];
  if (typeof r?.error === 'string' && r.error) out.push({ ok: false, text: r.error });
  for (const s of r?.sent ?? []) out.push({ ok: true, text: `${s.qty} × ${s.asset} → ${s.to} · 보냄 (${s.txid})` });
  for (const s of r?.skipped ?? []) {
    let more = '';
    if (typeof s.need === 'number') more = ` (확인 ${s.confirmations ?? 0} / ${s.need}번)`;
    else if (s.cap !== undefined && s.cap !== null) more = ` (오늘 ${s.sent_today} / 한도 ${s.cap})`;
    out.push({ ok: false, text: `${s.asset} · ${s.address} · ${s.why}${more}` });
  }
  if (out.length === 0) out.push({ ok: true, text: '걸어 둔 주소로 들어온 결제가 없어 보낸 것이 없습니다.' });
  return out;
}

// Today's automatic deliveries per asset (since 00:00 UTC).
export function usageLines(usage, assets) {
  return assets.map((a) => `${a}: 오늘 자동으로 ${typeof usage?.[a] === 'number' ? usage[a] : 0}개 보냄`);
}

// The delivered list rebuilt from the wallet's own sends.
export function rebuiltLine(r) {
  const n = Number(r?.count) || 0;
  if (n === 0) return '지갑이 이미 보낸 판매를 찾지 못했습니다. 배송 기록은 그대로입니다.';
  return `지갑이 이미 보낸 판매 ${count(n)}건을 보낸 것으로 기록했습니다: ${(r.delivered ?? []).map((d) => `${d.asset} (${d.address})`).join(', ')}`;
}
