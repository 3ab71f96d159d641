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
