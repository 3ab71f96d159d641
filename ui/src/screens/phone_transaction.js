// A transaction the owner's phone signed, pasted as its code: reviewed by
// the core (outputs, assets, fee), then sent through this computer's node
// only when the owner presses send. The send names the reviewed id, so a
// code changed after the review is refused.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { reviewLines } from '../phone_tx.js';

export function phoneTransactionCard() {
  const code = h('textarea', { name: 'code', rows: 3, spellcheck: false, placeholder: 'quillstone://transaction?v=1&hex=…' });
  const review = h('div', { 'data-part': 'phone-review', hidden: true });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  let reviewed = null;  // {code, txid} of what the review showed

  function clearReview() {
    reviewed = null;
    review.hidden = true;
    fill(review);
  }
  code.addEventListener('input', clearReview);

  async function check(ev) {
    ev.preventDefault();
    show(done, '');
    clearReview();
    const text = code.value;
    if (!text.trim()) return show(error, '폰에서 받은 거래 코드를 붙여 넣어 주세요.');
    const r = await withSpinner(busy, '거래를 검토하는 중…', () => invoke('phone_transaction_review', { code: text }), error);
    if (!r) return;
    reviewed = { code: text, txid: r.txid };
    const v = reviewLines(r);
    fill(review,
      h('p', { class: 'mono', text: v.txid }),
      h('ul', { class: 'phone-outputs' }, v.outputs.map((line) => h('li', { text: line }))),
      h('p', { 'data-part': 'phone-fee', text: v.fee }),
      h('div', { class: 'actions' }, commandButton('phone_transaction_send', '이대로 보내기', send)));
    review.hidden = false;
  }

  async function send() {
    if (!reviewed) return;
    show(done, '');
    const { code: text, txid } = reviewed;
    const r = await withSpinner(busy, '보내는 중…', () =>
      invoke('phone_transaction_send', { code: text, expectedTxid: txid, confirmed: true }), error);
    if (!r) return;
    code.value = '';
    clearReview();
    show(done, `보냈습니다. 거래 번호 ${r.txid}`);
  }

  return h('div', { class: 'card', 'data-card': 'phone-transaction' },
    h('details', { class: 'wallet-more' }, h('summary', { text: '폰에서 서명한 거래 보내기' }),
      h('form', { 'data-form': 'phone-transaction', onsubmit: check },
        h('p', { class: 'muted', text: '폰 지갑이 서명한 거래 코드를 붙여 넣으면 받는 주소와 금액, 수수료를 먼저 보여 드리고, 확인한 뒤에만 이 컴퓨터의 노드로 보냅니다.' }),
        h('label', {}, '거래 코드', code),
        h('div', { class: 'actions' }, commandButton('phone_transaction_review', '검토하기', () => {}, { type: 'submit' })),
        review, busy, error, done)));
}
