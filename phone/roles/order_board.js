// The kitchen board of the owner's and the staff's pages: orders sorted by
// what needs a hand first, each with the one step that moves it on. The
// move names the state the page saw, so a move raced by another phone is
// refused rather than made twice. `addrNote` adds to the address line,
// `moreButtons` to the row. The orders the answer or the list had no room
// for are counted under it.
import { $, note, num, show } from './page_basics.js';
import { call } from './sealed_call.js';

// The explanation of a step's button, for the pages' help.
export const ADVANCE_HELP = ['주문을 한 단계 옮깁니다.', '새 주문 → 만드는 중 → 나옴 → 전달 완료'];

export function orderBoard({ addrNote, moreButtons }) {
  const STATES = {
    paid: { label: '새 주문', button: '만들기 시작', next: 'making' },
    making: { label: '만드는 중', button: '나왔다고 알리기', next: 'ready' },
    ready: { label: '나옴', button: '전달 완료', next: 'done' },
    done: { label: '전달 완료' },
    unknown: { label: '확인 필요', button: '만들기 시작', next: 'making' },
    waiting: { label: '결제 기다리는 중' },
    short: { label: '덜 낸 결제' },
    expired: { label: '늦은 결제' },
  };
  const ORDER_RANK = { paid: 0, unknown: 1, making: 2, ready: 3, waiting: 4, short: 5, expired: 6, done: 7 };

  function itemsText(items) {
    if (!Array.isArray(items)) return '';
    return items
      .map((i) => (i && typeof i === 'object' ? String(i.name ?? '') + (num(i.qty) ? ' × ' + i.qty : '') : String(i)))
      .filter(Boolean)
      .join(', ');
  }

  const SHOWN_MAX = 60;

  function countLeftOut(n) {
    const out = $('orders-more');
    const count = document.createElement('span');
    count.textContent = String(n);
    // Three nodes, so that the words are translated around the number.
    const before = document.createElement('span');
    before.textContent = '그 밖에';
    const after = document.createElement('span');
    after.textContent = '건이 더 있습니다';
    out.replaceChildren(before, ' ', count, after);
    show(out, n > 0);
  }

  function draw(out) {
    const ul = $('orders');
    if (!out.ok) {
      note($('orders-out'), out.error, 'fail');
      return;
    }
    note($('orders-out'), '');
    const rows = (Array.isArray(out.data.orders) ? out.data.orders : []).filter((o) => o && typeof o.address === 'string');
    rows.sort((a, b) => (ORDER_RANK[a.state] ?? 8) - (ORDER_RANK[b.state] ?? 8) || (num(b.at) || 0) - (num(a.at) || 0));
    ul.replaceChildren();
    countLeftOut((num(out.data.left_out) || 0) + Math.max(0, rows.length - SHOWN_MAX));
    for (const o of rows.slice(0, SHOWN_MAX)) {
      const st = STATES[o.state] || { label: String(o.state) };
      const li = document.createElement('li');
      li.className = 'order ' + (STATES[o.state] ? o.state : 'other');
      li.dataset.address = o.address;
      li.dataset.state = String(o.state);
      const top = document.createElement('div');
      top.className = 'top';
      const title = document.createElement('span');
      title.textContent = (num(o.ticket) ? o.ticket + '번' : '주문') + (o.table ? ' · ' + o.table + '번 테이블' : '');
      const tag = document.createElement('span');
      tag.className = 'tag';
      tag.textContent = st.label;
      top.append(title, tag);
      const what = document.createElement('p');
      what.className = 'what';
      const amount = num(o.amount) !== null ? ' · ' + o.amount.toLocaleString('ko-KR') + ' ' + String(o.currency || '') : '';
      what.textContent = itemsText(o.items) + amount;
      const addr = document.createElement('div');
      addr.className = 'addr';
      addr.textContent = o.address + addrNote(o);
      li.append(top, what, addr);
      const row = document.createElement('div');
      row.className = 'row';
      if (st.next) {
        const btn = document.createElement('button');
        btn.type = 'button';
        btn.className = 'advance';
        btn.textContent = st.button;
        btn.addEventListener('click', () => advance(o, st.next, btn));
        row.append(btn);
      }
      row.append(...moreButtons(o));
      if (row.childElementCount) li.append(row);
      ul.append(li);
    }
    show($('orders-empty'), rows.length === 0);
  }

  async function advance(order, next, btn) {
    btn.disabled = true;
    const out = await call('/api/admin/state', { address: order.address, state: next, from: order.state });
    if (!out.ok) {
      btn.disabled = false;
      note($('orders-out'), out.error, 'fail');
    }
    draw(await call('/api/admin/states'));
  }

  return { draw };
}
