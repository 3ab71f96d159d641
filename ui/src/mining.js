// The mining screen in words: a power level's curve, what a card would
// earn, the running miner, the mining income and the practice chain.
import { rvn, money, count, when } from './format.js';

// A `power_curve` answer in one line.
export function powerLine(c) {
  if (!c || typeof c !== 'object') return '';
  return `전력 ${c.power}% · 해시 ${Math.round(c.hash_ratio * 100)}% · 효율 ${Number(c.efficiency).toFixed(2)} · ${c.noise}`;
}

const num = (v, digits) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(digits) : '—');

// A `mining_reality` answer as label/value pairs (amounts in the shop's
// currency).
export function realityFacts(r, currency) {
  if (!r || typeof r !== 'object') return [];
  const c = r.contribution || {};
  return [
    ['블록 높이', count(r.height)],
    ['블록 보상', rvn(r.block_reward)],
    ['하루에 캐는 양', rvn(r.rvn_per_day)],
    ['하루 수입', money(r.income_krw, currency)],
    ['하루 전기값', money(r.power_krw, currency)],
    ['하루 남는 돈', money(r.net_krw, currency)],
    ['남는 장사', r.profitable ? '예' : '아니오'],
    ['혼자 캘 때 블록 하나', c.solo_days_per_block === null || c.solo_days_per_block === undefined ? '—' : `약 ${num(c.solo_days_per_block, 1)}일`],
  ];
}

// A `miner_running` answer in one line.
export function minerLine(s) {
  if (!s || !s.running) return '채굴기가 꺼져 있습니다.';
  return `${s.binary} · ${count(s.minutes)}분째 · ${s.last}`;
}

// A `mining_income` answer as label/value pairs.
export function incomeFacts(i, currency, timeZone) {
  if (!i || typeof i !== 'object') return [];
  return [
    ['기간', `지난 ${count(i.days)}일`],
    ['캔 양', rvn(i.total_rvn)],
    ['값', i.total_krw === null || i.total_krw === undefined ? '시세를 모릅니다' : money(i.total_krw, currency)],
    ['받은 횟수', count(i.count)],
    ['마지막', i.last ? when(i.last, timeZone) : '없음'],
  ];
}

// A `rehearse_status` answer as label/value pairs.
export function practiceFacts(s) {
  if (!s || !s.running) return [['연습용 노드', '꺼져 있음']];
  return [
    ['연습용 노드', '켜져 있음'],
    ['블록', count(s.blocks)],
    ['연습 잔액', rvn(s.balance)],
    ['연습 자산', count(s.assets)],
  ];
}

// The network's hash rate as people read it: "180.7 TH/s" for
// 180745835558187.3 hashes a second; a dash for no number.
export function hashRateText(hps) {
  if (typeof hps !== 'number' || !Number.isFinite(hps) || hps < 0) return '—';
  const units = ['H/s', 'kH/s', 'MH/s', 'GH/s', 'TH/s', 'PH/s', 'EH/s'];
  let v = hps;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i += 1;
  }
  return `${v.toLocaleString('ko-KR', { maximumFractionDigits: 1, minimumFractionDigits: i ? 1 : 0 })} ${units[i]}`;
}

// The Mac miners' list only where the desktop runs on a Mac.
export function onMac(platform) {
  return /Mac/i.test(String(platform || ''));
}
