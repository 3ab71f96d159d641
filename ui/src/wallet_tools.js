// The wallet screen's extra flows, as pure reading and wording: what the
// owner typed, and how the core's answers read before anything is sent.
import { rvn, count, when } from './format.js';
import { readNumber, COMMA_REFUSED } from './send.js';

// A fee rate per kB as typed; the core judges its range in its own words.
export function readFeeRate(text) {
  const n = readNumber(text, 8);
  if (!n.ok) return { ok: false, error: n.comma ? COMMA_REFUSED : '수수료율은 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  return { ok: true, perKb: n.value };
}

// A quantity of an asset as typed, with at most `units` decimals (0 for a
// whole-number asset; unknown units allow eight).
export function readQty(text, units) {
  const places = Number.isInteger(units) && units >= 0 && units <= 8 ? units : 8;
  const n = readNumber(text, places);
  if (!n.ok) {
    if (n.comma) return { ok: false, error: COMMA_REFUSED };
    return { ok: false, error: places === 0 ? '이 자산은 소수 없이 정수로 보냅니다.' : `수량은 숫자로, 소수점 아래 ${places}자리까지 적어 주세요.` };
  }
  if (!(n.value > 0)) return { ok: false, error: '수량은 0보다 커야 합니다.' };
  return n.readAs ? { ok: true, qty: n.value, readAs: n.readAs } : { ok: true, qty: n.value };
}

// An optional amount for a payment request: empty asks for none.
export function readRequestAmount(text) {
  if (String(text ?? '').trim() === '') return { ok: true, amount: undefined };
  const n = readNumber(text, 8);
  if (!n.ok && n.comma) return { ok: false, error: COMMA_REFUSED };
  if (!n.ok || !(n.value > 0)) return { ok: false, error: '금액은 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  return { ok: true, amount: n.value };
}

export const isOwnerToken = (name) => typeof name === 'string' && name.endsWith('!');

// The wallet's assets split in two: what the send form may send (held,
// not owner tokens) and the owner tokens the wallet holds, each sorted by
// name. The asset list leaves owner tokens out and marks `mine` an asset
// whose own or root token is held: a root asset marked so names its
// token for sure; a sub-asset's token is typed by hand.
export function splitAssets(list) {
  const assets = [];
  const tokens = new Set();
  for (const a of Array.isArray(list) ? list : []) {
    if (!a || typeof a.name !== 'string' || a.name === '') continue;
    if (isOwnerToken(a.name)) {
      tokens.add(a.name);
      continue;
    }
    if (a.mine === true && (a.root === a.name || a.root === undefined)) tokens.add(`${a.name}!`);
    if (typeof a.amount === 'number' && a.amount > 0) assets.push({ name: a.name, amount: a.amount, units: a.units });
  }
  assets.sort((x, y) => (x.name < y.name ? -1 : x.name > y.name ? 1 : 0));
  return { assets, tokens: [...tokens].sort() };
}

// Whether the typed confirmation names the token, as the core compares it.
export function typedMatches(name, typed) {
  const n = String(name ?? '').trim();
  return n !== '' && String(typed ?? '').trim() === n;
}

// A quantity of an asset: grouped, up to eight decimals.
export function qty(value) {
  const n = typeof value === 'string' ? Number(value) : value;
  return typeof n === 'number' && Number.isFinite(n) ? n.toLocaleString('ko-KR', { maximumFractionDigits: 8 }) : '—';
}

// How an amount of the thing sent reads: RVN, or a quantity and its name.
export function amountOf(value, asset) {
  if (!asset) return rvn(value);
  const q = qty(value);
  return q === '—' ? q : `${q} ${asset}`;
}

// What a send preview says, before the owner agrees: `stop` is set when the
// send must not go (bad address, not enough), `lines` describe it.
export function previewView(p, timeZone) {
  if (!p || typeof p !== 'object') return { stop: null, lines: [] };
  const asset = typeof p.asset === 'string' && p.asset !== '' ? p.asset : null;
  if (p.valid !== true) return { stop: '받는 주소가 올바르지 않습니다.', lines: [] };
  const lines = [`받는 주소: ${p.address}`, `보낼 것: ${amountOf(p.amount, asset)}`];
  if (p.is_mine === true) lines.push('이 지갑의 주소입니다. 내 지갑 안에서 옮깁니다.');
  const hist = p.history && typeof p.history === 'object' ? p.history : {};
  if (hist.known === true) {
    const last = [when(hist.last_time, timeZone), typeof hist.last_amount === 'number' ? rvn(Math.abs(hist.last_amount)) : null].filter((x) => x && x !== '—');
    lines.push(`이 주소로 ${count(hist.count)}번 보낸 적이 있습니다${last.length ? ` (마지막 ${last.join(', ')})` : ''}${hist.label ? ` · ${hist.label}` : ''}.`);
  } else {
    lines.push('이 주소로는 처음 보냅니다. 주소를 한 번 더 확인해 주세요.');
  }
  if (p.needs_rvn_for_fee === true) lines.push('자산을 보낼 때도 수수료는 RVN으로 냅니다.');
  if (p.enough === false) return { stop: `가진 것이 모자랍니다. 가진 것: ${amountOf(p.held, asset)}`, lines };
  return { stop: null, lines };
}

// The question asked before money or a token leaves, whatever else the
// owner typed: to whom, what, the fee, how a typed amount was read, what
// the preview noticed, then `closing`. A note may be a failure, which
// `confirmLines` (failure.js) asks in its words.
export function questionLines({ address, amount, asset, fee, readAs, notes = [], closing }) {
  const lines = [`받는 주소: ${address}`, `보낼 것: ${amountOf(amount, asset)}`];
  if (typeof fee === 'number' && Number.isFinite(fee)) lines.push(`수수료: 약 ${rvn(fee)}`);
  else if (!asset) lines.push('수수료: 노드가 보낼 때 정합니다');
  if (readAs) lines.push(readAs);
  lines.push(...notes, '', closing || '보낸 뒤에는 되돌릴 수 없습니다. 보낼까요?');
  return lines;
}

export const confirmQuestion = (send) => questionLines(send).join('\n');

const CATEGORY = { receive: '받음', send: '보냄', refund: '환불', generate: '채굴', immature: '채굴(대기)', orphan: '무효', move: '옮김' };
export const categoryLabel = (c) => CATEGORY[c] || c || '';

// One transaction as the node tells it (`gettransaction`): its facts, the
// lines of its parts, and whether it may be given up (never confirmed,
// not given up already).
export function txView(tx, timeZone) {
  if (!tx || typeof tx !== 'object') return { facts: [], parts: [], canAbandon: false };
  const conf = typeof tx.confirmations === 'number' ? tx.confirmations : null;
  const facts = [
    ['거래 번호', String(tx.txid ?? '—')],
    ['때', when(tx.time, timeZone)],
    ['금액', rvn(tx.amount)],
  ];
  if (typeof tx.fee === 'number') facts.push(['수수료', rvn(Math.abs(tx.fee))]);
  facts.push(['확인', conf === null ? '—' : conf < 0 ? '충돌(다른 거래가 먼저 확인됨)' : conf === 0 ? '아직 없음' : `${count(conf)}번`]);
  const details = Array.isArray(tx.details) ? tx.details : [];
  const abandoned = details.some((d) => d && d.abandoned === true);
  if (abandoned) facts.push(['상태', '포기한 거래']);
  const parts = details.map((d) => `${categoryLabel(d.category)} · ${rvn(d.amount)}${d.address ? ` · ${d.address}` : ''}${d.label ? ` (${d.label})` : ''}`);
  for (const a of Array.isArray(tx.asset_details) ? tx.asset_details : []) {
    if (a && a.asset_name) parts.push(`${categoryLabel(a.category)} · ${amountOf(a.amount, a.asset_name)}${a.destination ? ` · ${a.destination}` : ''}`);
  }
  return { facts, parts, canAbandon: conf !== null && conf <= 0 && !abandoned };
}

// Every transaction since the wallet began (`listsinceblock`), newest first.
export function sinceRows(answer) {
  const list = answer && Array.isArray(answer.transactions) ? answer.transactions.slice() : [];
  return list.sort((a, b) => (Number(b.time) || 0) - (Number(a.time) || 0));
}

// What names one row of the node's wallet history across its answers: the
// node lists a transaction once for each output it sent and each it
// received (a payment to the wallet's own address is both), and a send
// stays one when it is named a refund.
const sent = (x) => x.category === 'send' || x.category === 'refund';
export const txKey = (x) => `${x.txid}:${x.vout}:${sent(x) ? 'out' : 'in'}`;
export const sameTx = (a, b) => a.txid === b.txid && a.vout === b.vout && sent(a) === sent(b);

// The channel names of `channels_mine` ({channels: [...]}, or the node's
// list itself): texts, or objects naming one.
export function channelNames(answer) {
  const list = Array.isArray(answer) ? answer : answer && Array.isArray(answer.channels) ? answer.channels : [];
  const names = list.map((c) => (typeof c === 'string' ? c : c && typeof c.name === 'string' ? c.name : '')).filter((n) => n !== '');
  return [...new Set(names)].sort();
}

// An address's coins as the chain lookup tells them: where from, RVN and
// each asset.
export function chainFacts(a) {
  if (!a || typeof a !== 'object') return [];
  const out = [['RVN', rvn(a.rvn)]];
  const assets = a.assets && typeof a.assets === 'object' ? Object.entries(a.assets) : [];
  for (const [name, v] of assets.sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0))) out.push([name, qty(v)]);
  if (Array.isArray(a.utxos)) out.push(['쓸 수 있는 조각', count(a.utxos.length)]);
  out.push(['알려 준 곳', `${a.source ?? '—'}${a.trusted === true ? ' (내 노드)' : a.trusted === false ? ' (바깥 조회처)' : ''}`]);
  return out;
}

// The asset balances of `address_assets`: the server's `confirmed` object.
export function addressAssetFacts(answer) {
  const confirmed = answer && answer.assets && typeof answer.assets.confirmed === 'object' && answer.assets.confirmed ? answer.assets.confirmed : {};
  return Object.keys(confirmed).sort().map((name) => [name, qty(confirmed[name])]);
}
