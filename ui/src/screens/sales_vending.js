// The sales screen's vending sales: what the shop can sell (assets whose
// owner token the wallet holds), the offers kept in this window, the RVN
// payments received at their addresses, and one settled payment delivered
// to the buyer's address with the wallet passphrase.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pageStorage } from '../storage.js';
import { offerFromForm, readOffers, saleLine, fulfilArgs } from '../sales_vending.js';
import { stuckPaymentButton } from '../stuck_payment.js';

const OFFERS_KEY = 'qs.vending.offers';
const MIN_CONF = 1;

export function salesVendingCard() {
  const store = pageStorage();
  let offers = readOffers(store.getItem(OFFERS_KEY));
  const asset = h('select', { name: 'vend-asset' });
  const qty = h('input', { type: 'text', name: 'vend-qty', inputmode: 'decimal', value: '1', size: 6 });
  const price = h('input', { type: 'text', name: 'vend-price', inputmode: 'decimal', size: 10 });
  const currency = h('input', { type: 'text', name: 'vend-currency', value: 'KRW', size: 5 });
  const address = h('input', { type: 'text', name: 'vend-address', placeholder: '손님이 돈을 보낼 내 지갑 주소' });
  const offerList = h('div', { 'data-part': 'vend-offers' });
  const sales = h('div', { 'data-part': 'vend-sales' });
  const passphrase = h('input', { type: 'password', name: 'vend-passphrase', autocomplete: 'off' });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });

  function keep() {
    store.setItem(OFFERS_KEY, JSON.stringify(offers));
    drawOffers();
  }
  function drawOffers() {
    fill(offerList, offers.length === 0 ? h('p', { class: 'muted', text: '걸어 둔 판매가 없습니다.' })
      : h('ul', {}, offers.map((o, i) => h('li', { 'data-vend-offer': o.address },
        `${o.qty} × ${o.asset} · ${o.price} ${o.currency} · ${o.address} `,
        h('button', { type: 'button', class: 'small', onclick: () => { offers.splice(i, 1); keep(); } }, '빼기')))));
  }

  async function loadSellable() {
    try {
      const r = await invoke('sellable_assets');
      const names = r.assets.map((a) => a.name);
      const was = asset.value;
      fill(asset, names.length ? names.map((n) => h('option', { value: n, text: n })) : h('option', { value: '', text: '팔 수 있는 자산이 없습니다' }));
      if (names.includes(was)) asset.value = was;
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  function addOffer() {
    show(done, '');
    const r = offerFromForm({ asset: asset.value, qty: qty.value, price: price.value, currency: currency.value, address: address.value });
    if (r.error) return show(error, r.error);
    show(error, '');
    offers = [...offers.filter((o) => o.address !== r.offer.address), r.offer];
    keep();
  }

  // A delivery whose answer was lost keeps every sale waiting until settled.
  let lastSale = 'sale';
  const stuck = stuckPaymentButton(invoke, 'sale', error, () => lastSale);

  async function deliver(row, to, button) {
    show(done, '');
    lastSale = `${row.txid}-${row.vout}`;
    if (!(await window.confirm(`${row.qty} × ${row.asset} 을(를) ${to.value.trim()} 로 보냅니다. 보낼까요?`))) return;
    button.disabled = true;
    const txid = await withSpinner(busy, '자산을 보내는 중…', () => invoke('fulfil_sale', fulfilArgs(row, to.value, passphrase.value)), error);
    passphrase.value = '';
    button.disabled = false;
    stuck.check();
    if (txid) show(done, `보냈습니다. 거래 번호 ${txid}`);
  }

  async function loadSales() {
    const r = await withSpinner(busy, '받은 결제를 찾는 중…', () => invoke('pending_sales', { offers, minConf: MIN_CONF }), error);
    if (!r) return;
    fill(sales, r.sales.length === 0 ? h('p', { class: 'muted', text: '걸어 둔 주소로 받은 결제가 없습니다.' })
      : h('ul', {}, r.sales.map((row) => {
        const to = h('input', { type: 'text', name: 'vend-to', placeholder: '손님이 받을 주소' });
        const send = commandButton('fulfil_sale', '보내기', () => deliver(row, to, send), { class: 'small' });
        return h('li', { 'data-vend-sale': `${row.txid}:${row.vout}` }, saleLine(row), row.settled ? [' ', to, send] : null);
      })));
  }

  drawOffers();
  const el = h('div', { class: 'card', 'data-card': 'sales-vending' },
    h('h3', { text: '자판기 판매' }),
    h('p', { class: 'muted', text: '걸어 둔 주소로 RVN이 들어오면, 확인된 결제마다 한 번씩 자산을 보냅니다. 판매 목록은 이 창에만 남습니다.' }),
    h('div', { class: 'form' }, h('label', {}, '자산', asset), h('label', {}, '수량', qty), h('label', {}, '가격', price),
      h('label', {}, '통화', currency), h('label', {}, '받는 주소', address)),
    h('div', { class: 'actions' }, h('button', { type: 'button', 'data-action': 'vend-add', onclick: addOffer }, '판매 걸기')),
    offerList,
    h('div', { class: 'actions' }, commandButton('pending_sales', '받은 결제 보기', loadSales)),
    sales,
    h('label', {}, '지갑 암호 (잠긴 지갑일 때)', passphrase),
    busy, error, stuck.el, done);
  return { el, refresh: loadSellable };
}
