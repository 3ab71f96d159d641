// The orders screen: the till's live order list, asked again every few
// seconds, with the state moves as buttons and a refund for an order that
// was paid; the asset deliveries still waiting to be sent; the staff's
// refund limits; and outgoing payments this program did not make.
import { invoke, commands } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { commandButton, rowButton } from '../controls.js';
import { withSpinner } from '../busy.js';
import { when, count, rvn, money } from '../format.js';
import { confirmSend } from './send_confirm.js';
import {
  orderRows, orderLines, nextStates, stateLabel, MOVE_LABELS, refundable, readRefund, finishedChoices, refundAmountText, refundPassNote,
  refundRest, refundFiguresLine, refundFeeView, refundedNote, payerLine, ORDERS_POLL_MS,
  rateRefusedLines,
} from '../orders.js';
import { ymd, tzOffsetMin } from '../calendar.js';

// The owner's refund of one order: the payer's address found by the core,
// the sale's figures (what was paid, what went back), the amount and
// reason typed, the wallet's balance and fee looked at before the owner is
// asked, the passphrase asked each time. The form shows only the order it
// was opened for: each answer that comes back checks it is still that one.
function refundPanel(onRefunded = () => {}) {
  const title = h('h3', { text: '환불' });
  const to = h('input', { type: 'text', name: 'refund-to', autocomplete: 'off', spellcheck: false });
  const source = h('p', { class: 'muted', hidden: true });
  const figuresLine = h('p', { class: 'muted', 'data-note': 'refund-figures', hidden: true });
  const amount = h('input', { type: 'text', name: 'refund-amount', inputmode: 'decimal', autocomplete: 'off', oninput: () => { drawPassNote(); hideOffer(); } });
  const reason = h('input', { type: 'text', name: 'refund-reason', autocomplete: 'off' });
  const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const preview = h('ul', { class: 'wallet-preview', hidden: true });
  // The passes the order issued: a whole refund voids them, a part asks.
  const voidPasses = h('input', { type: 'checkbox', name: 'refund-void-passes' });
  const passText = h('span');
  const passNote = h('label', { class: 'inline', 'data-note': 'refund-passes', hidden: true }, voidPasses, ' ', passText);
  // The wallet cannot pay the amount and its fee: the same refund with the
  // fee taken out of the amount.
  const offerText = h('span');
  const offer = h('div', { class: 'notice', 'data-note': 'refund-fee-from-amount', hidden: true }, offerText, ' ',
    commandButton('refund', '수수료를 빼고 환불', () => send(null, true), { class: 'small' }));
  const sendButton = commandButton('refund', '환불 보내기', () => {}, { type: 'submit' });
  const findButton = commandButton('refund_payer', '보낸 주소 찾기', () => findPayer());
  const closeButton = h('button', { type: 'button', onclick: () => close() }, '닫기');
  const actions = h('div', { class: 'actions' }, findButton, sendButton, closeButton);
  // The lines of a new refund, gone once the whole sale went back: then
  // only the figures stay, with what the last refund did.
  const toLine = h('label', {}, '돌려보낼 주소', to);
  const amountLine = h('label', {}, '금액 (RVN)', amount);
  const reasonLine = h('label', {}, '까닭', reason);
  const passLine = h('label', {}, '지갑 암호', pass);
  function drawSpent(spent) {
    for (const line of [toLine, amountLine, reasonLine, passLine]) line.hidden = spent;
    sendButton.disabled = findButton.disabled = spent;
    fill(actions, spent ? [closeButton] : [findButton, sendButton, closeButton]);
    if (!spent) return;
    show(source, '');
    fill(preview);
    preview.hidden = true;
    hideOffer();
  }
  let passes = 0;
  let order = null;
  let figures = null;

  function drawPassNote() {
    const rest = figures ? refundRest(figures) : order && order.paidRvn;
    const n = refundPassNote(passes, rest, amount.value);
    passNote.hidden = !n.text;
    passText.textContent = n.text;
    voidPasses.hidden = !n.ask;
    return n;
  }

  function hideOffer() {
    offer.hidden = true;
    offerText.textContent = '';
  }

  async function findPasses(row) {
    passes = 0;
    voidPasses.checked = false;
    drawPassNote();
    if (!commands.usable('ticket_list')) return;
    try {
      const list = await invoke('ticket_list', { nowUnix: Math.floor(Date.now() / 1000) });
      if (order !== row) return;
      passes = (list && Array.isArray(list.tickets) ? list.tickets : []).filter((t) => t && t.order === row.address && t.valid === true).length;
    } catch {
      if (order !== row) return;
      passes = 0;
    }
    drawPassNote();
  }

  async function findPayer(row = order) {
    if (!row) return;
    show(source, '');
    const got = await withSpinner(busy, '보낸 주소를 찾는 중…', () => invoke('refund_payer', { address: row.address }), error);
    // A lookup that answers after the figures said nothing is left draws nothing.
    if (!got || order !== row || (figures && refundRest(figures) === 0)) return;
    if (typeof got.address === 'string' && got.address) to.value = got.address;
    show(source, payerLine(got));
  }

  // The sale's figures: the amount starts at what is left of it. Until
  // they come the form sends nothing.
  async function findFigures(row) {
    figures = null;
    drawSpent(false);
    sendButton.disabled = true;
    show(figuresLine, '');
    let got = null;
    if (commands.usable('order_refund_figures')) {
      try {
        got = await invoke('order_refund_figures', { orderAddress: row.address });
      } catch (e) {
        if (order !== row) return;
        if (!e.notFound) showFailure(error, e);
      }
    }
    if (order !== row) return;
    figures = got && typeof got === 'object' ? got : { paid: null, refunded: 0, made: 0, unsettled: false };
    amount.value = refundAmountText(row, got ? figures : null);
    show(figuresLine, refundFiguresLine(got));
    drawSpent(refundRest(figures) === 0);
    drawPassNote();
  }

  function open(row) {
    order = row;
    title.textContent = `환불: ${row.ticket ? `${row.ticket}번 주문` : `${row.address.slice(0, 10)}…`}${row.items ? ` · ${row.items}` : ''}`;
    to.value = '';
    amount.value = '';
    reason.value = '';
    pass.value = '';
    fill(preview);
    preview.hidden = true;
    hideOffer();
    show(source, '');
    show(error, '');
    show(done, '');
    el.hidden = false;
    findFigures(row);
    findPasses(row);
    if (commands.usable('refund_payer')) findPayer(row);
  }

  function close() {
    order = null;
    figures = null;
    pass.value = '';
    el.hidden = true;
  }

  // The wallet's balance and the fee, asked of the node before the owner
  // is: {fee, notes, fromAmount} to ask, or nothing when the form said why
  // not. The fee comes out of the amount only while the wallet cannot pay
  // it on top.
  async function looked(r, feeFromAmount) {
    if (!commands.usable('send_fee')) return { fee: null, notes: [], fromAmount: false };
    const f = await withSpinner(busy, '잔액과 수수료를 살피는 중…', () => invoke('send_fee', { address: r.toAddress, amount: r.amount }), error);
    if (f === undefined) return null;
    const v = refundFeeView(f, r.amount);
    if (v.ok) return { fee: v.fee, notes: [], fromAmount: false };
    if (v.stop) {
      show(error, v.stop);
      return null;
    }
    if (!feeFromAmount) {
      offerText.textContent = v.text;
      offer.hidden = false;
      return null;
    }
    return { fee: v.offer.fee, notes: [`수수료를 환불 금액에서 뺍니다. 손님이 받는 것: 약 ${rvn(v.offer.receives)}`], fromAmount: true };
  }

  async function send(ev, feeFromAmount = false) {
    if (ev) ev.preventDefault();
    show(done, '');
    show(error, '');
    if (!order || !figures) return;
    const row = order;
    const r = readRefund(to.value, amount.value, reason.value);
    if (!r.ok) return show(error, r.error);
    hideOffer();
    const fee = await looked(r, feeFromAmount);
    if (!fee || order !== row) return;
    const fromAmount = fee.fromAmount;
    // The passphrase leaves the field at once; a wrong one is typed again.
    const passphrase = pass.value;
    pass.value = '';
    const ask = { address: r.toAddress, amount: r.amount, asset: null, readAs: r.readAs, fee: fee.fee, notes: fee.notes };
    const note = drawPassNote();
    const voiding = note.whole || (note.ask && voidPasses.checked);
    const gone = voiding ? ` 이 주문이 준 이용권 ${passes}장도 쓸 수 없게 됩니다.` : '';
    if (!(await confirmSend(ask, `새로 보내는 돈이라 되돌릴 수 없습니다.${gone} 돌려보낼까요?`, { busy, error, box: preview }))) return;
    if (order !== row) return;
    // The order, the amount and the refunds the form saw made name the
    // refund: asked again after a lost answer, it is never paid twice.
    const args = { toAddress: r.toAddress, amount: r.amount, reason: r.reason, orderAddress: row.address, after: figures.made || 0 };
    if (passes > 0) args.voidPasses = voiding;
    if (fromAmount) args.feeFromAmount = true;
    if (passphrase) args.passphrase = passphrase;
    const got = await withSpinner(busy, '환불하는 중…', () => invoke('refund', args), error);
    if (!got || order !== row) return;
    const sent = fromAmount ? `${rvn(got.amount)}에서 수수료를 뺀 만큼` : rvn(got.amount);
    show(done, `${got.again ? '이미 환불했습니다' : '환불했습니다'}: ${sent} → ${got.to}. 거래 번호 ${got.txid}${got.dev_fee_back ? ` · 개발비 ${rvn(got.dev_fee_back)} 돌려받음` : ''}`);
    // What is left of the sale, for a refund of the rest.
    await findFigures(row);
    // The board shows the order refunded.
    await onRefunded();
  }

  const el = h('div', { class: 'card', 'data-card': 'refund', hidden: true }, title,
    h('form', { class: 'send', 'data-form': 'refund', onsubmit: send },
      toLine, source,
      figuresLine,
      amountLine, passNote,
      reasonLine,
      passLine,
      preview,
      offer,
      actions,
      busy, error, done));
  return { el, open, close };
}

