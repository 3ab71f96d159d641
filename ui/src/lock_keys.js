// Pure helpers of the locked products' key card: the seller's key name of a
// product, what a stored, refused or exported key reads as, a payment's
// summary and a window read from IPFS.

// The seller's key of a product is stored under "s." and the asset's name.
export const productKeyName = (asset) => `s.${asset}`;

// A key found or not: the key itself never goes on the page.
export function keyFoundLine(asset, r) {
  return r && typeof r.hex === 'string'
    ? `이 컴퓨터에 ${asset}의 열쇠가 있습니다.`
    : `이 컴퓨터에 ${asset}의 열쇠가 없습니다. 열쇠 백업 파일이 있으면 아래에서 되살려 주세요.`;
}

export const putQuestion = (asset) =>
  `${asset}의 열쇠로 이 컴퓨터에 저장합니다. 한 번 저장한 열쇠는 바꾸거나 지울 수 없습니다. 저장할까요?`;

export const putLine = (r) => (r && r.created === false ? '같은 열쇠가 이미 있어 그대로 두었습니다.' : '열쇠를 저장했습니다.');

// A key that could not be stored, by the failure's kind: a name holding
// another key, or a key file there that could not be read, is never
// overwritten; anything else (undefined here) in the core's own words.
export function keyRefusal(e) {
  if (e && e.kind === 'Conflict') return '이 상품에는 이미 다른 열쇠가 있어요. 덮어쓰지 않았어요.';
  if (e && e.kind === 'UnreadableNotSaved') return '이 상품의 열쇠 파일을 읽지 못했어요. 덮어쓰지 않았어요.';
  return undefined;
}

// An export counts only with its file's path and its check passed.
export function exportLine(r) {
  if (!r || typeof r.path !== 'string' || r.path === '' || r.verified !== true) return { error: '백업 파일을 확인하지 못했어요.' };
  return { text: `열쇠 백업 파일을 저장하고 다시 열어 확인했습니다: ${r.path}` };
}

export const importLine = (r) => `${r && r.asset}의 열쇠를 이 컴퓨터에 되살렸습니다.`;

// Whole satoshis as RVN, exactly (no floating point).
export function atomsText(atoms) {
  const digits = String(atoms);
  if (!/^\d+$/.test(digits)) return '—';
  const padded = digits.padStart(9, '0');
  const frac = padded.slice(-8).replace(/0+$/, '');
  const whole = padded.slice(0, -8).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${whole}${frac ? `.${frac}` : ''} RVN`;
}

// A payment's summary: who paid and what went where.
export function txFacts(r) {
  const confirmations = Number.isInteger(r?.confirmations) && r.confirmations > 0 ? `${r.confirmations}번` : '아직 블록에 없음';
  const from = Array.isArray(r?.inputAddresses) && r.inputAddresses.length ? r.inputAddresses.join(', ') : '—';
  return [
    ['거래 번호', String(r?.txid ?? '')],
    ['확인', confirmations],
    ['블록', Number.isInteger(r?.blockHeight) ? String(r.blockHeight) : '—'],
    ['보낸 주소', from],
  ];
}

// Each output: its amount and the address it pays ({text}), and the script
// as the node gave it ({script}), for whoever needs it.
export function txOutputLines(r) {
  const outputs = Array.isArray(r?.outputs) ? r.outputs : [];
  return outputs.map((o) => ({
    text: `${atomsText(o?.atoms)} → ${typeof o?.address === 'string' && o.address ? o.address : '주소 없는 출력 (기록 등)'}`,
    script: String(o?.scriptHex ?? ''),
  }));
}

export const windowLine = (r) => `IPFS에서 이 파일의 앞부분 ${Number(r?.size) || 0}바이트를 읽었습니다.`;
