// What the wallet-link and artist cards show, apart from the page: amounts
// in satoshi as RVN text, the offer's QR text, the stages of a pairing, a
// reviewed payment, the owner's names and key guide, and the artist's
// profile and check. Pure functions, tested under Node.
import { isSentUnknown } from './assets.js';

// Satoshi as decimal text to RVN text, without going through a float.
export function satsRvn(text) {
  const digits = /^\d+$/.test(String(text ?? '')) ? String(text) : '0';
  const s = digits.padStart(9, '0');
  const whole = s.slice(0, -8).replace(/^0+(?=\d)/, '');
  const frac = s.slice(-8).replace(/0+$/, '');
  return `${whole}${frac ? '.' + frac : ''} RVN`;
}

// The text the phone scans: the offer exactly as the core answered it.
export const offerQrText = (offer) => JSON.stringify(offer);

// A Unix-milliseconds time as the owner's clock reads it, "HH:MM:SS".
export function clockText(ms, offsetMin = -new Date().getTimezoneOffset()) {
  if (!Number.isFinite(ms)) return '—';
  const d = new Date(ms + offsetMin * 60_000);
  return [d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

// The inbox's view of the waiting offer as one line and whether the owner
// may confirm now.
export function offerStage(view, offsetMin) {
  if (!view) return { line: '', confirm: false };
  if (view.stage === 'waiting') {
    return { line: `폰 지갑으로 QR 을 읽어 주세요. ${clockText(view.expires, offsetMin)} 까지 읽을 수 있어요.`, confirm: false };
  }
  if (view.stage === 'cancelled') return { line: '폰에서 연결을 취소했어요. 처음부터 다시 해 주세요.', confirm: false };
  if (view.stage === 'confirm') {
    return { line: `두 화면의 숫자가 같은지 보세요: ${view.code ?? '—'}`, confirm: true, code: view.code ?? null };
  }
  return { line: '', confirm: false };
}

// A review as the lines the owner approves: what goes where, the fee and
// the total, the fingerprint, and notes for payments to the phone itself
// or back into this wallet. `short` when the wallet cannot pay.
export function reviewLines(review) {
  if (!review || review.short) return { short: true, rows: [], notes: ['지갑 잔액이 모자라요.'] };
  const rows = [
    ['폰', review.phoneName ?? ''],
    ['받는 주소', review.to ?? ''],
    ['금액', satsRvn(review.sats)],
    ['수수료', satsRvn(review.feeSats)],
    ['모두', satsRvn(review.totalSats)],
    ['확인 번호', review.fingerprint ?? ''],
  ];
  const notes = [];
  if (review.kind === 'fill') notes.push('폰 지갑을 채우는 요청이에요.');
  if (review.isMine) notes.push('이 지갑의 주소로 돌아오는 요청이에요.');
  return { short: false, rows, notes };
}

// An approval's answer as the owner reads it, or its failure to show;
// `unknown` when the payment may have gone out (never approve it again).
export function approvalLine(answer, failure) {
  if (failure !== undefined) {
    return { failure, unknown: isSentUnknown(failure), ok: false };
  }
  return { text: answer.again ? `이미 보냈어요: ${answer.txid}` : `보냈어요: ${answer.txid}`, unknown: false, ok: true };
}

// A link's row: its name, limit, what it spent today and whether it stands.
export function linkFacts(link) {
  return [
    ['폰', link.name],
    ['하루 한도', satsRvn(link.dailySats)],
    ['오늘 쓴 돈', satsRvn(link.spentToday)],
    ['상태', link.revoked ? '끊김' : '연결됨'],
  ];
}

// The owner's three names from `identity_status`.
export function identityFacts(s) {
  return [
    ['이 컴퓨터의 이름', s?.now?.pubkey ?? '없음'],
    ['폰·웹 지갑의 이름', s?.canonical?.pubkey ?? '—'],
    ['옛 이름', s?.legacy?.pubkey ?? '—'],
    ['옛 이름의 글', s?.legacy?.history_why ?? ''],
  ];
}

// The key guide of `identity_paths` as table rows.
export function pathRows(guide) {
  return Array.isArray(guide?.rows) ? guide.rows.map((r) => [r.path, r.what, r.who, r.note]) : [];
}

// The artist profile form's four texts, as typed (the core trims them).
export function artistFields(form) {
  return { name: form.name ?? '', about: form.about ?? '', picture: form.picture ?? '', website: form.website ?? '' };
}

// What publishing the profile came to: how many relays took it and which
// refused, with their reasons.
export function artistPublished(answer) {
  const ok = Array.isArray(answer?.ok) ? answer.ok.length : 0;
  const failed = Array.isArray(answer?.failed) ? answer.failed.map((f) => `${f.relay}: ${f.why}`) : [];
  return { line: `릴레이 ${ok}곳에 올렸어요.`, failed };
}

// The asset check's verdict as one line.
export function artistCheckLine(check) {
  if (check?.ok) return '이 자산은 이 컴퓨터의 아티스트 열쇠를 가리킵니다.';
  return check?.why ?? '';
}
