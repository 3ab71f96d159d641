// The sales screen's orders placed away from the desk: one order delivered
// from its payment proof, the web service's paid orders delivered in one
// batch under a daily cap (only while automatic delivery is on), and the
// completion reports sent to the web service with the delivery token.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { orderFromForm, webOrders, webBatchLines, completionLine, WEB_ORDER_FIELDS } from '../sales_remote.js';
import { fieldRows } from './sales_auto.js';
import { stuckPaymentButton } from '../stuck_payment.js';

export function salesRemoteCard() {
  const field = (name, props = {}) => h('input', { type: 'text', name: `remote-${name}`, ...props });
  const f = {
    id: field('id'), asset: field('asset'), qty: field('qty', { value: '1', size: 6 }), to: field('to'),
    order_addr: field('order-addr'), paid_rvn: field('paid-rvn', { inputmode: 'decimal' }),
    payment_txid: field('payment-txid'), payment_vout: field('payment-vout', { inputmode: 'numeric', size: 4 }),
  };
  const passphrase = h('input', { type: 'password', name: 'remote-passphrase', autocomplete: 'off' });
  const items = fieldRows(WEB_ORDER_FIELDS, { name: 'web-order', part: 'web-orders', addLabel: '웹 주문 한 줄 더' });
  const cap = h('input', { type: 'text', name: 'remote-cap', inputmode: 'decimal', value: '10', size: 6 });
  const token = h('input', { type: 'password', name: 'remote-token', autocomplete: 'off' });
  const result = h('ul', { 'data-part': 'remote-result' });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });

  // A delivery whose answer was lost keeps every sale waiting until settled.
  let lastSale = 'sale';
  const stuck = stuckPaymentButton(invoke, 'sale', error, () => lastSale);

  function begin() {
    show(done, '');
    fill(result);
  }

  async function deliverOne() {
    begin();
    const r = orderFromForm(Object.fromEntries(Object.entries(f).map(([k, el]) => [k, el.value])));
    if (r.error) return show(error, r.error);
    const pass = passphrase.value;
    passphrase.value = '';
    lastSale = `${String(r.order.payment_txid).toLowerCase()}-${r.order.payment_vout}`;
    const txid = await withSpinner(busy, '주문을 확인하고 보내는 중…', () => invoke('deliver_remote_sale', { order: r.order, passphrase: pass || null }), error);
    stuck.check();
    if (txid) show(done, `보냈습니다. 거래 번호 ${txid}`);
  }

  async function deliverWeb() {
    begin();
    const w = webOrders(items.read());
    if (w.error) return show(error, w.error);
    const dailyCap = Number(cap.value);
    if (!(dailyCap >= 0) || cap.value.trim() === '') return show(error, '하루 한도를 숫자로 적어 주세요.');
    const batch = await withSpinner(busy, '웹 주문을 보내는 중…', () => invoke('auto_deliver_web', { items: w.items, dailyCap }), error);
    if (batch) fill(result, webBatchLines(batch).map((l) => h('li', { class: l.ok ? 'ok' : 'error', text: l.text })));
  }

  async function report() {
    begin();
    const t = token.value;
    const r = await withSpinner(busy, '웹에 완료를 알리는 중…', () => invoke('retry_remote_completions', { token: t }), error);
    if (r) show(done, completionLine(r));
  }

  const el = h('div', { class: 'card', 'data-card': 'sales-remote' },
    h('h3', { text: '원격 주문' }),
    h('h4', { text: '주문 하나 보내기' }),
    h('div', { class: 'form' }, h('label', {}, '주문 번호', f.id), h('label', {}, '자산', f.asset), h('label', {}, '수량', f.qty),
      h('label', {}, '받을 주소', f.to), h('label', {}, '결제 주소', f.order_addr), h('label', {}, '받은 RVN', f.paid_rvn),
      h('label', {}, '결제 거래 번호', f.payment_txid), h('label', {}, '출력 번호', f.payment_vout),
      h('label', {}, '지갑 암호 (잠긴 지갑일 때)', passphrase)),
    h('div', { class: 'actions' }, commandButton('deliver_remote_sale', '확인하고 보내기', deliverOne)),
    h('h4', { text: '웹 주문 자동 배송' }),
    h('p', { class: 'muted', text: '웹 주문 목록: 결제가 끝난 웹 주문을 한 줄에 하나씩 적습니다.' }),
    items.el, h('label', {}, '자산마다 하루 한도', cap),
    h('div', { class: 'actions' }, commandButton('auto_deliver_web', '웹 주문 보내기', deliverWeb)),
    h('h4', { text: '완료 보고' }),
    h('label', {}, '배송 토큰', token),
    h('div', { class: 'actions' }, commandButton('retry_remote_completions', '웹에 완료 알리기', report)),
    busy, error, stuck.el, done, result);
  return { el, refresh: async () => {} };
}
