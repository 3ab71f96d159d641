// The sales screen: the ledger of a period with its totals, by item and by
// day, its CSV looked at or written to the downloads folder, the payments
// still waiting to be booked, the automatic delivery, vending sales, orders
// placed away from the desk, and the money moved on to another wallet.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { money, rvn, count, when } from '../format.js';
import { ymd, ymdText, parseYmd, tzOffsetMin, periods } from '../calendar.js';
import { csvPreview } from '../sweep.js';
import { salesView, tillMoves, bookedOf, ORDERS_POLL_MS } from '../orders.js';
import { sweepCard } from './system_sweep.js';
import { salesAutoCard } from './sales_auto.js';
import { salesVendingCard } from './sales_vending.js';
import { salesRemoteCard } from './sales_remote.js';

const dateValue = (n) => ymdText(n);

// The screen loads all its cards every 30 s. Between those loads it looks
// at the till as the orders board does, and reads the books again while an
// order the till moved to paid or refunded is not in them yet, for as long
// as its booking may take.
const RELOAD_MS = 30000;
const BOOKING_MS = 15000;

export function salesScreen() {
  const now = new Date();
  const from = h('input', { type: 'date', name: 'from', value: dateValue(ymd(now)) });
  const to = h('input', { type: 'date', name: 'to', value: dateValue(ymd(now)) });
  const summary = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const busy = h('div');
  const pending = h('div');

  function period() {
    const f = parseYmd(from.value);
    const t = parseYmd(to.value);
    if (f === null || t === null) return show(error, '날짜를 골라 주세요.'), null;
    if (f > t) return show(error, '시작 날짜가 끝 날짜보다 늦습니다.'), null;
    return { fromYmd: f, toYmd: t, tzOffsetMin: tzOffsetMin(new Date()) };
  }

  async function loadRange() {
    show(error, '');
    const p = period();
    if (!p) return;
    let r;
    try {
      r = await invoke('ledger_range', p);
    } catch (e) {
      return showFailure(error, e);
    }
    drawRange(r);
    return r;
  }

  function drawRange(r) {
    const cur = r.currency;
    const warnings = [];
    if (r.mixed_currency) warnings.push('여러 통화가 섞여 있어 합계에서 뺀 기록이 있습니다.');
    if (r.unstable_rows) warnings.push(`시세가 불안정했던 기록 ${count(r.unstable_rows)}건은 따로 두었습니다.`);
    if (r.unreadable_rows) warnings.push(`읽지 못한 기록 ${count(r.unreadable_rows)}건이 있습니다.`);
    const items = Array.isArray(r.by_item) ? r.by_item : [];
    const days = Array.isArray(r.by_day) ? r.by_day : [];
    const v = salesView(r);
    fill(summary,
      facts(v.facts),
      warnings.map((w) => h('p', { class: 'notice', text: w })),
      items.length ? [h('h4', { text: '메뉴별' }), h('table', { class: 'txs' }, h('tbody', {}, items.map((i) =>
        h('tr', {}, h('td', { text: String(i.name) }), h('td', { class: 'num', text: `${count(i.qty)}개` }),
          v.inRvn ? null : h('td', { class: 'num', text: money(i.amount, cur) })))))] : null,
      days.length ? [h('h4', { text: '날짜별' }), h('table', { class: 'txs' }, h('tbody', {}, days.map((d) =>
        h('tr', {}, h('td', { text: ymdText(d.date) }), v.inRvn ? null : h('td', { class: 'num', text: money(d.amount, cur) }),
          h('td', { class: 'num', text: rvn(d.rvn) })))))] : null,
      r.note ? h('p', { class: 'muted', text: r.note }) : null);
  }

  async function loadPending() {
    try {
      const p = await invoke('ledger_pending');
      const orders = p && Array.isArray(p.orders) ? p.orders : [];
      fill(pending, orders.length === 0
        ? h('p', { class: 'muted', text: '장부에 넣을 결제가 없습니다.' })
        : h('ul', {}, orders.map((o) => h('li', { text: `${o.shop ? o.shop + ' · ' : ''}${when(o.quoted_at)} · ${o.address || ''}` }))));
    } catch (e) {
      fill(pending, e.notFound ? '' : failureLine(e));
    }
  }

  async function exportCsv() {
    show(done, '');
    const p = period();
    if (!p) return;
    const r = await withSpinner(busy, '장부 파일을 쓰는 중…', () => invoke('ledger_export', p), error);
    if (r) show(done, `저장했습니다: ${r.path}`);
  }

  // The CSV as the file would hold it, before it is written anywhere.
  const preview = h('div', { class: 'sys-csv' });
  async function previewCsv() {
    show(done, '');
    fill(preview);
    const p = period();
    if (!p) return;
    let csv;
    try {
      csv = await invoke('ledger_csv', p);
    } catch (e) {
      return showFailure(error, e);
    }
    const v = csvPreview(csv);
    fill(preview, h('p', { class: 'muted', text: `${count(v.rows)}줄 · 파일로 저장하면 이대로 들어갑니다.` }),
      h('pre', { class: 'log', text: v.head }), v.more ? h('p', { class: 'muted', text: v.more }) : null);
  }

  async function settle() {
    show(done, '');
    const r = await withSpinner(busy, '받은 결제를 확인하는 중…', () => invoke('ledger_sweep', { minConf: 1 }), error);
    if (!r) return;
    show(done, `장부에 넣음 ${count(r.settled)}건 · 기다리는 중 ${count(r.waiting)}건`);
    await refresh();
  }

  const choose = periods(now).map((p) =>
    h('button', { type: 'button', 'data-period': p.id, onclick: () => {
      from.value = ymdText(p.from);
      to.value = ymdText(p.to);
      loadRange();
    } }, p.label));

  const sweep = sweepCard();
  const auto = salesAutoCard();
  const vending = salesVendingCard();
  const remote = salesRemoteCard();
  // The till as last seen (address → state), and the orders whose books
  // are waited for (address → {kind, until}).
  let seen = null;
  const waited = new Map();
  let loadedAt = 0;
  let following = false;
  async function lookAtTill() {
    const states = await invoke('order_states').catch(() => null);
    if (!states) return;
    const looked = tillMoves(seen, states);
    seen = looked.seen;
    for (const m of looked.moved) waited.set(m.address, { kind: m.kind, until: Date.now() + BOOKING_MS });
  }

  async function refresh() {
    loadedAt = Date.now();
    // The till first: what it moves after this look, the next one sees.
    await lookAtTill();
    await Promise.all([loadRange(), loadPending(), sweep.refresh(), auto.refresh(), vending.refresh(), remote.refresh()]);
  }

  async function poll() {
    if (Date.now() - loadedAt >= RELOAD_MS) return refresh();
    if (following) return;
    following = true;
    try {
      await lookAtTill();
      for (const [address, w] of waited) if (w.until < Date.now()) waited.delete(address);
      if (!waited.size) return;
      const [range] = await Promise.all([loadRange(), loadPending()]);
      const kinds = new Map([...waited].map(([address, w]) => [address, w.kind]));
      for (const address of bookedOf(range, kinds)) waited.delete(address);
    } finally {
      following = false;
    }
  }

  const el = h('section', { class: 'screen', 'data-screen': 'sales' },
    h('h2', { text: '매출' }),
    h('div', { class: 'card' }, h('h3', { text: '기간 매출' }),
      h('div', { class: 'actions period' }, choose, h('label', { class: 'inline' }, from, ' ~ ', to),
        commandButton('ledger_range', '보기', loadRange)),
      summary, busy, error, done,
      h('div', { class: 'actions' }, commandButton('ledger_csv', 'CSV 미리 보기', previewCsv), commandButton('ledger_export', 'CSV로 저장', exportCsv)),
      preview),
    h('div', { class: 'card' }, h('h3', { text: '장부에 넣을 결제' }), pending,
      h('div', { class: 'actions' }, commandButton('ledger_sweep', '받은 결제 장부에 넣기', settle))),
    auto.el,
    vending.el,
    remote.el,
    sweep.el);
  return { el, refresh, poll, everyMs: ORDERS_POLL_MS, leave: () => { sweep.leave && sweep.leave(); auto.leave(); } };
}
