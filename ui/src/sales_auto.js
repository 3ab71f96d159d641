// How the automatic delivery reads on the sales screen: whether it is on
// and how much could leave the wallet without anyone at the desk.
import { rvn, count } from './format.js';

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
