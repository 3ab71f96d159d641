// The till's check of a payment: for a sale of some amount, how long to
// wait before handing over, what it comes to in RVN and what of it goes
// to the developer; then the payments that reached an address, each with
// whether it can be taken now.
import { invoke, commands } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn, when } from '../format.js';
import { paymentRows, PAYMENT_VERDICTS } from '../shop_more.js';
import { readNumber } from '../send.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });

export function shopCounter({ currency } = {}) {
  const amount = h('input', { type: 'text', name: 'sale-amount', inputmode: 'decimal', size: 12 });
  const amountLabel = h('span', { text: '받을 금액' });
  const advice = h('div', { 'data-counter': 'advice' });
  const adviceError = errorLine();
  const adviceBusy = h('div');
  // The confirmations the advice asked for, used by the payment check.
  let wantConf = 1;

  async function advise(ev) {
    ev.preventDefault();
    show(adviceError, '');
    const read = readNumber(amount.value, 8);
    const n = read.ok ? read.value : NaN;
    if (!(n > 0)) return show(adviceError, '금액은 0보다 큰 숫자로 적어 주세요.');
    const cur = currency ? currency() : 'KRW';
    await withSpinner(adviceBusy, '알아보는 중…', async () => {
      const pairs = [];
      const lines = [];
      const quote = await invoke('quote_price', { amount: n, currency: cur, nowUnix: Math.floor(Date.now() / 1000) })
        .catch((e) => (lines.push(failureLine(e)), null));
      if (quote) pairs.push(['손님이 낼 RVN', rvn(quote.rvn)]);
      // The waiting rules are counted in won: another currency goes
      // through the RVN it comes to.
      let krw = cur === 'KRW' ? n : null;
      if (krw === null && quote) {
        const rate = await invoke('rvn_rate', { currency: 'KRW' }).catch(() => null);
        if (rate && Number(rate.rate) > 0) krw = quote.rvn * Number(rate.rate);
      }
      if (krw !== null && commands.usable('counter_confirmations')) {
        const a = await invoke('counter_confirmations', { krw, online: navigator.onLine !== false });
        wantConf = Number.isInteger(a.confirmations) && a.confirmations > 0 ? a.confirmations : 1;
        pairs.push(['기다릴 확인', a.confirmations < 0 ? '확인할 수 없음' : `${a.confirmations}번`]);
        if (a.why) lines.push(h('p', { class: a.offline ? 'notice' : 'muted', 'data-counter': 'why', text: a.why }));
      }
      if (quote && commands.usable('fee_read') && commands.usable('split_payment')) {
        const fee = await invoke('fee_read');
        const split = await invoke('split_payment', { total: quote.rvn, feeRate: Number(fee.rate) || 0, feeAddress: String(fee.address || '') });
        pairs.push(['가게 몫', rvn(split.shop_gets)], ['개발비', split.collected ? rvn(split.fee) : split.skip_reason || '없음']);
      }
      fill(advice, pairs.length ? facts(pairs) : null, lines);
    }, adviceError);
  }

  // --- payments on an address
  const address = h('input', { type: 'text', name: 'pay-address', autocomplete: 'off', spellcheck: false, size: 36 });
  const payments = h('div', { 'data-counter': 'payments' });
  const payError = errorLine();
  const payBusy = h('div');
  async function check(ev) {
    ev.preventDefault();
    show(payError, '');
    const a = await withSpinner(payBusy, '받은 돈을 찾는 중…',
      () => invoke('incoming_payments', { address: address.value.trim(), minConf: wantConf }), payError);
    if (!a) return;
    const rows = paymentRows(a);
    fill(payments, rows.length === 0 ? h('p', { class: 'muted', text: '이 주소로 들어온 돈이 아직 없습니다.' })
      : h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '금액' }), h('th', { text: '확인' }), h('th', { text: '판단' }), h('th', { text: '받은 때' }))),
        h('tbody', {}, rows.map((r) => h('tr', { 'data-verdict': r.verdict },
          h('td', { class: 'num', text: r.amount }),
          h('td', { class: 'num', text: String(r.confirmations) }),
          h('td', {}, PAYMENT_VERDICTS[r.verdict], r.message ? h('div', { class: 'muted', text: r.message }) : null),
          h('td', { text: when(r.time) }))))));
  }

  const el = h('div', { class: 'card', 'data-card': 'counter' }, h('h3', { text: '계산대 결제 확인' }),
    h('form', { 'data-form': 'counter', onsubmit: advise },
      h('label', {}, amountLabel, amount),
      h('div', { class: 'actions' }, h('button', { type: 'submit' }, '얼마나 기다릴까요')),
      adviceBusy, advice, adviceError),
    h('form', { 'data-form': 'payments', onsubmit: check },
      h('label', {}, '손님에게 알려 준 받는 주소', address),
      h('div', { class: 'actions' }, commandButton('incoming_payments', '받은 돈 확인', () => {}, { type: 'submit' })),
      payBusy, payments, payError));

  async function refresh() {
    amountLabel.textContent = `받을 금액 (${currency ? currency() : 'KRW'})`;
    el.hidden = ['counter_confirmations', 'quote_price', 'incoming_payments'].every((c) => commands.known(c) === false);
  }
  return { el, refresh };
}
