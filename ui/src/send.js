// The send form's checks and the identifier each send carries, so that the
// core can refuse a second send until the first one is acknowledged.

// The address and amount as typed; answers {ok, address, amount} or
// {ok: false, error}.
export function readSend(addressText, amountText) {
  const address = String(addressText || '').trim();
  if (!address) return { ok: false, error: '받는 주소를 적어 주세요.' };
  const t = String(amountText || '').trim().replace(/,/g, '');
  if (!/^\d+(\.\d{1,8})?$/.test(t)) return { ok: false, error: '금액은 숫자로, 소수점 아래 8자리까지 적어 주세요.' };
  const amount = Number(t);
  if (!(amount > 0)) return { ok: false, error: '금액은 0보다 커야 합니다.' };
  return { ok: true, address, amount };
}

// A request identifier: letters, digits and "-", at most 128 of them.
export function newRequestId(randomHex) {
  return `ui-${Date.now().toString(36)}-${randomHex}`.slice(0, 128);
}
