// The market screen: which chain the node follows, the program's own
// assets found by name, a purchase from a seller (made ready and shown
// output by output before anything is sent), asset swaps (an offer made from an exact lot, an
// offer checked and taken) and a payment to another shop. Every send asks
// the wallet passphrase, which leaves its field at once.
import { invoke, commands } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn } from '../format.js';
import { readSend, newRequestId, randomHex } from '../send.js';
import { stuckPaymentButton } from '../stuck_payment.js';
import { searchPattern, chainLine, readLot, offerHex, offerFacts, readPurchase, purchaseFacts, purchaseQuestion } from '../market.js';
import { satsRvn } from '../wallet_link.js';

function errorLine() {
  return h('p', { class: 'error', role: 'alert', hidden: true });
}
function okLine() {
  return h('p', { class: 'ok', role: 'status', hidden: true });
}
function passField() {
  return h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
}
// The passphrase as typed, the field emptied; absent when none was typed.
function takePass(field) {
  const p = field.value;
  field.value = '';
  return p ? { passphrase: p } : {};
}
// A card that goes away once the command it stands on is known missing.
export function commandCard(command, name, ...children) {
  const el = h('div', { class: 'card', 'data-card': name }, ...children);
  const sync = () => (el.hidden = !commands.usable(command));
  sync();
  commands.watch((n) => n === command && sync());
  return el;
}

// ---------------------------------------------------------------------------

function chainCard() {
  const line = h('p', { class: 'market-chain' });
  const error = errorLine();
  async function refresh() {
    try {
      line.textContent = chainLine(await invoke('market_chain_tip'));
      show(error, '');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  return { el: commandCard('market_chain_tip', 'chain', h('h3', { text: '체인' }), line, error), refresh };
}

function searchCard() {
  const query = h('input', { type: 'text', name: 'pattern', autocomplete: 'off', spellcheck: false, placeholder: '예: COFFEE (비우면 전부)' });
  const list = h('div');
  const error = errorLine();
  const busy = h('div');
  async function find(ev) {
    ev.preventDefault();
    const p = searchPattern(query.value);
    if (!p.ok) return show(error, p.error);
    const rows = await withSpinner(busy, '찾는 중…', () => invoke('market_list_assets', { pattern: p.pattern }), error);
    if (!rows) return;
    fill(list, !Array.isArray(rows) || rows.length === 0
      ? h('p', { class: 'muted', text: `${p.pattern}에 맞는 자산이 없습니다.` })
      : h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '이름' }), h('th', { text: 'IPFS' }))),
        h('tbody', {}, rows.map((r) => h('tr', { 'data-asset': r.name },
          h('td', { text: r.name }), h('td', { class: 'market-hash', text: r.ipfs_hash || '—' }))))));
  }
  const el = commandCard('market_list_assets', 'search', h('h3', { text: '자산 찾기' }),
    h('form', { class: 'actions', 'data-form': 'search', onsubmit: find },
      h('label', { class: 'inline' }, 'QS.', query), commandButton('market_list_assets', '찾기', () => {}, { type: 'submit' })),
    busy, error, list);
  return { el, refresh: async () => {} };
}

// ---------------------------------------------------------------------------

