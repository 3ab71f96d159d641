// The wallet screen: balance and transactions (each one opened in full, a
// stuck one given up), a receiving address with its QR code and payment
// requests, and sending RVN or assets after a preview and the owner's yes.
// The passphrase is asked for every send and cleared from the page as soon
// as the call has it.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill, wholeValue, longTable } from '../dom.js';
import { qrImageSrc } from '../pairing.js';
import { showFailure, failureLine } from '../failure.js';
import { hear } from '../events.js';
import { withSpinner } from '../busy.js';
import { commandButton, rowButton } from '../controls.js';
import { rvn, count, when } from '../format.js';
import { readSend, newRequestId, randomHex, stuckRefusal, settleStuck } from '../send.js';
import { splitAssets, readQty, readRequestAmount, txView, sinceRows, txKey, sameTx, categoryLabel } from '../wallet_tools.js';
import { confirmSend } from './send_confirm.js';
import { showSettled } from '../stuck_payment.js';

const RECENT = 20;

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const field = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, ...props });

export function walletScreen() {
  const balance = h('div');
  let balanceSaid = null;
  const lockLine = h('p', { class: 'muted', hidden: true });

  // --- transactions
  const txs = h('div');
  const txBusy = h('div');
  const txError = errorLine();
  const txDone = okLine();
  const txDetail = h('div', { class: 'wallet-tx', 'data-part': 'tx-detail', hidden: true });
  const txTitle = h('h3', { text: '최근 거래' });
  let showAll = false;
  let openTxid = null;
  const allButton = commandButton('wallet_since', '모든 거래 보기', () => {
    showAll = !showAll;
    allButton.textContent = showAll ? `최근 ${RECENT}건만 보기` : '모든 거래 보기';
    txTitle.textContent = showAll ? '모든 거래' : '최근 거래';
    refresh();
  });

  // The list shown (recent or all) keeps its rows across refreshes: only
  // new transactions are drawn, at the top, and a changed one in place, so
  // the owner far down a long list stays where they were.
  let txList = null;
  const txKind = (x) => `${categoryLabel(x.category)}${x.abandoned ? ' (포기)' : ''}`;
  const txRow = (x) =>
    h('tr', { 'data-txid': x.txid || '' },
      h('td', { text: when(x.time) }),
      h('td', { text: txKind(x) }),
      h('td', { class: 'num', text: rvn(x.amount) }),
      h('td', { class: 'num', text: count(x.confirmations) }),
      h('td', {}, x.txid ? rowButton('tx_detail', '자세히', () => openTx(x.txid)) : null));
  // Its key holds the txid, and with it the button.
  const txAlike = (x, was) => x.time === was.time && x.category === was.category && x.abandoned === was.abandoned
    && x.amount === was.amount && x.confirmations === was.confirmations;
  function txChange(tr, x, was) {
    if (txAlike(x, was)) return false;
    if (x.time !== was.time) tr.cells[0].textContent = when(x.time);
    if (x.category !== was.category || x.abandoned !== was.abandoned) tr.cells[1].textContent = txKind(x);
    if (x.amount !== was.amount) tr.cells[2].textContent = rvn(x.amount);
    if (x.confirmations !== was.confirmations) tr.cells[3].textContent = count(x.confirmations);
    return true;
  }
  function showTxs(list, all) {
    if (txList && (txList.all !== all || list.length === 0)) {
      txList.rows.stop();
      txList = null;
    }
    if (list.length === 0) return fill(txs, h('p', { class: 'muted', text: '아직 거래가 없습니다.' }));
    txList ??= {
      all,
      rows: longTable({
        columns: [{ head: '때', col: 'tx-when' }, { head: '종류', col: 'tx-kind' }, { head: '금액', col: 'tx-amount' }, { head: '확인', col: 'tx-confirmations' }, { head: '', col: 'tx-open' }],
        key: txKey,
        same: sameTx,
        draw: txRow,
        change: txChange,
        alike: txAlike,
        props: { 'data-list': all ? 'all' : 'recent' },
      }),
    };
    if (txs.firstChild !== txList.rows.el) fill(txs, txList.rows.el);
    txList.rows.show(list);
  }
  // A row's button is checked when drawn and again here when its command is
  // found missing or back.
  commands.watch((name) => {
    for (const b of txs.querySelectorAll('button[data-command]')) if (b.dataset.command === name) b.hidden = !commands.usable(name);
  });

  function closeTx() {
    openTxid = null;
    txDetail.hidden = true;
    fill(txDetail);
  }

  async function openTx(txid) {
    openTxid = txid;
    txDetail.hidden = false;
    show(txDone, '');
    const tx = await withSpinner(txBusy, '거래를 읽는 중…', () => invoke('tx_detail', { txid }), txError);
    if (!tx || openTxid !== txid) return;
    const v = txView(tx);
    fill(txDetail,
      h('h4', { text: '거래 자세히' }),
      facts(v.facts),
      v.parts.length ? h('ul', {}, v.parts.map((p) => h('li', { text: p }))) : null,
      h('div', { class: 'actions' },
        v.canAbandon ? commandButton('abandon_tx', '이 거래 포기하기', () => abandon(txid)) : null,
        h('button', { type: 'button', onclick: closeTx }, '닫기')));
  }

  async function abandon(txid) {
    show(txDone, '');
    const ask = '확인되지 않은 이 거래를 포기합니다. 묶여 있던 돈은 다시 쓸 수 있게 됩니다. '
      + '네트워크에 이미 퍼진 거래라면 나중에 확인될 수도 있습니다. 포기할까요?';
    if (!(await window.confirm(ask))) return;
    const r = await withSpinner(txBusy, '거래를 포기하는 중…', () => invoke('abandon_tx', { txid }), txError);
    if (!r) return;
    closeTx();
    show(txDone, '거래를 포기했습니다. 묶여 있던 돈을 다시 쓸 수 있습니다.');
    await refresh();
  }

  // --- what can be sent
  const what = h('select', { name: 'what' }, h('option', { value: '', text: 'RVN' }));
  let assetsKey = '';
  let heldAssets = [];
  function setAssets(list) {
    const { assets } = splitAssets(list);
    const key = JSON.stringify(assets.map((a) => a.name));
    heldAssets = assets;
    if (key === assetsKey) return;
    assetsKey = key;
    const keep = what.value;
    what.replaceChildren(h('option', { value: '', text: 'RVN' }), ...assets.map((a) => h('option', { value: a.name, text: a.name })));
    what.value = assets.some((a) => a.name === keep) ? keep : '';
    onWhat();
  }

  // The newest refresh's list wins: an answer for the list shown before the
  // owner switched it never lands over the one asked for after.
  let txAsked = 0;
  async function refresh() {
    const asked = ++txAsked;
    const all = showAll;
    const [b, t, l, a] = await Promise.allSettled([
      invoke('wallet_balance'),
      all ? invoke('wallet_since', {}) : invoke('recent_transactions', { count: RECENT }),
      invoke('wallet_lock_state'),
      invoke('list_assets'),
    ]);
    // What did not change is left as it is: a refresh lays out only what did.
    if (b.status === 'fulfilled') {
      const said = [rvn(b.value.confirmed), rvn(b.value.unconfirmed)];
      if (said.join('\n') !== balanceSaid) fill(balance, facts([['쓸 수 있는 돈', said[0]], ['확인 기다리는 돈', said[1]]]));
      balanceSaid = said.join('\n');
    } else {
      fill(balance, failureLine(b.reason));
      balanceSaid = null;
    }
    const newest = asked === txAsked;
    if (newest && t.status === 'fulfilled') {
      showTxs(all ? sinceRows(t.value) : Array.isArray(t.value) ? t.value.slice().reverse() : [], all);
    } else if (newest && !t.reason.notFound) {
      fill(txs, failureLine(t.reason));
    }
    if (l.status === 'fulfilled' && l.value && typeof l.value === 'object') {
      const enc = l.value.encrypted === true;
      const said = enc ? (l.value.unlocked ? '지갑이 잠시 열려 있습니다.' : '지갑이 잠겨 있습니다. 보낼 때마다 암호를 묻습니다.') : '지갑에 암호가 걸려 있지 않습니다.';
      if (lockLine.hidden || lockLine.textContent !== said) show(lockLine, said);
      passLabel.hidden = l.value.encrypted === false;
    }
    if (a.status === 'fulfilled') setAssets(a.value);
  }

  // --- receiving
  const receive = h('div', { class: 'receive' });
  const receiveError = errorLine();
  const receiveDone = okLine();
  const receiveBusy = h('div');
  const uriLine = h('p', { class: 'muted wallet-uri', hidden: true });
  let shownAddress = null;

  // Draws `address` with the QR of `svg` (the address itself, or a payment
  // request for it).
  function drawReceive(address, svg, uri) {
    shownAddress = address;
    fill(receive,
      svg ? h('img', { class: 'qr', src: qrImageSrc(svg), alt: '받는 주소의 QR 코드', width: 192, height: 192 }) : null,
      h('p', { class: 'address', 'data-address': address, text: address }));
    show(uriLine, uri || '');
  }

  async function plainQr(address) {
    try {
      return await invoke('qr_svg', { text: address });
    } catch (e) {
      if (!e.notFound) throw e;
      return null;
    }
  }

  async function showAddress(getAddress) {
    show(receiveDone, '');
    const got = await withSpinner(receive, '주소를 받는 중…', async () => {
      const address = await getAddress();
      return { address, svg: await plainQr(address) };
    }, receiveError);
    if (got) drawReceive(got.address, got.svg, null);
  }

  const label = field('label', { placeholder: '예: 단골 손님' });
  const reqAmount = field('request-amount', { inputmode: 'decimal', placeholder: '비우면 금액 없이' });
  const reqLabel = field('request-label', { placeholder: '예: 3번 테이블' });
  const savePath = field('qr-path', { placeholder: '저장할 폴더와 파일 이름 (.svg는 저절로 붙습니다)' });
  // A long path is cut in the field: shown whole beneath it.
  const savePathWhole = wholeValue(savePath);

  async function current() {
    if (shownAddress) return shownAddress;
    const a = await invoke('receive_address', {});
    return a.address;
  }

  async function request(ev) {
    ev.preventDefault();
    show(receiveDone, '');
    const amt = readRequestAmount(reqAmount.value);
    if (!amt.ok) return show(receiveError, amt.error);
    const memo = reqLabel.value.trim();
    const got = await withSpinner(receive, '요청 QR을 만드는 중…', async () => {
      const args = { address: await current() };
      if (amt.amount !== undefined) args.amount = amt.amount;
      if (memo) args.label = memo;
      return invoke('recv_qr', args);
    }, receiveError);
    if (got) drawReceive(got.address, got.svg, got.uri);
  }

  async function saveQr(ev) {
    ev.preventDefault();
    show(receiveDone, '');
    const got = await withSpinner(receiveBusy, 'QR 그림을 저장하는 중…', async () => invoke('receive_qr_save', { address: await current(), path: savePath.value }), receiveError);
    if (got) show(receiveDone, `QR 그림을 저장했습니다: ${got.path}`);
  }

  const receiveCard = h('div', { class: 'card', 'data-card': 'receive' }, h('h3', { text: '받기' }), receive, uriLine,
    h('div', { class: 'actions' },
      commandButton('receive_address', '받을 주소 보기', () => showAddress(async () => (await invoke('receive_address', {})).address)),
      commandButton('receive_address', '새 주소', () => showAddress(async () => (await invoke('receive_address', { fresh: true })).address))),
    h('details', { class: 'wallet-more' }, h('summary', { text: '이름 붙인 주소, 금액을 넣은 QR, 파일로 저장' }),
      h('form', { 'data-form': 'named-address', onsubmit: (ev) => (ev.preventDefault(), showAddress(() => invoke('new_address', { label: label.value.trim() }))) },
        h('label', {}, '주소 이름', label),
        h('div', { class: 'actions' }, commandButton('new_address', '이름 붙인 새 주소', () => {}, { type: 'submit' }))),
      h('form', { 'data-form': 'request', onsubmit: request },
        h('label', {}, '받을 금액 (RVN)', reqAmount),
        h('label', {}, '메모', reqLabel),
        h('div', { class: 'actions' }, commandButton('recv_qr', '요청 QR 만들기', () => {}, { type: 'submit' }))),
      h('form', { 'data-form': 'qr-save', onsubmit: saveQr },
        h('label', {}, '저장할 파일', savePath), savePathWhole.el,
        h('div', { class: 'actions' }, commandButton('receive_qr_save', '주소 QR을 파일로 저장', () => {}, { type: 'submit' })))),
    receiveBusy, receiveError, receiveDone);

  // --- sending
  const sendError = errorLine();
  const sendBusy = h('div');
  const sendDone = okLine();
  const address = field('to', { placeholder: 'R로 시작하는 주소' });
  const amount = field('amount', { inputmode: 'decimal', placeholder: '0.0' });
  const amountName = h('span', { text: '금액 (RVN)' });
  const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const passLabel = h('label', {}, '지갑 암호', pass);
  const from = field('from', { placeholder: '비우면 지갑이 알아서 고릅니다' });
  const comment = field('comment', { placeholder: '내 장부에만 남는 메모' });
  const fromBox = h('details', { class: 'wallet-more' }, h('summary', { text: '특정 주소에서 보내기' }),
    h('label', {}, '보내는 주소', from), h('label', {}, '메모', comment));
  fromBox.hidden = !commands.usable('send_from');
  const fee = h('p', { class: 'muted', hidden: true });
  const previewBox = h('ul', { class: 'wallet-preview', hidden: true });
  // Shown for RVN only; the box, so that the command set still hides the
  // button itself when the command is missing.
  const feeBox = h('span', {}, commandButton('send_fee', '수수료 보기', feePreview));

  function onWhat() {
    const asset = what.value;
    amountName.textContent = asset ? `수량 (${asset})` : '금액 (RVN)';
    feeBox.hidden = !!asset;
    fromBox.hidden = !!asset || !commands.usable('send_from');
    fee.hidden = true;
    previewBox.hidden = true;
  }
  what.addEventListener('change', onWhat);

  // The typed form: {ok, address, amount, asset} or {ok: false, error}.
  function readForm() {
    const asset = what.value;
    if (!asset) return { ...readSend(address.value, amount.value), asset: null };
    const to = address.value.trim();
    if (!to) return { ok: false, error: '받는 주소를 적어 주세요.' };
    const q = readQty(amount.value, heldAssets.find((a) => a.name === asset)?.units);
    return q.ok ? { ok: true, address: to, amount: q.qty, asset, readAs: q.readAs || null } : q;
  }

  async function feePreview() {
    const r = readForm();
    if (!r.ok) return show(sendError, r.error);
    show(sendError, '');
    const f = await withSpinner(sendBusy, '수수료를 알아보는 중…', () => invoke('send_fee', { address: r.address, amount: r.amount }), sendError);
    if (!f) return;
    show(fee, f.short ? '잔액이 모자랍니다.' : `수수료 ${rvn(f.fee)} · 모두 ${rvn(f.total)}`);
  }

  // One send at a time: a press while one is under way does nothing.
  let sending = false;
  async function send(ev) {
    ev.preventDefault();
    if (sending) return;
    sending = true;
    try {
      await sendOnce();
    } finally {
      sending = false;
    }
  }

  async function sendOnce() {
    show(sendDone, '');
    show(sendError, '');
    const r = readForm();
    // The passphrase leaves the field at once; a wrong one is typed again.
    const passphrase = pass.value;
    pass.value = '';
    if (!r.ok) return show(sendError, r.error);
    const source = r.asset ? '' : from.value.trim();
    if (!(await confirmSend(r, null, { busy: sendBusy, error: sendError, box: previewBox }))) return;
    const requestId = newRequestId(randomHex());
    let call;
    if (r.asset) {
      call = ['send_asset', { asset: r.asset, qty: r.amount, toAddress: r.address, requestId }];
    } else if (source) {
      call = ['send_from', { from: source, to: r.address, amount: r.amount, requestId }];
      if (comment.value.trim()) call[1].comment = comment.value.trim();
    } else {
      call = ['send_rvn', { toAddress: r.address, amount: r.amount, requestId }];
    }
    if (passphrase) call[1].passphrase = passphrase;
    const sent = await withSpinner(sendBusy, '보내는 중…', () => invoke(call[0], call[1]), sendError);
    if (!sent) {
      // Refused for an earlier payment whose answer was lost: the
      // acknowledgement looks for it in the node's wallet and says what it found.
      if (stuckRefusal(sendError.dataset)) {
        const said = await settleStuck(invoke, 'send', requestId);
        if (said) showSettled(sendError, said);
      }
      return;
    }
    const txid = sent && typeof sent === 'object' ? sent.txid : sent;
    try {
      await invoke('send_ack', { requestId });
    } catch (e) {
      if (!e.notFound) showFailure(sendError, e);
    }
    show(sendDone, txid ? `보냈습니다. 거래 번호 ${txid}` : '보냈습니다.');
    filledFrom.hidden = true;
    amount.value = '';
    fee.hidden = true;
    refresh();
  }

  // A send the assistant prepared: the form filled in, with the owner's
  // message it was filled from; the owner checks and presses send.
  const saidText = h('blockquote', { 'data-said': '' });
  const filledFrom = h('div', { class: 'muted', 'data-filled-from': '', hidden: true },
    h('p', { text: '타빅이 사장님 메시지를 보고 받는 주소와 금액을 채웠습니다. 아래 메시지와 같은지 직접 확인하고 보내 주세요.' }),
    saidText);
  hear('prefill-send', (d) => {
    what.value = '';
    onWhat();
    address.value = d && typeof d.to === 'string' ? d.to : '';
    amount.value = d && typeof d.amount === 'string' ? d.amount : '';
    const said = d && typeof d.said === 'string' ? d.said.trim() : '';
    saidText.textContent = said;
    filledFrom.hidden = !said;
    form.scrollIntoView({ block: 'center' });
  });

  const sendButton = commandButton('send_rvn', '보내기', () => {}, { type: 'submit' });
  const form = h('form', { class: 'send', onsubmit: send },
    filledFrom,
    h('label', {}, '보낼 것', what),
    h('label', {}, '받는 주소', address),
    h('label', {}, amountName, amount),
    fromBox,
    passLabel,
    fee, previewBox,
    h('div', { class: 'actions' }, feeBox, sendButton),
    sendBusy, sendError, sendDone);

  const el = h('section', { class: 'screen', 'data-screen': 'wallet' },
    h('h2', { text: '지갑' }),
    h('div', { class: 'grid' },
      // The whole row: its table of five columns never fits a narrow card.
      h('div', { class: 'card span-all', 'data-card': 'balance' }, h('h3', { text: '잔액' }), balance, lockLine,
        txTitle, txs,
        h('div', { class: 'actions' }, allButton),
        txBusy, txDetail, txError, txDone),
      receiveCard,
      h('div', { class: 'card', 'data-card': 'send' }, h('h3', { text: '보내기' }), form)));
  return { el, refresh, everyMs: 30000 };
}
