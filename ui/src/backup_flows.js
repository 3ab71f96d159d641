// Wallet files, backup keys, restores from a single file and the
// developer fee as the owner reads them: answers turned into lines
// ({kind, text}), and the steps of a restore from a dropped file.
import { rvn } from './format.js';

const line = (kind, text) => ({ kind, text });

// A byte count as the owner reads it.
export function bytes(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || n < 0) return '—';
  if (n >= 1073741824) return `${(n / 1073741824).toFixed(1)} GB`;
  if (n >= 1048576) return `${(n / 1048576).toFixed(1)} MB`;
  if (n >= 1024) return `${Math.ceil(n / 1024)} KB`;
  return `${n} B`;
}

// The day as the page prints it on paper, in the computer's own zone.
export function localYmd(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// The 52-character paper key in groups of four, easier to copy by hand;
// the core's own dashes and any spacing are only where groups meet.
export function paperKeyGroups(key) {
  const plain = typeof key === 'string' ? key.replace(/[\s-]+/g, '') : '';
  return plain.match(/.{1,4}/g) || [];
}

// Why a new backup password cannot be saved yet, or '' when it can: the
// core's shortest length, and the same text typed twice.
export function backupPassProblem(pass, again, min) {
  const least = typeof min === 'number' && min > 0 ? min : 10;
  if ([...pass].length < least) return `암호는 ${least}글자 이상이어야 합니다.`;
  if (pass !== again) return '두 번 적은 암호가 서로 다릅니다.';
  return '';
}

// A `wallet_export` or `wallet_core_export` answer.
export function exportLines(r) {
  if (!r || typeof r !== 'object') return [];
  const out = [line(r.verified === false ? 'notice' : 'ok', `지갑 파일을 저장했습니다: ${r.path || r.folder || ''}${typeof r.size === 'number' ? ` (${bytes(r.size)})` : ''}`)];
  if (r.verified === true) out.push(line('muted', '다시 읽어 내용이 같은지 확인했습니다.'));
  if (r.backup_pass === false) out.push(line('notice', '백업 암호가 없어 종이 열쇠로만 열 수 있습니다. 종이 열쇠를 꼭 적어 두세요.'));
  if (r.weak_pass === true) out.push(line('notice', '지갑 암호가 약하거나 없습니다. 이 파일은 잘 지켜 주세요.'));
  if (r.locked_with_backup_key === true) out.push(line('muted', '백업 열쇠로도 잠갔습니다.'));
  return out;
}

// A `wallet_import_prepare` answer: what the owner confirms before the switch.
export function importFacts(r) {
  const pairs = [['크기', bytes(r && r.size)], ['지문', String((r && r.fingerprint) || '—')]];
  if (r && r.same_as_current === true) pairs.push(['지금 지갑', '지금 쓰는 지갑과 같습니다']);
  else if (r && r.current_exists === true) pairs.push(['지금 지갑', '지금 지갑은 옆에 따로 둡니다']);
  return pairs;
}

// A `wallet_import_apply` answer (also what a restore of a sealed wallet
// file answers).
export function importApplyLines(r) {
  if (!r || typeof r !== 'object') return [];
  const out = [];
  if (r.ok === true) out.push(line('ok', '지갑을 바꿨습니다.'));
  else out.push(line('error', r.why ? String(r.why) : '지갑을 바꾸지 못했습니다.'));
  if (r.previous) out.push(line('muted', `있던 지갑은 ${r.previous}에 두었습니다.`));
  if (r.restart_app === true) out.push(line('notice', '퀼스톤을 다시 켜야 바꾼 지갑이 쓰입니다.'));
  return out;
}

// A `backup_auto` answer, whichever of its forms.
export function autoBackupLines(r) {
  if (!r || typeof r !== 'object') return [];
  const out = [];
  if (typeof r.error === 'string' && r.error) out.push(line('error', r.error));
  if (typeof r.skipped === 'string' && r.skipped) out.push(line(r.dest ? 'ok' : 'notice', r.skipped));
  if (typeof r.made === 'string' && r.made) out.push(line('ok', `${r.made} 백업을 만들고 확인했습니다.`));
  else if ('made' in r && !r.skipped && !r.error) out.push(line('ok', '이 컴퓨터에는 오늘 확인한 백업이 이미 있습니다.'));
  if (r.dest && !r.error) out.push(line('muted', `이 컴퓨터: ${r.dest}`));
  for (const d of Array.isArray(r.outside) ? r.outside : []) {
    const name = d.drive || '바깥 저장장치';
    out.push(d.ok ? line('ok', `${name}: ${d.path}${d.locked ? ' (잠금)' : ''}`) : line('error', `${name}: ${d.why || ''}`));
  }
  for (const c of Array.isArray(r.cloud) ? r.cloud : []) {
    const name = c.where || '클라우드 폴더';
    out.push(c.ok ? line('ok', `${name}: ${c.path}`) : line('error', `${name}: ${c.why || ''}`));
  }
  if (typeof r.warning === 'string' && r.warning) out.push(line('notice', r.warning));
  if (typeof r.note === 'string' && r.note) out.push(line('notice', r.note));
  return out;
}

// A found backup as the owner reads it: the day it was made, then its kind
// ("2026년 12월 17일 잠근 백업 파일"); the file name stays a detail.
function backupTitle(i) {
  const kind = i.kind === 'folder' ? '백업 폴더' : i.locked === true ? '잠근 백업 파일' : '압축 백업 파일';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(typeof i.day === 'string' ? i.day : '');
  let day = m ? `${Number(m[1])}년 ${Number(m[2])}월 ${Number(m[3])}일` : '';
  if (!day && typeof i.at === 'number' && i.at > 0) {
    day = new Intl.DateTimeFormat('ko-KR', { year: 'numeric', month: 'long', day: 'numeric' }).format(new Date(i.at * 1000));
  }
  return day ? `${day} ${kind}` : kind;
}

// The backups `backup_folders` found, for choosing one to restore from:
// folders give back through the folder restore, locked files through the
// file restore; other files are listed only.
export function foundBackups(listing) {
  const items = listing && Array.isArray(listing.items) ? listing.items : [];
  const rows = items.filter((i) => i && typeof i.path === 'string').map((i) => ({
    path: i.path,
    place: String(i.place || ''),
    title: backupTitle(i),
    name: typeof i.name === 'string' ? i.name : '',
    day: String(i.day || i.name || ''),
    at: typeof i.at === 'number' ? i.at : 0,
    use: i.kind === 'folder' ? 'folder' : i.locked === true ? 'file' : '',
    tags: [i.locked ? '잠금' : '', i.previous ? '이전 사본' : '', i.verification === 'legacy' ? '옛 형식' : ''].filter(Boolean),
  }));
  const rejected = (listing && Array.isArray(listing.rejected) ? listing.rejected : [])
    .filter((r) => r && typeof r.path === 'string')
    .map((r) => ({ path: r.path, place: String(r.place || ''), why: String(r.why || '') }));
  return { rows, rejected };
}

// What the developer fee card shows and allows, from a `fee_owed` answer.
export function feeView(r) {
  const owed = r && typeof r.owed === 'number' ? r.owed : 0;
  const rate = r && typeof r.rate === 'number' ? r.rate : null;
  const facts = [
    ['쌓인 개발비', rvn(owed)],
    ['지금까지 보낸 것', `${rvn(r && typeof r.sent_total === 'number' ? r.sent_total : 0)} · ${r && typeof r.count === 'number' ? r.count : 0}번`],
  ];
  if (rate !== null) facts.push(['비율', `${Math.round(rate * 10000) / 100}%`]);
  if (r && r.address) facts.push(['받는 주소', String(r.address)]);
  const ready = Boolean(r && r.ready === true);
  let why = '';
  if (!ready) why = '보낼 주소가 아직 정해지지 않았습니다.';
  else if (!(owed > 0)) why = '아직 보낼 개발비가 없습니다.';
  return { facts, canPay: ready && owed > 0, why, owed };
}

// ---------------------------------------------------------------------------
// A restore from one dropped or chosen backup file: the file looked at
// (no secret), opened with the paper key or the backup password (a ticket
// that lasts `expires_in` seconds), then applied or cancelled.

export const dropInitial = { phase: 'pick', file: null, opened: null, expiresAt: 0, report: null, error: '' };

export function dropStep(s, ev) {
  switch (ev.type) {
    case 'inspected':
      return { ...dropInitial, phase: 'inspected', file: ev.file };
    case 'opened': {
      const secs = typeof ev.answer.expires_in === 'number' ? ev.answer.expires_in : 600;
      return { ...s, phase: 'opened', opened: ev.answer, expiresAt: ev.nowMs + secs * 1000, error: '' };
    }
    case 'applied':
      return { ...s, phase: 'done', report: ev.report, opened: null, error: '' };
    case 'failed':
      return { ...s, error: ev.text };
    case 'cancelled':
      return dropInitial;
    default:
      return s;
  }
}

// Whole seconds left on the ticket; 0 once it has lapsed or there is none.
export function dropSecondsLeft(s, nowMs) {
  if (s.phase !== 'opened') return 0;
  return Math.max(0, Math.ceil((s.expiresAt - nowMs) / 1000));
}

// The file as the owner reads it before opening it.
export function dropFileFacts(f) {
  if (!f) return [];
  return [
    ['파일', String(f.name || f.path || '')],
    ['종류', f.kind === 'wallet' ? '잠근 지갑 파일 (지갑만 되살립니다)' : '잠근 전체 백업 (지갑과 가게 자료)'],
    ['크기', bytes(f.size)],
    ['날짜', String(f.day || '—')],
  ];
}

// How the wallet passphrase was confirmed when the file was opened.
export function verifiedByText(v) {
  if (v === 'wallet') return '지갑 암호를 노드로 확인했습니다.';
  if (v === 'backup') return '지갑 암호를 백업 암호 정보로 확인했습니다.';
  if (v === 'none') return '확인할 지갑 암호가 없습니다 (지갑에 암호가 없습니다).';
  return '';
}

// A `restore_drop_apply` report: a sealed wallet file answers as the
// wallet switch does, a full backup as a folder restore.
export function dropReportIsWalletSwitch(r) {
  return Boolean(r && typeof r === 'object' && !Array.isArray(r.done) && ('status' in r || 'why' in r));
}
