// An asset of the wallet put up for sale on the phone pages: priced in the
// shop's currency, turned into RVN at today's rate when it goes up, and
// taken down again. The server keeps the offers only while it runs, so the
// list is the ones put up from this window.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { money, rvn } from '../format.js';
import { readOffer, offerOf, offerId, offerLink } from '../shop_more.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });

// `server` answers the phone server's {ip, port} once it runs (null
// before); `currency` the shop's price currency.
export function shopOffer({ server, currency, shopName } = {}) {
  const asset = h('select', { name: 'offer-asset' });
  const qty = h('input', { type: 'text', name: 'offer-qty', inputmode: 'numeric', value: '1', size: 6 });
  const price = h('input', { type: 'text', name: 'offer-price', inputmode: 'decimal', size: 10 });
  const cap = h('input', { type: 'text', name: 'offer-cap', inputmode: 'numeric', size: 6, placeholder: '제한 없음' });
  const priceLabel = h('span', { text: '가격' });
  const busy = h('div');
  const error = errorLine();
  const list = h('div', { 'data-offers': '' });
  const offers = new Map();

  function drawList() {
    fill(list, offers.size === 0 ? h('p', { class: 'muted', text: '올린 자산이 없습니다.' })
      : h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '자산' }), h('th', { text: '값' }), h('th', { text: '손님 주소' }), h('th'))),
        h('tbody', {}, [...offers.entries()].map(([id, o]) => h('tr', { 'data-offer': id },
          h('td', { text: `${o.qty} × ${o.asset}` }),
          h('td', { class: 'num', text: `${rvn(o.rvn)} (${money(o.price, o.currency)})` }),
          h('td', { class: 'address', text: o.link || '—' }),
          h('td', {}, commandButton('withdraw_offer', '내리기', () => withdraw(id), { class: 'small' })))))));
  }

  async function withdraw(id) {
    show(error, '');
    if (!(await window.confirm('이 자산을 휴대폰 판매에서 내립니다. 내릴까요?'))) return;
    try {
      await invoke('withdraw_offer', { id });
      offers.delete(id);
      drawList();
    } catch (e) {
      showFailure(error, e);
    }
  }

  async function put(ev) {
    ev.preventDefault();
    show(error, '');
    const read = readOffer({ asset: asset.value, qty: qty.value, price: price.value, dailyCap: cap.value });
    if (read.error) return show(error, read.error);
    const cur = currency ? currency() : 'KRW';
    const done = await withSpinner(busy, '오늘 시세로 값을 매기는 중…', async () => {
      const quote = await invoke('quote_price', { amount: read.price, currency: cur, nowUnix: Math.floor(Date.now() / 1000) });
      const offer = offerOf(read, quote, shopName ? shopName() : '');
      if (!(await window.confirm(`${read.qty} × ${read.asset}을(를) ${rvn(offer.rvn)}에 휴대폰 판매로 올립니다. 손님이 값을 내면 자산이 건너갑니다. 올릴까요?`))) return null;
      const id = offerId(read.asset);
      await invoke('publish_offer', { id, offer });
      const where = server && server();
      let link = '';
      if (where) {
        const base = await invoke('public_base', { localIp: where.ip, port: where.port }).catch(() => null);
        if (base && typeof base.base === 'string') link = offerLink(base.base, id);
      }
      offers.set(id, { ...offer, link });
      return true;
    }, error);
    if (done) drawList();
  }

  const form = h('form', { 'data-form': 'offer', onsubmit: put },
    h('label', {}, '팔 자산', asset),
    h('div', { class: 'shop-offer-row' },
      h('label', {}, '한 번에 건넬 수량', qty),
      h('label', {}, priceLabel, price),
      h('label', {}, '하루 한도', cap)),
    h('div', { class: 'actions' }, commandButton('publish_offer', '휴대폰 판매로 올리기', () => {}, { type: 'submit' })),
    busy, error);
  const el = h('div', { class: 'card', 'data-card': 'offer', hidden: true }, h('h3', { text: '휴대폰으로 자산 팔기' }),
    h('p', { class: 'muted', text: '지갑에 있는 자산(회원권, 쿠폰 등)을 손님이 폰으로 사 가게 합니다. 값은 올리는 순간의 시세로 RVN이 됩니다.' }),
    form, list);

  async function refresh() {
    priceLabel.textContent = `가격 (${currency ? currency() : 'KRW'})`;
    if (commands.known('publish_offer') === false || commands.known('quote_price') === false) {
      el.hidden = true;
      return;
    }
    let entries = [];
    try {
      const all = await invoke('list_assets');
      // An ownership token is not sold over the counter.
      entries = (Array.isArray(all) ? all : []).filter((a) => a && typeof a.name === 'string' && !a.name.endsWith('!'));
    } catch (e) {
      el.hidden = true;
      return;
    }
    const kept = asset.value;
    asset.replaceChildren(...entries.map((a) => h('option', { value: a.name, text: a.name })));
    if (entries.some((a) => a.name === kept)) asset.value = kept;
    el.hidden = entries.length === 0;
    drawList();
  }
  return { el, refresh };
}
