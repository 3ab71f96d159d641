// The creation wizard's pure parts: the issue arguments of each step, the
// works' full names, the answer of a settling check, and the finished list.

export const STEPS = ['brand', 'ticket', 'uniques'];
// How long the automatic sweep waits while an issue's cost is on screen.
export const SWEEP_HOLD_SECONDS = 1800;

// "ACME" and "a1, b-2" give ["ACME#A1", "ACME#B-2"]; blanks are dropped.
export function workNames(brand, text) {
  return String(text || '')
    .split(/[\s,]+/)
    .map((t) => t.trim().toUpperCase())
    .filter(Boolean)
    .map((t) => `${brand}#${t}`);
}

// The arguments of `create_issue` for one step of an entry.
export function issueArgs({ step, brand, names = [], quantity = 0, fingerprint, passphrase, historyId }) {
  const args = { step, brand, names: step === 'brand' ? [] : names, quantity: step === 'ticket' ? quantity : 0 };
  if (fingerprint) args.ipfsHash = fingerprint;
  if (passphrase) args.passphrase = passphrase;
  if (historyId) args.historyId = historyId;
  return args;
}

// What a step lacks before it can be sent, in the form's words, or null:
// the works' or the ticket's name, and the tickets' count.
export function stepMissing(step, itemsText, countText) {
  const typed = String(itemsText ?? '').split(/[\s,]+/).filter(Boolean);
  if (step === 'uniques' && !typed.length) return '「작품·티켓 이름」에 만들 작품의 이름을 적어 주세요. 여러 개는 쉼표로 나눕니다.';
  if (step === 'ticket') {
    if (!typed.length) return '「작품·티켓 이름」에 티켓 이름을 적어 주세요.';
    const n = Number(String(countText ?? '').trim());
    if (!Number.isInteger(n) || n < 1) return '「장수」에 만들 티켓 수를 1 이상의 숫자로 적어 주세요.';
  }
  return null;
}

// Why a dropped photo or table has no record to go to: the record on
// screen is not finished yet (or is a ticket, which takes none), or there
// is none at all.
export function noRecordLine(unfinished) {
  if (unfinished && unfinished.kind === 'ticket') return '티켓 기록에는 사진이나 명단을 넣지 않습니다. 작품이나 증명서 기록을 만들어 주세요.';
  if (unfinished) return '지금 만드는 기록은 아직 끝나지 않았습니다. 「만들어 보내기」로 끝낸 뒤에 사진이나 명단을 넣을 수 있습니다.';
  return '사진이나 명단을 넣을 증서 기록을 먼저 만들어 주세요.';
}

// The names a step puts on the chain, each burning its own RVN: the brand
// itself, or the step's tickets or works.
export function stepNames(step, brand, names) {
  return step === 'brand' ? [brand] : names;
}

// A sum of RVN as the wizard writes it.
function rvnSum(n) {
  return `${n.toLocaleString('ko-KR', { maximumFractionDigits: 8 })} RVN`;
}

// The RVN a step burns: the sum of each name's `validate_name` burn, or
// null when any is not a number.
export function burnTotal(burns = []) {
  const known = burns.length > 0 && burns.every((b) => typeof b === 'number' && Number.isFinite(b));
  return known ? burns.reduce((a, b) => a + b, 0) : null;
}

// What the owner is asked before a step spends: the names, the RVN burnt
// and that it cannot be had back. Worded so that no particle follows a
// name, whose last sound the page cannot know.
export function issueQuestion({ step, brand, names = [], quantity = 0 }, burns = []) {
  const total = burnTotal(burns);
  const cost = total === null ? '만들 때 RVN이 태워지며' : `${rvnSum(total)}이 태워지며`;
  const tail = `${cost} 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다).`;
  if (step === 'brand') return `공개 장부에 브랜드 하나를 등록합니다: ${brand}. ${tail} 등록할까요?`;
  if (step === 'ticket') return `${names[0]} 티켓을 ${quantity}장 만듭니다. ${tail} 만들까요?`;
  return `${names.length}개를 만듭니다: ${names.join(', ')}. ${tail} 만들까요?`;
}

// Why a step is not asked at all because the wallet cannot pay it: its
// burn and the fee against the wallet's `spendable` (the wizard status's);
// null when it can, or when the burn or the balance is not known.
export function fundsShort({ step, names = [] }, burns, spendable) {
  const total = burnTotal(burns);
  if (total === null || typeof spendable !== 'number' || !Number.isFinite(spendable)) return null;
  // The fee comes on top of the burn: a wallet of exactly the burn is short.
  if (spendable > total) return null;
  const what = step === 'brand' ? '브랜드 등록에는' : step === 'ticket' ? '티켓을 만드는 데는' : `${names.length}개를 만드는 데는`;
  return `${what} ${rvnSum(total)}과 보내는 수수료가 듭니다. 지갑에는 ${rvnSum(spendable)}만 있어 보내지 않았습니다. RVN을 더 받은 뒤에 다시 해 주세요.`;
}

// A works step whose names do not make the 「장수」 typed: said before any
// question, naming both counts; null when they agree (or no count is typed).
export function countMismatch(step, names, countText) {
  if (step !== 'uniques') return null;
  const n = Number(String(countText ?? '').trim());
  if (!Number.isInteger(n) || n < 1 || n === names.length) return null;
  return `「장수」는 ${n}인데 적은 이름은 ${names.length}개입니다 (${names.join(', ')}). 이름을 ${n}개 적거나 「장수」를 고쳐 주세요.`;
}

// The next step of an entry: the brand first, then its works or tickets;
// nothing once it is done or while its send is unsettled.
export function nextStep(entry) {
  if (!entry || typeof entry !== 'object') return null;
  if (entry.status === 'started') return 'brand';
  if (entry.status === 'brand-sent') return entry.kind === 'ticket' ? 'ticket' : 'uniques';
  return null;
}