// How much the staff may refund from their phones, today and per refund.
function staffLimits() {
  const body = h('div');
  const el = h('div', { class: 'card', 'data-card': 'staff-refund-limits', hidden: true }, h('h3', { text: '직원 환불 한도' }), body);
  let asked = 0;
  // The limits change only with a staff refund: asked twice a minute, not
  // with every poll of the orders.
  async function refresh() {
    if (!commands.usable('staff_refund_limits') || Date.now() - asked < 30000) return;
    asked = Date.now();
    try {
      const l = await invoke('staff_refund_limits', { nowUnix: Math.floor(Date.now() / 1000) });
      el.hidden = false;
      const cur = l.currency;
      fill(body, l.error
        ? h('p', { class: 'error', text: l.error })
        : [facts([['한 번에', money(l.once_krw, cur)], ['하루', money(l.day_krw, cur)], ['오늘 쓴 것', money(l.used_krw, cur)], ['오늘 남은 것', money(l.left_krw, cur)]]),
          h('p', { class: 'muted', 'data-note': 'staff-refunds', text: '직원은 휴대폰에서 최근 14일의 확인된 결제를 보낸 주소로만, 이 한도 안에서 환불할 수 있습니다. 한도를 넘는 환불은 이 화면에서 합니다.' })]);
    } catch (e) {
      el.hidden = e.notFound;
      fill(body, failureLine(e));
    }
  }
  return { el, refresh };
}