// A purchase on the market: the node wallet builds and funds it without
// sending, the page shows every output, and only the owner's yes sends that
// very transaction (kept by the core for five minutes); cancel forgets it.
function buyCard() {
  const field = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, ...props });
  const asset = field('buy-asset', { placeholder: 'QS.…' });
  const seller = field('buy-seller', { placeholder: 'R로 시작하는 판매자 주소' });
  const price = field('buy-price', { inputmode: 'decimal' });
  const feeAddress = field('buy-fee-address', { placeholder: '수수료가 없으면 비워 두세요' });
  const fee = field('buy-fee', { inputmode: 'decimal', placeholder: '0' });
  const pass = passField();
  const summary = h('div', { 'data-part': 'buy-summary' });
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  let ready = null;
  // A purchase whose answer was lost holds the next one back until settled
  // (by the txid it went under).
  const stuck = stuckPaymentButton(invoke, 'purchase', error, () => 'purchase');

  function drop() {
    ready = null;
    fill(summary);
    sendBox.hidden = true;
    el.classList.remove('span-all');
  }
  async function prepare(ev) {
    ev.preventDefault();
    show(done, '');
    drop();
    const r = readPurchase({ asset: asset.value, seller: seller.value, price: price.value, feeAddress: feeAddress.value, fee: fee.value });
    if (!r.ok) return show(error, r.error);
    const s = await withSpinner(busy, '거래를 만드는 중… (아직 돈은 나가지 않습니다)', () => invoke('market_purchase_prepare', r.args), error);
    if (!s) return;
    ready = s;
    fill(summary, facts(purchaseFacts(s, satsRvn)),
      h('p', { class: 'muted', text: `${Math.round((Number(s.expires_secs) || 300) / 60)}분 안에 보내지 않으면 다시 만들어야 합니다.` }));
    sendBox.hidden = false;
    // The review takes the screen's width: its addresses and amounts in full.
    el.classList.add('span-all');
  }
  async function send() {
    if (!ready) return;
    show(done, '');
    if (!(await window.confirm(purchaseQuestion(ready, satsRvn)))) return;
    const sent = await withSpinner(busy, '보내는 중…', () => invoke('market_purchase_send', { id: ready.id, ...takePass(pass) }), error);
    stuck.check();
    if (!sent) return;
    drop();
    show(done, `보냈습니다. 거래 번호 ${sent.txid}`);
  }
  async function cancel() {
    show(done, '');
    pass.value = '';
    try {
      await invoke('market_purchase_cancel');
    } catch (e) {
      return showFailure(error, e, { sayUnreachable: true });
    }
    drop();
    show(error, '');
    show(done, '만들어 둔 거래를 지웠습니다. 돈은 나가지 않았습니다.');
  }

  const sendBox = h('div', { hidden: true },
    h('label', {}, '지갑 암호', pass),
    h('div', { class: 'actions' }, commandButton('market_purchase_send', '보내기', send), commandButton('market_purchase_cancel', '취소', cancel)));
  const el = commandCard('market_purchase_prepare', 'buy', h('h3', { text: '판매자에게 사기' }),
    h('form', { class: 'send', 'data-form': 'buy', onsubmit: prepare },
      h('label', {}, '자산', asset), h('label', {}, '판매자 주소', seller), h('label', {}, '값 (RVN)', price),
      h('label', {}, '수수료 주소', feeAddress), h('label', {}, '수수료 (RVN)', fee),
      h('div', { class: 'actions' }, commandButton('market_purchase_prepare', '확인 화면 만들기', () => {}, { type: 'submit' }))),
    summary, sendBox, busy, error, stuck.el, done);
  return { el, refresh: async () => {}, leave: () => (pass.value = '') };
}

// ---------------------------------------------------------------------------

