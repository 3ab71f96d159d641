// The market screen's checks and readings: the asset search pattern the
// core accepts, the numbers of a swap as typed, and what an offer says.
import { readNumber, COMMA_REFUSED } from './send.js';

// The core lists only the program's own names: "QS.", then capitals,
// digits, "_" or ".", ending in one "*"; 3 to 40 bytes in all.
export function assetPatternValid(pattern) {
  return typeof pattern === 'string' && pattern.length >= 3 && pattern.length <= 40 && /^QS\.[A-Z0-9_.]*\*$/.test(pattern);
}

// What the owner types in the search box as the pattern to send: small
// letters raised, the "QS." prefix and the final "*" added when missing.
// Answers {ok, pattern} or {ok: false, error}.
export function searchPattern(text) {
  let p = String(text ?? '').trim().toUpperCase();
  if (!p.startsWith('QS.')) p = `QS.${p}`;
  if (!p.endsWith('*')) p = `${p}*`;
  if (!assetPatternValid(p)) return { ok: false, error: '이름은 영문 대문자, 숫자, 「_」, 「.」로만 찾을 수 있어요.' };
  return { ok: true, pattern: p };
}

// The node's chain names, as the owner knows them.
const CHAINS = { main: '메인넷', test: '테스트넷', regtest: '시험용 체인' };

// The chain reply as one line: "메인넷 · 123,456번째 블록까지 따라잡음".
export function chainLine(tip) {
  if (!tip || typeof tip !== 'object') return '—';
  const named = typeof tip.chain === 'string' && tip.chain ? tip.chain : '';
  const chain = named ? CHAINS[named] ?? named : '알 수 없는 체인';
  if (tip.synced === true && Number.isInteger(tip.height)) {
    return `${chain} · ${new Intl.NumberFormat('ko-KR').format(tip.height)}번째 블록까지 따라잡음`;
  }
  return `${chain} · 아직 따라잡는 중 (거래 전에 기다려 주세요)`;
}

function positive(text, what) {
  const n = readNumber(text, 8);
  if (!n.ok && n.comma) return { error: COMMA_REFUSED };
  if (!n.ok || !(n.value > 0)) return { error: `${what}은(는) 0보다 큰 숫자로, 소수점 아래 8자리까지 적어 주세요.` };
  return { value: n.value };
}

// A lot to sell as typed: {ok, asset, amount, price} (price only when
// asked for), or {ok: false, error}.
export function readLot(assetText, amountText, priceText) {
  // Unique tags may hold small letters, so the name goes as typed.
  const asset = String(assetText ?? '').trim();
  if (asset.length < 3 || /\s/.test(asset)) return { ok: false, error: '팔 자산의 이름을 적어 주세요.' };
  const amount = positive(amountText, '수량');
  if (amount.error) return { ok: false, error: amount.error };
  if (priceText === undefined) return { ok: true, asset, amount: amount.value };
  const price = positive(priceText, '값');
  if (price.error) return { ok: false, error: price.error };
  return { ok: true, asset, amount: amount.value, price: price.value };
}

// An offer pasted from a message: the hex digits only, or '' when what is
// left is not a whole number of bytes.
export function offerHex(text) {
  const t = String(text ?? '').replace(/\s+/g, '').toLowerCase();
  return /^([0-9a-f]{2})+$/.test(t) ? t : '';
}

// What an offer check tells the buyer before paying, as label/value
// pairs; null when the offer is refused.
export function offerFacts(check, rvn) {
  if (!check || check.ok !== true) return null;
  return [
    ['자산', String(check.asset ?? '—')],
    ['수량', String(check.amount ?? '—')],
    ['값', rvn(check.price)],
    ['개당', rvn(check.each)],
    ['개발비', rvn(check.fee)],
    ['모두 (네트워크 수수료 0.1 RVN 별도)', rvn(check.total)],
  ];
}

// An RVN amount as typed, as whole atoms in decimal digits (never through a
// float): {ok, atoms} or {ok: false, error}. `zero` allows 0 (a fee).
export function atomsOf(text, what, { zero = false } = {}) {
  const n = readNumber(text, 8);
  if (!n.ok) return { ok: false, error: n.comma ? COMMA_REFUSED : `${what}은(는) 숫자로, 소수점 아래 8자리까지 적어 주세요.` };
  const [whole, frac = ''] = String(text).trim().replace(/,/g, '').split('.');
  const atoms = (BigInt(whole) * 100000000n + BigInt(frac.padEnd(8, '0'))).toString();
  if (!zero && atoms === '0') return { ok: false, error: `${what}은(는) 0보다 커야 합니다.` };
  return { ok: true, atoms };
}

// The purchase's record on the chain: one OP_RETURN push of the asset's
// name (3 to 40 bytes, so always one direct push).
export function purchaseMemo(asset) {
  const bytes = new TextEncoder().encode(asset);
  const hex = (b) => b.toString(16).padStart(2, '0');
  return `6a${hex(bytes.length)}${[...bytes].map(hex).join('')}`;
}

// The purchase form as typed: the arguments of market_purchase_prepare, or
// {ok: false, error}.
export function readPurchase(f) {
  const asset = String(f.asset ?? '').trim().toUpperCase();
  if (!/^QS\.[A-Z0-9_.]{1,37}$/.test(asset)) return { ok: false, error: '살 자산의 이름을 QS.로 시작하게 적어 주세요.' };
  const sellerAddress = String(f.seller ?? '').trim();
  if (!sellerAddress) return { ok: false, error: '판매자 주소를 적어 주세요.' };
  const price = atomsOf(f.price, '값');
  if (!price.ok) return price;
  const feeText = String(f.fee ?? '').trim();
  const fee = feeText === '' ? { ok: true, atoms: '0' } : atomsOf(feeText, '수수료', { zero: true });
  if (!fee.ok) return fee;
  const feeAddress = String(f.feeAddress ?? '').trim();
  return {
    ok: true,
    args: { asset, sellerAddress, sellerAtoms: price.atoms, feeAddress: feeAddress || null, feeAtoms: fee.atoms, memoScript: purchaseMemo(asset) },
  };
}

const ROLE_LABELS = { seller: '판매자', fee: '수수료', memo: '구매 기록', change: '거스름 (내 지갑으로)' };

// What the prepared purchase takes from the wallet, output by output, as
// label/value pairs; `satsRvn` writes atoms as RVN.
export function purchaseFacts(s, satsRvn) {
  const outputs = Array.isArray(s?.outputs) ? s.outputs : [];
  return [
    ['자산', String(s?.asset ?? '—')],
    ...outputs.filter((o) => o.role !== 'memo').map((o) => [ROLE_LABELS[o.role] ?? String(o.role), `${satsRvn(o.atoms)} → ${o.address ?? '—'}`]),
    ['네트워크 수수료', satsRvn(s?.network_fee_atoms)],
    ['지갑에서 나가는 돈', satsRvn(s?.total_atoms)],
  ];
}

// The question before the purchase is sent.
export function purchaseQuestion(s, satsRvn) {
  const seller = (s?.outputs ?? []).find((o) => o.role === 'seller');
  return `${s?.asset} 값으로 ${seller ? seller.address : '판매자'}에게 보내고, 모두 ${satsRvn(s?.total_atoms)}이(가) 지갑에서 나갑니다. 보낸 돈은 되돌릴 수 없습니다. 보낼까요?`;
}