// Outgoing payments of the node wallet that this program did not send:
// what to look at when money left without a reason.
function foreignSpends() {
  const since = h('select', { name: 'since' },
    [[24, '하루'], [168, '일주일'], [720, '30일']].map(([v, t]) => h('option', { value: String(v), text: t })));
  const list = h('div');
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  async function look() {
    const got = await withSpinner(busy, '찾는 중…', () => invoke('foreign_spends', { sinceHours: Number(since.value) }), error);
    if (!got) return;
    const spends = Array.isArray(got.spends) ? got.spends : [];
    fill(list,
      got.note ? h('p', { class: 'notice', text: got.note }) : null,
      spends.length === 0
        ? h('p', { class: 'muted', 'data-empty': 'true', text: '이 앱이 보내지 않은 출금이 없습니다.' })
        : h('table', { class: 'txs' }, h('tbody', {}, spends.map((s) => h('tr', { 'data-txid': s.txid },
          h('td', { text: when(s.time) }),
          h('td', { class: 'num', text: s.asset ? `${s.asset} ${count(s.amount)}` : rvn(s.amount) }),
          h('td', { class: 'address', text: s.address || '—' }))))));
  }
  const el = h('div', { class: 'card', 'data-card': 'foreign-spends' },
    h('h3', { text: '이 앱이 보내지 않은 출금' }),
    h('div', { class: 'actions' }, h('label', { class: 'inline' }, '최근', since), commandButton('foreign_spends', '찾아보기', look)),
    busy, error, list);
  const sync = () => (el.hidden = !commands.usable('foreign_spends'));
  sync();
  commands.watch((n) => n === 'foreign_spends' && sync());
  return { el };
}

