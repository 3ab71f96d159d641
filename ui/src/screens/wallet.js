// The wallet screen: balance and recent transactions, a receiving address
// with its QR code, and sending. The passphrase is asked for every send and
// cleared from the page as soon as the call has it.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn, count, when } from '../format.js';
import { readSend, newRequestId } from '../send.js';

const KINDS = { receive: '받음', send: '보냄', generate: '채굴', immature: '채굴(대기)', orphan: '무효' };

function randomHex() {
  const b = new Uint8Array(8);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

export function walletScreen() {
  const balance = h('div');
  const txs = h('div');
  const receive = h('div', { class: 'receive' });
  const receiveError = h('p', { class: 'error', role: 'alert', hidden: true });
  const sendError = h('p', { class: 'error', role: 'alert', hidden: true });
  const sendBusy = h('div');
  const sendDone = h('p', { class: 'ok', role: 'status', hidden: true });
  let qrUrl = null;

  async function refresh() {
    const [b, t] = await Promise.allSettled([invoke('wallet_balance'), invoke('recent_transactions', { count: 20 })]);
    if (b.status === 'fulfilled') {
      fill(balance, facts([['쓸 수 있는 돈', rvn(b.value.confirmed)], ['확인 기다리는 돈', rvn(b.value.unconfirmed)]]));
    } else {
      fill(balance, h('p', { class: 'error', text: b.reason.message }));
    }
    if (t.status === 'fulfilled') {
      const list = Array.isArray(t.value) ? t.value.slice().reverse() : [];
      fill(txs, 
        list.length === 0
          ? h('p', { class: 'muted', text: '아직 거래가 없습니다.' })
          : h('table', { class: 'txs' },
              h('thead', {}, h('tr', {}, h('th', { text: '때' }), h('th', { text: '종류' }), h('th', { text: '금액' }), h('th', { text: '확인' }))),
              h('tbody', {}, list.map((x) =>
                h('tr', {}, h('td', { text: when(x.time) }), h('td', { text: KINDS[x.category] || x.category || '' }),
                  h('td', { class: 'num', text: rvn(x.amount) }), h('td', { class: 'num', text: count(x.confirmations) }))))),
      );
    } else if (!t.reason.notFound) {
      fill(txs, h('p', { class: 'error', text: t.reason.message }));
    }
  }

  async function showAddress(fresh) {
    const got = await withSpinner(receive, '주소를 받는 중…', async () => {
      const a = await invoke('receive_address', fresh ? { fresh: true } : {});
      let svg = null;
      try {
        svg = await invoke('qr_svg', { text: a.address });
      } catch (e) {
        if (!e.notFound) throw e;
      }
      return { address: a.address, svg };
    }, receiveError);
    if (!got) return;
    if (qrUrl) URL.revokeObjectURL(qrUrl);
    qrUrl = got.svg ? URL.createObjectURL(new Blob([got.svg], { type: 'image/svg+xml' })) : null;
    fill(receive, 
      qrUrl ? h('img', { class: 'qr', src: qrUrl, alt: '받는 주소의 QR 코드', width: 192, height: 192 }) : null,
      h('p', { class: 'address', 'data-address': got.address, text: got.address }),
    );
  }

  const address = h('input', { type: 'text', name: 'to', autocomplete: 'off', spellcheck: false, placeholder: 'R로 시작하는 주소' });
  const amount = h('input', { type: 'text', name: 'amount', inputmode: 'decimal', autocomplete: 'off', placeholder: '0.0' });
  const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const fee = h('p', { class: 'muted', hidden: true });

  async function preview() {
    const r = readSend(address.value, amount.value);
    if (!r.ok) return show(sendError, r.error);
    show(sendError, '');
    const f = await withSpinner(sendBusy, '수수료를 알아보는 중…', () => invoke('send_fee', { address: r.address, amount: r.amount }), sendError);
    if (!f) return;
    show(fee, f.short ? '잔액이 모자랍니다.' : `수수료 ${rvn(f.fee)} · 모두 ${rvn(f.total)}`);
  }

  async function send(ev) {
    ev.preventDefault();
    show(sendDone, '');
    const r = readSend(address.value, amount.value);
    if (!r.ok) return show(sendError, r.error);
    // The passphrase leaves the field at once; a wrong one is typed again.
    const passphrase = pass.value;
    pass.value = '';
    const requestId = newRequestId(randomHex());
    const args = { toAddress: r.address, amount: r.amount, requestId };
    if (passphrase) args.passphrase = passphrase;
    const sent = await withSpinner(sendBusy, '보내는 중…', () => invoke('send_rvn', args), sendError);
    if (!sent) return;
    try {
      await invoke('send_ack', { requestId });
    } catch (e) {
      if (!e.notFound) show(sendError, e.message);
    }
    const txid = sent && typeof sent === 'object' ? sent.txid : sent;
    show(sendDone, txid ? `보냈습니다. 거래 번호 ${txid}` : '보냈습니다.');
    amount.value = '';
    fee.hidden = true;
    refresh();
  }

  const sendButton = commandButton('send_rvn', '보내기', () => {}, { type: 'submit' });
  const form = h('form', { class: 'send', onsubmit: send },
    h('label', {}, '받는 주소', address),
    h('label', {}, '금액 (RVN)', amount),
    h('label', {}, '지갑 암호', pass),
    fee,
    h('div', { class: 'actions' }, commandButton('send_fee', '수수료 보기', preview), sendButton),
    sendBusy, sendError, sendDone);

  const el = h('section', { class: 'screen', 'data-screen': 'wallet' },
    h('h2', { text: '지갑' }),
    h('div', { class: 'grid' },
      h('div', { class: 'card' }, h('h3', { text: '잔액' }), balance, h('h3', { text: '최근 거래' }), txs),
      h('div', { class: 'card' }, h('h3', { text: '받기' }), receive,
        h('div', { class: 'actions' },
          commandButton('receive_address', '받을 주소 보기', () => showAddress(false)),
          commandButton('receive_address', '새 주소', () => showAddress(true))),
        receiveError),
      h('div', { class: 'card' }, h('h3', { text: '보내기' }), form)));
  return { el, refresh, everyMs: 30000 };
}
