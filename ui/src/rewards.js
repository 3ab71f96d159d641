// The holder rewards screen, its pure parts: the distribution form read,
// the booked snapshots with the blocks left, and the sentence the owner
// confirms before a real payout.
import { readNumber, COMMA_REFUSED } from './send.js';

// The distribution as typed: {ok, args} or {ok: false, error}. The skipped
// addresses come one a line (or comma-separated), blanks left out.
export function readDistribution({ asset, height, payWith, amount, skip }) {
  const name = String(asset ?? '').trim().toUpperCase();
  if (!name) return { ok: false, error: '자산 이름이 필요합니다.' };
  const h = readNumber(height, 0);
  if (!h.ok) return { ok: false, error: '블록 높이는 숫자로 적어 주세요.' };
  const pay = String(payWith ?? '').trim().toUpperCase() || 'RVN';
  const n = readNumber(amount, 8);
  if (!n.ok) return { ok: false, error: n.comma ? COMMA_REFUSED : '나눠 줄 양은 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  if (!(n.value > 0)) return { ok: false, error: '나눠 줄 양이 0보다 커야 합니다.' };
  const skipped = String(skip ?? '').split(/[\s,]+/).filter(Boolean);
  return { ok: true, args: { asset: name, height: h.value, payWith: pay, amount: n.value, skip: skipped } };
}

// One booked snapshot as a line: its asset, height and what is left.
export function requestLine(r, now, secondsPerBlock = 60) {
  const left = r.block_height - now;
  const when = left > 0 ? `${left}블록 남음 (약 ${Math.ceil((left * secondsPerBlock) / 60)}분)` : '기록됨';
  return `${r.asset_name} · ${r.block_height}번 블록 · ${when}`;
}

// When the node pays on a snapshot at `height`: only once the chain is
// `minBlocks` past it. {ready, text}: the blocks and about how long, or that
// it can go now.
export function payableLine(height, now, minBlocks, secondsPerBlock = 60) {
  const from = height + minBlocks;
  const left = from - now;
  if (left <= 0) return { ready: true, text: `${from}번 블록부터 나눠 보낼 수 있어, 지금 보낼 수 있습니다.` };
  return {
    ready: false,
    text: `노드는 ${from}번 블록부터 나눠 보냅니다: ${left}블록 뒤 (약 ${Math.ceil((left * secondsPerBlock) / 60)}분).`,
  };
}

// What the owner agrees to before the payout: what goes out, to whom, and
// that it cannot be undone.
export function payoutQuestion(args, snapshot) {
  const holders = Array.isArray(snapshot?.owners)
    ? snapshot.owners.filter((o) => !args.skip.includes(o.address)).length : null;
  const who = holders === null ? `${args.asset} 보유자` : `${args.asset} 보유자 ${holders}명`;
  return `${who}에게 ${args.height}번 블록의 보유량대로 나눠 보냅니다.\n`
    + `보낼 것: ${args.amount.toLocaleString('ko-KR', { maximumFractionDigits: 8 })} ${args.payWith} (네트워크 수수료 별도)\n`
    + (args.skip.length ? `뺀 주소: ${args.skip.length}개\n` : '')
    + '보낸 뒤에는 되돌릴 수 없습니다. 보낼까요?';
}

// The node's distribution status codes (ravend's CRewardSnapshot), in the
// owner's words.
const DISTRIBUTION_STATES = [
  '오류로 멈췄습니다', '나눠 보내는 중입니다', '다 나눠 보냈습니다', '지갑 잔액이 모자라 기다립니다',
  '수수료가 모자라 기다립니다', '나눠 줄 양이 너무 적어 보내지 못했습니다', '보낸 거래가 블록에 들어가지 않고 있습니다',
  '네트워크 오류로 기다립니다', '거래를 만들지 못했습니다', '거래를 보내지 못했습니다',
];

// `getdistributestatus` as the node answers it (its own English keys, its
// status a number) as label and value pairs; null for its "not found" text.
export function distributionFacts(s) {
  if (!s || typeof s !== 'object') return null;
  const amount = Number(s['Distribution Amount']);
  const state = s.Status;
  return [
    ['자산', String(s['Asset Name'] ?? '')],
    ['기록한 블록', String(s.Height ?? '')],
    ['나눠 준 것', String(s['Distribution Name'] ?? '')],
    ['총량', Number.isFinite(amount) ? amount.toLocaleString('ko-KR', { maximumFractionDigits: 8 }) : String(s['Distribution Amount'] ?? '')],
    ['상태', Number.isInteger(state) && DISTRIBUTION_STATES[state] ? DISTRIBUTION_STATES[state] : `알 수 없는 상태 (${String(state)})`],
  ];
}