// The till's orders are read every second (`ORDERS_POLL_MS`): a paid order
// is on the board a moment after the payment pass saw it. The claims and
// the refund limits change with the owner's own steps: read at most every
// 3 s, and at once after a refund.
const ORDERS_SIDE_MS = 3000;

export function ordersScreen() {
  const list = h('div');
  // Without peers the node hears of no payment sent to the network.
  const nodeOffline = h('p', { class: 'notice', 'data-note': 'node-offline', hidden: true,
    text: '가게 노드가 지금 네트워크에 연결되어 있지 않습니다. 기다리는 주문의 입금은 노드가 연결된 뒤에야 보입니다.' });
  // Orders refused for want of a rate, until a rate is read again.
  const rateRefused = h('div', { class: 'notice', 'data-note': 'rate-refused', hidden: true });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const claims = h('div');
  const claimsCard = h('div', { class: 'card', hidden: true }, h('h3', { text: '보낼 자산' }), claims);
  let moving = false;
  // A refund from this window asks every open order's figures again.
  let refundedNow = false;
  const refund = refundPanel(() => {
    refundedNow = true;
    return refresh(true);
  });
  const limits = staffLimits();
  const spends = foreignSpends();

  async function move(address, state) {
    if (moving) return;
    moving = true;
    show(error, '');
    try {
      await invoke('set_order_state', { address, newState: state });
    } catch (e) {
      showFailure(error, e);
    } finally {
      moving = false;
    }
    await refresh();
  }

  // Finished orders are refunded from a list under the orders; the list is
  // drawn again only when its orders change, so a pick survives the polls.
  const finishedPick = h('select', { name: 'finished-order' });
  const finished = h('div', { class: 'actions', 'data-card': 'refund-finished', hidden: true },
    h('label', { class: 'inline' }, '전달한 주문 환불', finishedPick),
    commandButton('refund', '환불', () => {
      const r = lastRows.find((x) => x.address === finishedPick.value);
      if (r) refund.open(r);
    }, { class: 'small' }));
  let lastRows = [];
  let finishedKey = '';
  function renderFinished(rows) {
    lastRows = rows;
    const choices = finishedChoices(rows);
    const key = choices.map((c) => c.address + c.label).join('|');
    finished.hidden = choices.length === 0;
    if (key === finishedKey) return;
    finishedKey = key;
    const keep = finishedPick.value;
    fill(finishedPick, choices.map((c) => h('option', { value: c.address, text: c.label })));
    if (choices.some((c) => c.address === keep)) finishedPick.value = keep;
  }

  // What went back of each open paid order, from its refund figures: asked
  // for an order not asked yet, after a refund from this window, and for
  // all of them at most twice a minute (the staff refund from phones).
  const backs = new Map();
  let backsAsked = 0;
  let drawn = [];
  async function refundsOf(rows, all = false) {
    if (!commands.usable('order_refund_figures')) return;
    if (Date.now() - backsAsked > 30000) {
      all = true;
      backsAsked = Date.now();
    }
    const open = rows.filter((r) => refundable(r.state) && r.paidRvn !== null).slice(0, 20);
    const ask = open.filter((r) => all || !backs.has(r.address));
    if (!ask.length) return;
    let changed = false;
    await Promise.all(ask.map(async (r) => {
      const f = await invoke('order_refund_figures', { orderAddress: r.address }).catch(() => null);
      const back = f && typeof f.refunded === 'number' ? f.refunded : 0;
      if (backs.get(r.address) !== back) changed = true;
      backs.set(r.address, back);
    }));
    if (changed && drawn === rows) renderOrders(rows);
  }

  // Each order's row is drawn once and kept while what it shows stays the
  // same, so a poll with nothing changed touches no row (and a button the
  // owner tabbed to keeps its focus); an order whose row would change gets
  // a new one. Rows follow the order of `rows`, moved only where it changed.
  const body = h('tbody');
  const table = h('table', { class: 'txs orders' },
    h('thead', {}, h('tr', {}, ['번호', '상태', '메뉴', '자리', '시각', ''].map((t) => h('th', { text: t })))),
    body);
  let rowsShown = new Map();
  // The rows' buttons are checked when drawn and again here when a command
  // is found missing or back: no watcher per button outlives its row.
  commands.watch((name) => {
    for (const b of body.querySelectorAll('button[data-command]')) if (b.dataset.command === name) b.hidden = !commands.usable(name);
  });

  // Whether the row drawn (`shown`: {r, back, tr}) shows the order `r` as
  // it is now: everything it shows or its buttons act on is the same.
  const showsAsIs = ({ r: a, back }, r) => a.state === r.state && a.ticket === r.ticket && a.items === r.items && a.note === r.note
    && a.table === r.table && a.shownAt === r.shownAt && a.paidRvn === r.paidRvn && back === backs.get(r.address);

  function orderRow(r) {
    const note = refundedNote(r.state, backs.get(r.address));
    return h('tr', { 'data-order': r.address, 'data-state': r.state, class: `order ${r.state}` },
      h('td', { class: 'num', text: r.ticket ? String(r.ticket) : '—' }),
      h('td', { class: 'state' }, stateLabel(r.state),
        note ? h('div', { class: 'muted', 'data-refunded': r.address, text: note }) : null),
      h('td', { class: 'items', text: r.items || r.note || '—' }),
      h('td', { text: r.table || '—' }),
      h('td', { text: when(r.shownAt) }),
      h('td', {}, h('div', { class: 'moves' }, nextStates(r.state).map((s) =>
        rowButton('set_order_state', MOVE_LABELS[s], () => move(r.address, s), { 'data-move': s })),
      refundable(r.state) && r.state !== 'done' ? rowButton('refund', '환불', () => refund.open(r), { 'data-refund': r.address }) : null)));
  }

  function renderOrders(rows) {
    drawn = rows;
    renderFinished(rows);
    if (!rows.length) {
      rowsShown = new Map();
      body.replaceChildren();
      return fill(list, h('p', { class: 'muted', text: '아직 주문이 없습니다.' }));
    }
    if (list.firstChild !== table) fill(list, table);
    const next = new Map();
    let keptRows = 0;
    const trs = rows.map((r) => {
      if (next.has(r.address)) return orderRow(r);
      const was = rowsShown.get(r.address);
      const row = was && showsAsIs(was, r) ? (keptRows++, was) : { r, back: backs.get(r.address), tr: orderRow(r) };
      next.set(r.address, row);
      return row.tr;
    });
    // Rows drawn again or gone leave first, so the kept ones stay in place.
    if (keptRows < body.childElementCount) {
      const kept = new Set(trs);
      for (const tr of [...body.children]) if (!kept.has(tr)) tr.remove();
    }
    let at = body.firstChild;
    for (const tr of trs) {
      if (tr === at) at = at.nextSibling;
      else body.insertBefore(tr, at);
    }
    rowsShown = next;
  }

  async function loadClaims() {
    if (!commands.usable('pending_claims')) return;
    try {
      const c = await invoke('pending_claims');
      const rows = (c && Array.isArray(c.claims) ? c.claims : []);
      claimsCard.hidden = rows.length === 0;
      fill(claims, h('ul', {}, rows.map((r) => h('li', {},
        `${r.asset ?? '—'} ×${count(r.qty)} → ${r.deliver_to}`, ' ',
        commandButton('mark_sent', '보낸 것으로 표시', async () => {
          try {
            await invoke('mark_sent', { addresses: [r.address] });
          } catch (e) {
            showFailure(error, e);
          }
          await loadClaims();
        }, { class: 'small' })))));
    } catch (e) {
      claimsCard.hidden = e.notFound;
      fill(claims, failureLine(e));
    }
  }

  // The lines of each order come from the sales books; they never change,
  // so the books are read again only when an order shows up that they did
  // not hold yet, or one they knew by its quote is paid and its sale (with
  // the amount paid) is not read yet, at most every 10 s. A paid order's
  // sale is sought once: an old one may lie before the fortnight read.
  let lines = { orders: [] };
  let known = new Map();
  let linesAsked = 0;
  const saleSought = new Set();
  async function linesOf(states) {
    const rows = ((states && states.orders) || []).filter((o) => o && typeof o.address === 'string');
    const unpaid = rows.filter((o) => refundable(o.state) && known.has(o.address) && known.get(o.address).paidRvn === null && !saleSought.has(o.address));
    const missing = unpaid.length > 0 || rows.some((o) => !known.has(o.address));
    if (!missing || Date.now() - linesAsked < 10000) return lines;
    linesAsked = Date.now();
    for (const o of unpaid) saleSought.add(o.address);
    const now = new Date();
    const [pending, booked] = await Promise.allSettled([
      invoke('ledger_pending'),
      invoke('ledger_range', { fromYmd: ymd(new Date(now.getTime() - 14 * 86400000)), toYmd: ymd(now), tzOffsetMin: tzOffsetMin(now) }),
    ]);
    lines = orderLines(pending.status === 'fulfilled' ? pending.value : null, booked.status === 'fulfilled' ? booked.value : null);
    known = new Map(lines.orders.map((o) => [o.address, o]));
    return lines;
  }

  // Only the newest read draws: an older poll answering late would put a
  // moved order back in its old state.
  let generation = 0;
  let sideAt = 0;
  async function refresh(all = false) {
    // A move in flight redraws when it ends; a poll now would draw the old state.
    if (moving) return;
    const mine = ++generation;
    const states = await invoke('order_states').catch((e) => e);
    if (mine !== generation) return;
    if (states instanceof Error) {
      if (!states.notFound) showFailure(error, states);
      return;
    }
    const lines = await linesOf(states);
    if (mine !== generation) return;
    nodeOffline.hidden = !(states && states.node_offline === true);
    const refusedLines = rateRefusedLines(states && states.rate_refused);
    // Drawn only when it changes: the board is read every second.
    if (rateRefused.dataset.said !== refusedLines.join('\n')) {
      rateRefused.dataset.said = refusedLines.join('\n');
      fill(rateRefused, refusedLines.map((text) => h('p', { text })));
      rateRefused.hidden = !refusedLines.length;
    }
    const rows = orderRows(states, lines);
    renderOrders(rows);
    if (!all && Date.now() - sideAt < ORDERS_SIDE_MS) return;
    sideAt = Date.now();
    const again = refundedNow;
    refundedNow = false;
    await Promise.all([loadClaims(), limits.refresh(), refundsOf(rows, again)]);
  }

  const el = h('section', { class: 'screen', 'data-screen': 'orders' },
    h('h2', { text: '주문' }),
    h('div', { class: 'card' }, h('h3', { text: '들어온 주문' }), rateRefused, nodeOffline, list, finished, error),
    refund.el,
    claimsCard,
    limits.el,
    spends.el);
  return { el, refresh, everyMs: ORDERS_POLL_MS, leave: refund.close };
}