function sellCard() {
  const asset = h('input', { type: 'text', name: 'asset', autocomplete: 'off', spellcheck: false });
  const amount = h('input', { type: 'text', name: 'amount', inputmode: 'decimal', autocomplete: 'off' });
  const price = h('input', { type: 'text', name: 'price', inputmode: 'decimal', autocomplete: 'off' });
  const pass = passField();
  const state = h('div');
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  const offer = h('textarea', { name: 'offer', rows: 4, readonly: true, hidden: true, spellcheck: false });
  const copy = h('button', { type: 'button', hidden: true, onclick: () => navigator.clipboard?.writeText(offer.value).catch(() => {}) }, '제안 복사');

  function hideOffer() {
    offer.value = '';
    offer.hidden = true;
    copy.hidden = true;
  }

  async function check() {
    show(done, '');
    const r = readLot(asset.value, amount.value);
    if (!r.ok) return show(error, r.error);
    const got = await withSpinner(busy, '묶음을 확인하는 중…', () => invoke('swap_ready', { asset: r.asset, amount: r.amount }), error);
    if (!got) return;
    fill(state, h('p', { class: got.ready ? 'ok' : 'notice', 'data-ready': String(got.ready === true), text: got.ready ? '딱 맞는 묶음이 있어 제안을 만들 수 있습니다.' : got.why || '' }));
  }

  async function makeLot() {
    show(done, '');
    const r = readLot(asset.value, amount.value);
    if (!r.ok) return show(error, r.error);
    if (!(await window.confirm(`${r.asset} ${r.amount}개를 내 지갑 안의 새 주소로 옮겨 딱 맞는 묶음을 만듭니다. 네트워크 수수료가 조금 듭니다. 만들까요?`))) return;
    const got = await withSpinner(busy, '묶음을 만드는 중…', () => invoke('swap_make_lot', { asset: r.asset, amount: r.amount, ...takePass(pass) }), error);
    if (!got) return;
    show(done, got.already ? '이미 딱 맞는 묶음이 있습니다.' : got.note || '묶음을 만들었습니다.');
  }

  async function makeOffer(ev) {
    ev.preventDefault();
    show(done, '');
    hideOffer();
    const r = readLot(asset.value, amount.value, price.value);
    if (!r.ok) return show(error, r.error);
    const got = await withSpinner(busy, '제안을 만드는 중…', () => invoke('swap_offer', { asset: r.asset, amount: r.amount, price: r.price, ...takePass(pass) }), error);
    if (!got) return;
    offer.value = got.hex || '';
    offer.hidden = false;
    copy.hidden = false;
    show(done, `제안을 만들었습니다: ${got.asset} ${got.amount}개에 ${rvn(got.price)}. 아래 글자를 사는 분께 전해 주세요.`);
  }

  const el = commandCard('swap_offer', 'sell', h('h3', { text: '자산 팔기 제안' }),
    h('p', { class: 'muted', text: '자산을 RVN과 바꾸자는 제안을 만듭니다. 사는 분이 값을 치르면 자산이 넘어갑니다.' }),
    h('form', { class: 'send', 'data-form': 'sell', onsubmit: makeOffer },
      h('label', {}, '자산 이름', asset),
      h('label', {}, '수량', amount),
      h('label', {}, '값 (RVN, 모두)', price),
      h('label', {}, '지갑 암호', pass),
      h('div', { class: 'actions' },
        commandButton('swap_ready', '묶음 확인', check),
        commandButton('swap_make_lot', '묶음 만들기', makeLot),
        commandButton('swap_offer', '제안 만들기', () => {}, { type: 'submit' })),
      state, busy, error, done, offer, copy));
  return { el, refresh: async () => {}, leave: hideOffer };
}

function takeCard() {
  const text = h('textarea', { name: 'offer', rows: 4, spellcheck: false, placeholder: '받은 제안 글자를 붙여 넣으세요' });
  const pass = passField();
  const about = h('div');
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  let checked = null;
  const stuck = stuckPaymentButton(invoke, 'swap', error, () => 'swap');

  async function check() {
    show(done, '');
    checked = null;
    fill(about);
    const hex = offerHex(text.value);
    if (!hex) return show(error, '제안 글자가 온전하지 않습니다. 받은 그대로 붙여 넣어 주세요.');
    const got = await withSpinner(busy, '제안을 확인하는 중…', () => invoke('swap_check', { hex }), error);
    if (!got) return;
    const pairs = offerFacts(got, rvn);
    if (!pairs) return fill(about, h('p', { class: 'error', role: 'alert', text: got.why || '쓸 수 없는 제안입니다.' }));
    checked = { hex, check: got };
    fill(about, facts(pairs));
  }

  async function take(ev) {
    ev.preventDefault();
    show(done, '');
    if (!checked || offerHex(text.value) !== checked.hex) return show(error, '먼저 「제안 확인」을 눌러 내용을 보세요.');
    const c = checked.check;
    if (!(await window.confirm(`${c.asset} ${c.amount}개를 ${rvn(c.total)}(개발비 포함, 네트워크 수수료 0.1 RVN 별도)에 삽니다. 보낸 돈은 되돌릴 수 없습니다. 살까요?`))) return;
    const got = await withSpinner(busy, '사는 중…', () => invoke('swap_take', { hex: checked.hex, broadcast: true, ...takePass(pass) }), error);
    stuck.check();
    if (!got) return;
    show(done, `샀습니다: ${got.asset} ${got.amount}개. 거래 번호 ${got.txid}`);
    text.value = '';
    checked = null;
    fill(about);
  }

  const el = commandCard('swap_check', 'take', h('h3', { text: '제안 받아 사기' }),
    h('form', { class: 'send', 'data-form': 'take', onsubmit: take },
      h('label', {}, '제안', text),
      h('div', { class: 'actions' }, commandButton('swap_check', '제안 확인', check)),
      about,
      h('label', {}, '지갑 암호', pass),
      h('div', { class: 'actions' }, commandButton('swap_take', '사기', () => {}, { type: 'submit' })),
      busy, error, stuck.el, done));
  return { el, refresh: async () => {} };
}

