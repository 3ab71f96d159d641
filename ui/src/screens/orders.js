// The orders screen: the till's live order list, asked again every few
// seconds, with the state moves as buttons; and the asset deliveries still
// waiting to be sent.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { commandButton } from '../controls.js';
import { when, count } from '../format.js';
import { orderRows, nextStates, stateLabel, MOVE_LABELS } from '../orders.js';

export const ORDERS_POLL_MS = 3000;

export function ordersScreen() {
  const list = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const claims = h('div');
  const claimsCard = h('div', { class: 'card', hidden: true }, h('h3', { text: '보낼 자산' }), claims);
  let moving = false;

  async function move(address, state) {
    if (moving) return;
    moving = true;
    show(error, '');
    try {
      await invoke('set_order_state', { address, newState: state });
    } catch (e) {
      show(error, e.message);
    } finally {
      moving = false;
    }
    await refresh();
  }

  function renderOrders(rows) {
    if (!rows.length) return fill(list, h('p', { class: 'muted', text: '아직 주문이 없습니다.' }));
    fill(list, h('table', { class: 'txs orders' },
      h('thead', {}, h('tr', {}, ['번호', '상태', '메뉴', '자리', '시각', ''].map((t) => h('th', { text: t })))),
      h('tbody', {}, rows.map((r) =>
        h('tr', { 'data-order': r.address, 'data-state': r.state, class: `order ${r.state}` },
          h('td', { class: 'num', text: r.ticket ? String(r.ticket) : '—' }),
          h('td', { class: 'state', text: stateLabel(r.state) }),
          h('td', { text: r.items || r.note || `${r.address.slice(0, 10)}…` }),
          h('td', { text: r.table || '—' }),
          h('td', { text: when(r.at) }),
          h('td', {}, h('div', { class: 'moves' }, nextStates(r.state).map((s) =>
            commandButton('set_order_state', MOVE_LABELS[s], () => move(r.address, s), { class: 'small', 'data-move': s })))))))));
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
            show(error, e.message);
          }
          await loadClaims();
        }, { class: 'small' })))));
    } catch (e) {
      claimsCard.hidden = e.notFound;
      fill(claims, h('p', { class: 'error', text: e.message }));
    }
  }

  // Only the newest read draws: an older poll answering late would put a
  // moved order back in its old state.
  let generation = 0;
  async function refresh() {
    // A move in flight redraws when it ends; a poll now would draw the old state.
    if (moving) return;
    const mine = ++generation;
    const [states, saved] = await Promise.allSettled([invoke('order_states'), invoke('load_orders')]);
    if (mine !== generation) return;
    if (states.status === 'rejected') {
      if (!states.reason.notFound) show(error, states.reason.message);
      return;
    }
    renderOrders(orderRows(states.value, saved.status === 'fulfilled' ? saved.value : null));
    await loadClaims();
  }

  const el = h('section', { class: 'screen', 'data-screen': 'orders' },
    h('h2', { text: '주문' }),
    h('div', { class: 'card' }, h('h3', { text: '들어온 주문' }), list, error),
    claimsCard);
  return { el, refresh, everyMs: ORDERS_POLL_MS };
}
