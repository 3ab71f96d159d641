// The assets screen's forms: an issue and a reissue read from what was
// typed, and the name check told in the owner's words.

const QTY = /^\d+(\.\d{1,8})?$/;

// A quantity as typed ("1,000" too); null when not a positive number with
// at most 8 decimals.
function readQty(text) {
  const t = String(text ?? '').trim().replace(/,/g, '');
  if (!QTY.test(t)) return null;
  const n = Number(t);
  return n > 0 ? n : null;
}

// The issue form as `issue_asset` arguments: {args} or {error}.
export function readIssue(form) {
  const name = String(form.name || '').trim();
  if (!name) return { error: '자산 이름을 적어 주세요.' };
  const qty = readQty(form.qty);
  if (qty === null) return { error: '수량은 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  const units = Number(String(form.units ?? '').trim() || '0');
  if (!Number.isInteger(units) || units < 0 || units > 8) return { error: '나눌 자리는 0부터 8까지입니다.' };
  if (qty * 10 ** units !== Math.round(qty * 10 ** units)) return { error: `수량은 소수점 아래 ${units}자리까지만 쓸 수 있습니다.` };
  const args = { name, qty, units, reissuable: form.reissuable === true };
  const ipfs = String(form.ipfs || '').trim();
  if (ipfs) args.ipfsHash = ipfs;
  return { args };
}

// The reissue form as `reissue` arguments (without the passphrase).
export function readReissue(asset, form) {
  const qty = readQty(form.qty);
  if (qty === null) return { error: '더 찍을 수량을 0보다 큰 숫자로 적어 주세요.' };
  const args = { asset, qty, keepReissuable: form.keepReissuable !== false };
  const ipfs = String(form.ipfs || '').trim();
  if (ipfs) args.newIpfs = ipfs;
  return { args };
}

// The name check as lines: the core's problems as they are, else the kind
// the name makes, what it burns and whether it is taken.
export function nameLines(check, taken) {
  if (!check || typeof check !== 'object') return [];
  if (!check.valid) return (Array.isArray(check.problems) ? check.problems : []).map((p) => ({ kind: 'error', text: String(p) }));
  const lines = [{ kind: 'ok', text: `쓸 수 있는 모양입니다${check.kind ? ` (${check.kind})` : ''}${typeof check.burn === 'number' ? ` · 만들 때 ${check.burn} RVN이 태워집니다` : ''}` }];
  if (taken === true) lines.push({ kind: 'error', text: '이미 누군가 만든 이름입니다.' });
  return lines;
}

// The assets the wallet can print more of: owner of it, and reissuable.
export function canReissue(entry) {
  return !!entry && entry.mine === true && entry.reissuable === true && !/[!#~]/.test(String(entry.name || ''));
}
