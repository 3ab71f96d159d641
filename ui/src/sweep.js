// The automatic move of sales money to another wallet, in words: the
// settings form read back as the call's arguments, a pass's answer as a
// line, and the ledger's CSV cut down to a preview.
import { rvn, count } from './format.js';
import { readNumber } from './send.js';

const text = (v) => (typeof v === 'string' ? v : '');
const numberText = (v) => (typeof v === 'number' && Number.isFinite(v) ? String(v) : '');

// The stored settings as the form shows them; a fresh shop keeps 1 RVN.
export function sweepFormValues(stored) {
  const s = stored && typeof stored === 'object' ? stored : {};
  return { to: text(s.to), above: numberText(s.above), keep: numberText(s.keep) || '1', enabled: s.enabled === true };
}

// An amount of RVN as the owner types it ("1,000.5"): a number, or null
// (a comma that may be a decimal comma included).
export function readAmount(t) {
  const n = readNumber(t, 8);
  return n.ok ? n.value : null;
}

// The form as the arguments of `sweep_configure`, or {error}. Turning the
// move off keeps the stored address and amounts: only `enabled` changes.
export function readSweepForm(form) {
  if (!form.enabled) return { args: { toAddress: text(form.to).trim(), above: 0, keep: 0, enabled: false } };
  const to = text(form.to).trim();
  if (!to) return { error: '옮길 지갑의 주소를 적어 주세요.' };
  const above = readAmount(form.above);
  if (above === null || above <= 0) return { error: '얼마가 넘으면 옮길지 RVN으로 적어 주세요.' };
  const keep = readAmount(form.keep);
  if (keep === null) return { error: '이 지갑에 남길 금액을 RVN으로 적어 주세요.' };
  return { args: { toAddress: to, above, keep, enabled: true } };
}

// One pass's answer as {kind, text}.
export function sweepLine(r) {
  if (!r || typeof r !== 'object') return { kind: 'muted', text: '' };
  if (r.swept === true)
    return { kind: 'ok', text: `${rvn(r.amount)}을 옮겼습니다. 이 지갑에는 ${rvn(r.kept)}을 남겼습니다. 거래 번호 ${text(r.txid)}` };
  if (r.why === 'locked') {
    const say = text(r.say).replace(/\s+/g, ' ').trim() || '지갑이 잠겨 있어 옮기지 못하고 있습니다.';
    return { kind: 'notice', text: typeof r.would_move === 'number' ? `${say} (옮길 금액 ${rvn(r.would_move)})` : say };
  }
  if (typeof r.balance === 'number' && typeof r.above === 'number')
    return { kind: 'muted', text: `${text(r.why)} (지금 ${rvn(r.balance)}, 기준 ${rvn(r.above)})` };
  return { kind: 'muted', text: text(r.why) };
}

// The CSV's records split where a line ends outside quotes (a quoted
// field may hold a line end of its own). The byte-order mark that lets
// spreadsheets read the file as UTF-8 is no part of the first record.
export function csvRecords(csv) {
  const records = [];
  let quoted = false;
  let from = 0;
  const s = text(csv).replace(/^\uFEFF/, '');
  for (let i = 0; i < s.length; i += 1) {
    const c = s[i];
    if (c === '"') quoted = !quoted;
    else if (c === '\n' && !quoted) {
      records.push(s.slice(from, i).replace(/\r$/, ''));
      from = i + 1;
    }
  }
  const last = s.slice(from).replace(/\r$/, '');
  if (last !== '') records.push(last);
  return records;
}

// The head of the CSV for the page: its first `max` records, and how many
// rows follow the header line.
export function csvPreview(csv, max = 12) {
  const records = csvRecords(csv);
  const rows = Math.max(0, records.length - 1);
  return {
    rows,
    head: records.slice(0, max).join('\n'),
    more: records.length > max ? `… 그 밖에 ${count(records.length - max)}줄` : '',
  };
}
