// Orders placed away from the desk, on the sales screen: one order
// delivered by hand from its payment proof, a batch of the web service's
// paid orders under a daily cap, and the completion reports.

const text = (v) => (typeof v === 'string' ? v.trim() : '');

// An order record from the form's fields, or the reason it is not one.
export function orderFromForm(f) {
  const order = {
    id: text(f.id), asset: text(f.asset), qty: Number(text(f.qty)), to: text(f.to), order_addr: text(f.order_addr),
    paid_rvn: Number(text(f.paid_rvn)), payment_txid: text(f.payment_txid), payment_vout: Number(text(f.payment_vout)),
  };
  if (!order.id || !order.asset || !order.to) return { error: '주문 번호, 자산, 받을 주소를 모두 적어 주세요.' };
  if (!(order.qty > 0) || !Number.isFinite(order.qty)) return { error: '수량을 0보다 크게 적어 주세요.' };
  if (!order.order_addr || !order.payment_txid || text(f.paid_rvn) === '' || !Number.isFinite(order.paid_rvn)
    || text(f.payment_vout) === '' || !Number.isInteger(order.payment_vout) || order.payment_vout < 0) {
    return { error: '결제 증빙(결제 주소, 받은 RVN, 거래 번호, 출력 번호)을 모두 적어 주세요.' };
  }
  return { order };
}

// The web service's paid orders as the form lists them: a row of fields
// each, named as the single order's form names them.
export const WEB_ORDER_FIELDS = [
  ['id', '주문 번호', false],
  ['asset', '자산', false],
  ['qty', '수량', true],
  ['to', '받을 주소', false],
  ['order_addr', '결제 주소', false],
  ['paid_rvn', '받은 RVN', true],
  ['payment_txid', '결제 거래 번호', false],
  ['payment_vout', '출력 번호', true],
];

// The rows as typed (a row left blank is passed over): the orders the
// core takes, or the first row's problem, naming the row.
export function webOrders(rows) {
  const filled = (Array.isArray(rows) ? rows : []).map((r, i) => ({ r, n: i + 1 }))
    .filter(({ r }) => WEB_ORDER_FIELDS.some(([k]) => text(r && r[k]) !== ''));
  if (!filled.length) return { error: '보낼 웹 주문이 없습니다. 한 줄 이상 적어 주세요.' };
  const items = [];
  for (const { r, n } of filled) {
    const got = orderFromForm(r);
    if (got.error) return { error: `${n}번째 줄: ${got.error}` };
    items.push(got.order);
  }
  return { items };
}

// What one batch did: each order sent or skipped, and why.
export function webBatchLines(batch) {
  if (batch?.armed !== true) return [{ ok: false, text: '자동 배송이 꺼져 있어 아무것도 보내지 않았습니다. 위에서 지갑 암호로 켜 주세요.' }];
  const sent = (batch.sent ?? []).map((s) => ({ ok: true, text: `${s.id} · ${s.qty} × ${s.asset} → ${s.to} · 보냄 (${s.txid})` }));
  const skipped = (batch.skipped ?? []).map((s) => {
    const cap = typeof s.cap === 'number' ? ` (오늘 ${s.sent_today} / 한도 ${s.cap})` : '';
    return { ok: false, text: `${s.id}${s.asset ? ' · ' + s.asset : ''} · ${s.why}${cap}` };
  });
  if (sent.length + skipped.length === 0) return [{ ok: true, text: '보낼 웹 주문이 없습니다.' }];
  return [...sent, ...skipped];
}

// The completion pass's two counts.
export function completionLine(r) {
  if (!r || (r.pending === 0 && r.completed === 0)) return '보고할 주문이 없습니다.';
  return `완료 보고 ${r.completed}건 · 아직 보고하지 못한 주문 ${r.pending}건`;
}
