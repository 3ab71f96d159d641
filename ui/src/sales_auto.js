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