// ---------------------------------------------------------------------------

// A payment to another shop: the developer fee comes from the program's
// own setting, so the owner types only where and how much.
function payShopCard() {
  const to = h('input', { type: 'text', name: 'shop-address', autocomplete: 'off', spellcheck: false, placeholder: 'R로 시작하는 가게 주소' });
  const total = h('input', { type: 'text', name: 'total', inputmode: 'decimal', autocomplete: 'off' });
  const pass = passField();
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  let requestId = '';
  const stuck = stuckPaymentButton(invoke, 'order', error, () => requestId || newRequestId(randomHex()));

  async function pay(ev) {
    ev.preventDefault();
    show(done, '');
    const r = readSend(to.value, total.value);
    if (!r.ok) return show(error, r.error);
    let fee;
    try {
      fee = await invoke('fee_read');
    } catch (e) {
      return showFailure(error, e);
    }
    const rate = fee && fee.on !== false && typeof fee.rate === 'number' ? fee.rate : 0;
    const feeAddress = fee && typeof fee.address === 'string' ? fee.address : '';
    if (!(await window.confirm(`${r.address}에 ${rvn(r.amount)}을(를) 결제합니다${rate > 0 ? ` (그중 ${(rate * 100).toFixed(2)}%는 개발비)` : ''}. 보낸 돈은 되돌릴 수 없습니다. 보낼까요?`))) return;
    requestId = newRequestId(randomHex());
    const got = await withSpinner(busy, '결제하는 중…', () => invoke('pay_order', { shopAddress: r.address, total: r.amount, feeRate: rate, feeAddress, requestId, ...takePass(pass) }), error);
    stuck.check();
    if (!got) return;
    show(done, `결제했습니다. 거래 번호 ${got.txid}`);
    total.value = '';
  }

  const el = commandCard('pay_order', 'pay-shop', h('h3', { text: '다른 가게에 결제' }),
    h('form', { class: 'send', 'data-form': 'pay-shop', onsubmit: pay },
      h('label', {}, '가게 주소', to),
      h('label', {}, '금액 (RVN)', total),
      h('label', {}, '지갑 암호', pass),
      h('div', { class: 'actions' }, commandButton('pay_order', '결제하기', () => {}, { type: 'submit' })),
      busy, error, stuck.el, done));
  return { el, refresh: async () => {} };
}

export function marketScreen() {
  const parts = [chainCard(), searchCard(), buyCard(), sellCard(), takeCard(), payShopCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'market' },
    h('h2', { text: '거래' }), h('div', { class: 'grid' }, parts.map((p) => p.el)));
  return {
    el,
    refresh: () => Promise.all(parts.map((p) => p.refresh())),
    leave: () => parts.forEach((p) => p.leave && p.leave()),
    everyMs: 0,
  };
}