// What a settling check says, and whether the owner may declare it unsent.
export function resolveLine(answer) {
  if (!answer || typeof answer !== 'object') return { text: '—', notSent: false };
  if (answer.state === 'unknown') {
    const minutes = Math.max(0, Math.floor((answer.waited || 0) / 60));
    return { text: `아직 기록되지 않았어요 (${minutes}분 지남). 조금 더 기다린 뒤 다시 확인해 주세요.`, notSent: false };
  }
  if (answer.state === 'not-sent') return { text: '한 시간이 지나도 기록되지 않았어요. 보내지 않은 것으로 정리할 수 있어요.', notSent: true };
  if (answer.state === 'sending') return { text: '지금 보내는 중이에요.', notSent: false };
  return { text: `정리됐어요: ${STATUS_LABELS[answer.state] || answer.state}`, notSent: false };
}

export const STATUS_LABELS = {
  started: '시작함',
  sending: '보내는 중',
  'sent-unknown': '보냈는지 모름',
  'brand-sent': '브랜드 등록됨',
  done: '끝남',
};

// The finished entries as table rows; works and certificates have papers
// to print (tickets are sold by link and QR instead).
export function finishedRows(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((e) => e && typeof e === 'object' && typeof e.id === 'string')
    .map((e) => ({
      id: e.id,
      title: typeof e.title === 'string' ? e.title : '',
      brand: typeof e.brand === 'string' ? e.brand : '',
      names: Array.isArray(e.names) ? e.names.filter((n) => typeof n === 'string') : [],
      doneAt: Number.isInteger(e.done_at) ? e.done_at : 0,
      printable: e.kind === 'work' || e.kind === 'certificate',
    }));
}

// Where a printout went, as `create_print` answers it.
export function printedLine(answer) {
  const path = answer && typeof answer.path === 'string' ? answer.path : '';
  return path ? `증서를 브라우저로 열었습니다. 인쇄하거나 PDF로 저장하려면 Ctrl+P를 누르세요. 파일: ${path}` : '증서를 브라우저로 열었습니다. 인쇄하려면 Ctrl+P를 누르세요.';
}

// What the papers print for checking them, by the verification host.
export function verifyHostLine(host) {
  return host
    ? `증서에 확인 주소 ${host}/verify 와 그 QR이 찍힙니다.`
    : '확인 주소가 없어 증서에 확인 주소와 QR을 찍지 않습니다. 확인 페이지가 있으면 주소를 적어 주세요.';
}

// What the wizard checks before issuing, as label/value pairs; `rvn`
// writes the balance.
export function statusFacts(s, rvn) {
  const list = (v) => (Array.isArray(v) && v.length ? v.join(', ') : '없음');
  return [
    ['내 브랜드', list(s?.brands)],
    ['확인을 기다리는 브랜드', list(s?.pending)],
    ['쓸 수 있는 돈', rvn(s?.spendable)],
    ['지갑', s?.locked === true ? '잠김 (만들 때 암호가 필요해요)' : '열림'],
  ];
}

// The names typed for the check: split on spaces and commas, raised to
// capitals, each once.
export function namesOf(text) {
  const out = [];
  for (const n of String(text ?? '').split(/[\s,]+/)) {
    const name = n.trim().toUpperCase();
    if (name && !out.includes(name)) out.push(name);
  }
  return out;
}

// Each name with whether the chain or the wallet has it already.
export function takenLines(names, taken) {
  return names.map((n, i) => `${n}: ${taken?.[i] === true ? '이미 있는 이름이에요' : '아직 없는 이름이에요'}`);
}

// A transaction's confirmations as the wizard reads them.
export function txStateLine(confirmations) {
  const n = Number(confirmations);
  if (!Number.isInteger(n) || n === 0) return '아직 블록에 들어가지 않았어요 (확인 0번).';
  if (n < 0) return '다른 거래와 부딪혀 기록되지 않을 거래예요.';
  return `블록에 기록됐어요 (확인 ${n}번).`;
}

// The history started again: where the damaged file was kept and how many
// fingerprints came along.
export function restartLine(r) {
  return `망가진 기록을 옆에 두고 새로 시작했어요. 옮겨 둔 파일: ${r?.kept ?? '—'} · 지킨 파일 지문 ${Number(r?.fingerprints) || 0}개`;
}

// The question before a record is forgotten.
export function forgetQuestion(row) {
  return `「${row.title || row.id}」 기록을 지웁니다. 체인에 만든 것은 그대로 남고 이 컴퓨터의 기록만 사라집니다. 지울까요?`;
}

// The details form's fields from an entry, and the details it sends: every
// field the form holds, so a field left empty is removed; the rows and the
// photo slot are not sent and stay as they are.
export function detailsFields(entry) {
  const t = (k) => (typeof entry?.[k] === 'string' ? entry[k] : '');
  return {
    display_title: t('display_title'), description: t('description'), issuer: t('issuer'), signer: t('signer'),
    issued_on: t('issued_on'), template: t('template'),
    recipients: Array.isArray(entry?.recipients) ? entry.recipients.filter((r) => typeof r === 'string').join('\n') : '',
  };
}

export function detailsOf(fields, entry) {
  const details = {};
  for (const k of ['display_title', 'description', 'issuer', 'signer', 'issued_on', 'template']) {
    const v = String(fields[k] ?? '').trim();
    if (v) details[k] = v;
  }
  details.recipients = String(fields.recipients ?? '').split('\n').map((r) => r.trim()).filter(Boolean);
  if (typeof entry?.lang === 'string') details.lang = entry.lang;
  return details;
}
