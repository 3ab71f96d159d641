// The send form's checks and the identifier each send carries, so that the
// core can refuse a second send until the first one is acknowledged.

export const COMMA_REFUSED = '쉼표(,)는 천 단위를 나눌 때만 씁니다. 소수점은 점(.)으로 적어 주세요. 예: 0.5';

// A decimal number as typed, with at most `places` decimals (0: a whole
// number). A comma is read only where it can mean nothing but a thousands
// separator: a first group of 1 to 3 digits not starting with 0, then
// groups of exactly three ("1,000", "12,345.5"); `readAs` then says how the
// text was read. Any other comma ("0,5", "1,5", "1,0000") may be a decimal
// comma and is refused with `comma` set. Answers {ok, value, readAs} or
// {ok: false, comma}.
export function readNumber(text, places = 8) {
  const raw = String(text ?? '').trim();
  let plain = raw;
  let readAs = null;
  if (raw.includes(',')) {
    if (!/^[1-9]\d{0,2}(,\d{3})+(\.\d*)?$/.test(raw)) return { ok: false, comma: true };
    plain = raw.replace(/,/g, '');
    readAs = `${raw}을(를) ${plain}(으)로 읽었습니다.`;
  }
  const shape = places === 0 ? /^\d+$/ : new RegExp(`^\\d+(\\.\\d{1,${places}})?$`);
  if (!shape.test(plain)) return { ok: false, comma: false };
  return { ok: true, value: Number(plain), readAs };
}

// The address and amount as typed; answers {ok, address, amount, readAs}
// or {ok: false, error}.
export function readSend(addressText, amountText) {
  const address = String(addressText || '').trim();
  if (!address) return { ok: false, error: '받는 주소를 적어 주세요.' };
  const n = readNumber(amountText, 8);
  if (!n.ok) return { ok: false, error: n.comma ? COMMA_REFUSED : '금액은 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  if (!(n.value > 0)) return { ok: false, error: '금액은 0보다 커야 합니다.' };
  return { ok: true, address, amount: n.value, readAs: n.readAs };
}

// A request identifier: letters, digits and "-", at most 128 of them.
export function newRequestId(randomHex) {
  return `ui-${Date.now().toString(36)}-${randomHex}`.slice(0, 128);
}

// Sixteen random hexadecimal digits for a request identifier.
export function randomHex() {
  const b = new Uint8Array(8);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

// A payment whose answer was lost keeps every payment of its kind waiting:
// the core refuses them with a failure of this kind.
export const PAYOUT_UNCONFIRMED = 'PayoutUnconfirmed';

// Whether a failure (a CoreFailure, or anything with its `kind`, such as
// an error line's dataset) is that refusal.
export const stuckRefusal = (failure) => Boolean(failure) && failure.kind === PAYOUT_UNCONFIRMED;

// Settling it from the node's wallet (send_ack with the journal's kind, and
// its scope for a kind kept per name): the core's sentence, the failure
// (the refusal that still names the payment), or null when nothing was
// pending.
export async function settleStuck(invoke, kind, requestId, scope) {
  try {
    const settled = await invoke('send_ack', scope ? { requestId, kind, scope } : { requestId, kind });
    return settled && settled.say ? settled.say : null;
  } catch (e) {
    return e.notFound ? null : e;
  }
}
