// The words and small sums the mini window and the standby screen share:
// the node's state, confirmations, ages, the night dimming and the burn-in
// shift. English where a locale begins with "en", Korean otherwise.

// Every hidden amount.
export const MASK = '••••';

export function isEnglish(locale) {
  return typeof locale === 'string' && locale.startsWith('en');
}

const NODE_WORDS = {
  ok: ['노드 정상', 'Node OK'],
  syncing: ['따라잡는 중', 'Catching up'],
  rescanning: ['지갑 되살리는 중', 'Restoring wallet'],
  down: ['노드 응답 없음', 'Node not responding'],
  disconnected: ['연결 끊김', 'Disconnected'],
  stalled: ['동기화 멈춤', 'Sync stalled'],
};

export function nodeWord(state, en) {
  if (!Object.hasOwn(NODE_WORDS, state)) return en ? 'Checking node' : '노드 확인 중';
  return NODE_WORDS[state][en ? 1 : 0];
}

// The node's word and, unless it is down, its peers.
export function nodeLine(node, en) {
  const state = node && typeof node.state === 'string' ? node.state : 'unknown';
  let line = nodeWord(state, en);
  if (node && node.peers !== null && node.peers !== undefined && state !== 'down')
    line += en ? ` · ${node.peers} peers` : ` · 연결 ${node.peers}곳`;
  return line;
}

export function confText(conf, need, en) {
  if (!(conf > 0)) return en ? 'unconfirmed' : '확인 전';
  if (conf >= need) return en ? 'confirmed' : '확인됨';
  return en ? `${conf}/${need} conf` : `확인 ${conf}/${need}`;
}

export function agoText(seconds, en) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  if (s < 60) return en ? 'now' : '방금';
  if (s < 3600) return en ? `${Math.floor(s / 60)}m ago` : `${Math.floor(s / 60)}분 전`;
  if (s < 86400) return en ? `${Math.floor(s / 3600)}h ago` : `${Math.floor(s / 3600)}시간 전`;
  return en ? `${Math.floor(s / 86400)}d ago` : `${Math.floor(s / 86400)}일 전`;
}

// Whether the hour lies in the dimming range; equal ends never dim, and the
// range may wrap past midnight.
export function dimmed(hour, from, to) {
  if (from === to) return false;
  return from < to ? hour >= from && hour < to : hour >= from || hour < to;
}

// The content's offset for a minute since the epoch: the same minute gives
// the same offset on every computer, each axis within -24..24 pixels.
const REACH = 24;
const SIDE = 2 * REACH + 1;
const SQUARE = SIDE * SIDE;
const STEP = 2654435761 % SQUARE;
export function shiftOffset(minute) {
  // Reduced first: the product stays well inside exact integers.
  const m = ((Math.floor(minute) % SQUARE) + SQUARE) % SQUARE;
  const s = (m * STEP) % SQUARE;
  return { dx: (s % SIDE) - REACH, dy: Math.floor(s / SIDE) - REACH };
}

// Milliseconds to just after the next full minute.
export function untilNextMinute(nowMs) {
  return 60000 - (nowMs % 60000) + 50;
}

export function clockText(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function dateText(date, en) {
  return date.toLocaleDateString(en ? 'en-US' : 'ko-KR', { month: 'long', day: 'numeric', weekday: 'long' });
}

// "{amount} {unit}" of a recent movement, the mask while it is hidden.
export function moveAmount(item) {
  if (item.amount === null || item.amount === undefined) return MASK;
  return item.unit ? `${item.amount} ${item.unit}` : String(item.amount);
}
