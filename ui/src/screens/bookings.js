// The bookings screen: time-slot bookings with the free slots of the coming
// week, class sessions with their seats and waiting lists, and group buys
// with their shipping and refunds. Each card shows only when its commands
// are there.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { money, rvn, count } from '../format.js';
import { ymd, tzOffsetMin } from '../calendar.js';
import {
  bookingRows, takenSlots, slotDays, dayLabel, clock, readSession, startsText, seatsLine, sessionPeople,
  readSeatBooking, readWaybill, readWindowHours, groupItem, newSessionId, bookingKinds, sampleLine,
} from '../bookings.js';

const nowUnix = () => Math.floor(Date.now() / 1000);

function randomHex() {
  const b = new Uint8Array(6);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

function errorLine() {
  return h('p', { class: 'error', role: 'alert', hidden: true });
}

// Runs a change and shows its failure; answers the value or undefined.
async function change(errorEl, work) {
  show(errorEl, '');
  try {
    return await work();
  } catch (e) {
    showFailure(errorEl, e);
    return undefined;
  }
}

// ---------------------------------------------------------------------------

function slotBookings() {
  const list = h('div');
  const error = errorLine();
  const slots = h('div', { class: 'bookings-slots' });
  const length = h('input', { type: 'text', name: 'slot-minutes', inputmode: 'numeric', value: '60', size: 4 });
  let rows = [];

  async function load() {
    let answer;
    try {
      answer = await invoke('booking_list', { nowUnix: nowUnix() });
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    rows = bookingRows(answer);
    if (!rows.length) return fill(list, h('p', { class: 'muted', text: '다가오는 예약이 없습니다.' }));
    fill(list, h('table', { class: 'txs' },
      h('thead', {}, h('tr', {}, ['날짜', '시각', '길이', '상태', ''].map((t) => h('th', { text: t })))),
      h('tbody', {}, rows.map((r) => h('tr', { 'data-booking': r.addr, 'data-state': r.state },
        h('td', { text: dayLabel(r.at) }),
        h('td', { text: clock(r.at) }),
        h('td', { text: r.minutes ? `${r.minutes}분` : '—' }),
        h('td', { text: r.label }),
        h('td', {}, r.state === 'cancelled' ? null : commandButton('booking_cancel', '예약 취소', () => cancel(r), { class: 'small' })))))));
  }

  async function cancel(r) {
    if (!(await window.confirm(`${dayLabel(r.at)} ${clock(r.at)} 예약을 취소할까요? 결제된 예약이면 환불은 주문 화면에서 따로 해 주세요.`))) return;
    await change(error, () => invoke('booking_cancel', { addr: r.addr }));
    await load();
  }

  async function findSlots() {
    const minutes = Number(String(length.value).trim());
    if (!Number.isInteger(minutes) || minutes < 15 || minutes > 1440) return show(error, '예약 길이는 15분에서 1440분 사이로 적어 주세요.');
    let shop = null;
    try {
      shop = await invoke('shop_load');
    } catch (e) {
      if (!e.notFound) return showFailure(error, e);
    }
    const now = new Date();
    const answer = await change(error, () => invoke('booking_slots', {
      shop, taken: takenSlots(rows), minutes, nowUnix: Math.floor(now.getTime() / 1000), tzOffsetMin: tzOffsetMin(now),
    }));
    if (!answer) return;
    const days = slotDays(answer);
    fill(slots, days.length === 0
      ? h('p', { class: 'muted', text: '앞으로 7일 동안 빈 시간이 없습니다. 가게 화면의 영업시간을 확인해 주세요.' })
      : h('dl', { class: 'facts' }, days.flatMap((d) => [h('dt', { text: d.label }), h('dd', { text: d.times.map((t) => t.text).join(' · ') })])));
  }

  const el = card('booking_list', 'slot-bookings', h('h3', { text: '시간 예약' }), list, error,
    h('h4', { text: '빈 시간 (앞으로 7일)' }),
    h('div', { class: 'actions' }, h('label', { class: 'inline' }, '예약 길이', length, '분'),
      commandButton('booking_slots', '빈 시간 보기', findSlots)),
    slots);
  return { el, refresh: load };
}

// ---------------------------------------------------------------------------

function classSessions() {
  const list = h('div');
  const error = errorLine();
  const formError = errorLine();
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  let editing = '';
  let currency = 'KRW';

  const field = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', ...props });
  const inputs = {
    title: field('title'),
    starts: field('starts', { type: 'datetime-local' }),
    minutes: field('minutes', { inputmode: 'numeric', value: '60', size: 5 }),
    seats: field('seats', { inputmode: 'numeric', value: '8', size: 4 }),
    price: field('price', { inputmode: 'decimal', placeholder: '무료면 비워 두세요' }),
    place: field('place'),
    note: h('textarea', { name: 'note', rows: 2 }),
  };
  const formTitle = h('h4', { text: '새 수업' });
  const save = commandButton('session_save', '수업 저장', () => {}, { type: 'submit' });
  const stopEditing = h('button', { type: 'button', hidden: true, onclick: () => edit(null) }, '새 수업으로');

  function edit(s) {
    editing = s ? s.id : '';
    formTitle.textContent = s ? `고치는 중: ${s.title}` : '새 수업';
    stopEditing.hidden = !s;
    inputs.title.value = s ? s.title : '';
    inputs.starts.value = s && typeof s.starts === 'string' ? s.starts : '';
    inputs.minutes.value = s ? String(s.minutes) : '60';
    inputs.seats.value = s ? String(s.seats) : '8';
    inputs.price.value = s && s.price > 0 ? String(s.price) : '';
    inputs.place.value = s ? s.place || '' : '';
    inputs.note.value = s ? s.note || '' : '';
    show(formError, '');
  }

  async function submit(ev) {
    ev.preventDefault();
    show(done, '');
    const r = readSession(Object.fromEntries(Object.entries(inputs).map(([k, v]) => [k, v.value])));
    if (!r.ok) return show(formError, r.error);
    const id = editing || newSessionId(Date.now(), randomHex());
    const saved = await change(formError, () => invoke('session_save', { id, ...r.fields, currency, nowUnix: nowUnix() }));
    if (!saved) return;
    show(done, `저장했습니다: ${saved.title}`);
    edit(null);
    await load();
  }

  function bookForm(s) {
    const name = field('book-name', { placeholder: '이름' });
    const phone = field('book-phone', { placeholder: '전화 (없어도 됨)', inputmode: 'tel' });
    const people = field('book-people', { value: '1', size: 3, inputmode: 'numeric' });
    return h('form', { class: 'actions', 'data-form': 'session-book', onsubmit: async (ev) => {
      ev.preventDefault();
      const r = readSeatBooking(name.value, phone.value, people.value);
      if (!r.ok) return show(error, r.error);
      const got = await change(error, () => invoke('session_book', { id: s.id, name: r.name, phone: r.phone, people: r.people, nowUnix: nowUnix() }));
      if (!got) return;
      await load();
      show(error, '');
      const note = list.querySelector(`[data-session="${CSS.escape(s.id)}"] .session-said`);
      if (note) show(note, got.message);
    } }, name, phone, h('label', { class: 'inline' }, people, '명'), commandButton('session_book', '예약 받기', () => {}, { type: 'submit', class: 'small' }));
  }

  async function cancelSeat(s, p) {
    if (!(await window.confirm(`${s.title}: ${p.name}님의 ${p.waiting ? '대기' : '예약'}를 취소할까요?`))) return;
    const got = await change(error, () => invoke('session_cancel', { id: s.id, name: p.name, nowUnix: nowUnix() }));
    await load();
    if (got) {
      const note = list.querySelector(`[data-session="${CSS.escape(s.id)}"] .session-said`);
      if (note) show(note, got.message);
    }
  }

  async function remove(s) {
    const people = sessionPeople(s).length;
    const warn = people ? ` 예약한 ${people}분께는 따로 알려 주세요.` : '';
    if (!(await window.confirm(`「${s.title}」 수업을 지울까요?${warn}`))) return;
    await change(error, () => invoke('session_remove', { id: s.id }));
    if (editing === s.id) edit(null);
    await load();
  }

  async function load() {
    let answer;
    try {
      answer = await invoke('session_list');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    const sessions = answer && Array.isArray(answer.sessions) ? answer.sessions : [];
    if (!sessions.length) return fill(list, h('p', { class: 'muted', text: '아직 수업이 없습니다. 아래에서 만들어 보세요.' }));
    fill(list, sessions.map((s) => h('div', { class: 'bookings-session', 'data-session': s.id },
      h('p', {}, h('strong', { text: s.title }), ` · ${startsText(s.starts)} · ${count(s.minutes)}분`),
      facts([['자리', seatsLine(s)], ['값', s.free ? '무료' : money(s.price, s.currency)], ['장소', s.place || '—']]),
      s.note ? h('p', { class: 'muted', text: s.note }) : null,
      sessionPeople(s).length ? h('ul', {}, sessionPeople(s).map((p) => h('li', { 'data-person': p.name },
        `${p.waiting ? '대기 · ' : ''}${p.name} · ${p.people}명${p.phone ? ` · ${p.phone}` : ''} `,
        commandButton('session_cancel', '취소', () => cancelSeat(s, p), { class: 'small' })))) : null,
      h('p', { class: 'ok session-said', role: 'status', hidden: true }),
      bookForm(s),
      h('div', { class: 'actions' },
        commandButton('session_save', '고치기', () => edit(s), { class: 'small' }),
        commandButton('session_remove', '수업 지우기', () => remove(s), { class: 'small' })))));
  }

  async function refresh() {
    try {
      const p = await invoke('shop_load');
      if (p && typeof p.currency === 'string' && /^[A-Za-z]{3}$/.test(p.currency)) currency = p.currency.toUpperCase();
    } catch (_) {
      // Without a shop profile the prices are in won.
    }
    await load();
  }

  const form = h('form', { class: 'send', 'data-form': 'session', onsubmit: submit },
    formTitle,
    h('label', {}, '수업 이름', inputs.title),
    h('label', {}, '시작', inputs.starts),
    h('label', {}, '길이 (분)', inputs.minutes),
    h('label', {}, '자리 수', inputs.seats),
    h('label', {}, '값', inputs.price),
    h('label', {}, '장소', inputs.place),
    h('label', {}, '안내', inputs.note),
    h('div', { class: 'actions' }, save, stopEditing), formError, done);

  const el = card('session_list', 'sessions', h('h3', { text: '수업' }), list, error, form);
  return { el, refresh };
}

// ---------------------------------------------------------------------------

function groupBuys() {
  const summary = h('div');
  const items = h('div');
  const error = errorLine();
  const windowInput = h('input', { type: 'text', name: 'window-hours', inputmode: 'numeric', size: 4 });
  let carriers = [];

  async function load() {
    const now = new Date();
    let o;
    try {
      o = await invoke('gb_overview', { todayYmd: ymd(now), nowUnix: Math.floor(now.getTime() / 1000) });
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    carriers = Array.isArray(o.carriers) ? o.carriers.filter((c) => typeof c === 'string') : [];
    if (document.activeElement !== windowInput) windowInput.value = Number.isInteger(o.window_h) ? String(o.window_h) : '';
    const problems = Array.isArray(o.problems) ? o.problems : [];
    const offered = Array.isArray(o.newly_offered) ? o.newly_offered : [];
    fill(summary,
      facts([['보낼 주문', `${count(o.to_ship)}건`], ['환불할 주문', `${count(o.refund_due)}건`]]),
      problems.map((p) => h('p', { class: 'notice', 'data-problem': p.item, text: `${p.item}: ${p.why}` })),
      offered.length ? h('p', { class: 'notice', text: `대기하던 ${offered.length}분께 주문 기회가 넘어갔습니다. 연락해 주세요.` }) : null);
    const rows = (Array.isArray(o.items) ? o.items : []).map(groupItem);
    fill(items, rows.length === 0
      ? h('p', { class: 'muted', text: '공동구매 메뉴가 없습니다. 가게 화면의 메뉴에서 공동구매 조건을 정하면 여기 나옵니다.' })
      : rows.map(itemView));
  }

  function shipForm(g, o) {
    const carrier = h('select', { name: 'carrier' }, carriers.map((c) => h('option', { value: c, text: c })));
    const number = h('input', { type: 'text', name: 'waybill', inputmode: 'numeric', autocomplete: 'off', size: 14, placeholder: '송장번호' });
    return h('form', { class: 'actions', 'data-form': 'ship', onsubmit: async (ev) => {
      ev.preventDefault();
      const w = readWaybill(number.value);
      if (!w.ok) return show(error, w.error);
      if (await change(error, () => invoke('gb_ship_set', { order: o.order, carrier: carrier.value, number: w.number, nowUnix: nowUnix() })) !== undefined) await load();
    } }, carrier, number, commandButton('gb_ship_set', '송장 넣기', () => {}, { type: 'submit', class: 'small' }));
  }

  function itemView(g) {
    return h('div', { class: 'bookings-group', 'data-item': g.item, 'data-state': g.state },
      h('p', {}, h('strong', { text: g.item }), ` · ${g.label}`),
      facts([['마감', g.deadline], ['수령', g.pickup], ['결제 수량', g.progress], ['남은 수량', count(g.left)]]),
      g.orders.length ? h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, ['주문', '수량', '금액', '배송', ''].map((t) => h('th', { text: t })))),
        h('tbody', {}, g.orders.map((o) => h('tr', { 'data-order': o.order },
          h('td', { text: o.order }),
          h('td', { class: 'num', text: count(o.qty) }),
          h('td', { class: 'num', text: rvn(o.rvn) }),
          h('td', {}, o.ship ? (o.ship.url
            ? h('a', { href: o.ship.url, target: '_blank', rel: 'noreferrer', text: `${o.ship.carrier} ${o.ship.number}` })
            : `${o.ship.carrier ?? ''} ${o.ship.number ?? ''}`) : (o.refunded ? '—' : shipForm(g, o))),
          h('td', {}, o.refunded ? '환불함' : o.refundDue
            ? commandButton('gb_refund_mark', '환불한 것으로 표시', () => markRefunded(g, o), { class: 'small' }) : null))))) : null,
      g.waiting.length ? [h('h4', { text: '대기 명단' }), h('ul', {}, g.waiting.map((w) => h('li', { 'data-wait': String(w.id) },
        `${w.name || '이름 없음'} · ${count(w.qty)}개 · ${w.label}${w.contact ? ` · ${w.contact}` : ''} `,
        commandButton('gb_wait_cancel', '대기 취소', () => cancelWait(w), { class: 'small' }))))] : null);
  }

  async function markRefunded(g, o) {
    if (!(await window.confirm(`주문 ${o.order}의 「${g.item}」을(를) 환불한 것으로 표시할까요? 돈은 이 버튼으로 나가지 않습니다. 환불은 주문 화면에서 먼저 해 주세요.`))) return;
    await change(error, () => invoke('gb_refund_mark', { order: o.order, item: g.item }));
    await load();
  }

  async function cancelWait(w) {
    if (!(await window.confirm(`${w.name || '이 분'}의 대기 신청을 취소할까요?`))) return;
    await change(error, () => invoke('gb_wait_cancel', { id: w.id }));
    await load();
  }

  async function setWindow(ev) {
    ev.preventDefault();
    const r = readWindowHours(windowInput.value);
    if (!r.ok) return show(error, r.error);
    if (await change(error, () => invoke('gb_window_set', { hours: r.hours })) !== undefined) await load();
  }

  const el = card('gb_overview', 'group-buys', h('h3', { text: '공동구매' }), summary,
    h('form', { class: 'actions', 'data-form': 'gb-window', onsubmit: setWindow },
      h('label', { class: 'inline' }, '대기자에게 주는 주문 시간', windowInput, '시간'),
      commandButton('gb_window_set', '정하기', () => {}, { type: 'submit', class: 'small' })),
    error, items);
  return { el, refresh: load };
}

// ---------------------------------------------------------------------------

// What shops that take bookings put on their menu: the built-in business
// kinds, one shown at a time.
function kindExamples() {
  const pick = h('select', { name: 'kind' });
  const shown = h('div');
  const error = errorLine();
  let loaded = false;

  async function showKind() {
    const k = await change(error, () => invoke('trade_get', { id: pick.value }));
    if (!k) return;
    const items = Array.isArray(k.sample) ? k.sample : [];
    fill(shown, h('p', { class: 'muted', text: k.why || '' }),
      items.length ? h('table', { class: 'txs' }, h('tbody', {}, items.map((i) =>
        h('tr', {}, h('td', { text: sampleLine(i) }), h('td', { class: 'num', text: money(i.price) }))))) : null);
  }

  async function refresh() {
    if (loaded) return;
    let list;
    try {
      list = await invoke('trade_list');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    const kinds = bookingKinds(list);
    fill(pick, kinds.map((k) => h('option', { value: k.id, text: k.name })));
    loaded = true;
    el.hidden = kinds.length === 0;
    if (kinds.length) await showKind();
  }

  const el = card('trade_list', 'kinds', h('h3', { text: '예약을 받는 업종의 예시' }),
    h('div', { class: 'actions' }, h('label', { class: 'inline' }, '업종', pick), commandButton('trade_get', '보기', showKind, { class: 'small' })),
    error, shown);
  pick.addEventListener('change', showKind);
  return { el, refresh };
}

export function bookingsScreen() {
  const parts = [slotBookings(), classSessions(), groupBuys(), kindExamples()];
  const el = h('section', { class: 'screen', 'data-screen': 'bookings' },
    h('h2', { text: '예약' }), parts.map((p) => p.el));
  // The lists are drawn anew on each read: a card the owner is typing in
  // waits for the next one.
  const typing = (part) => part.el.contains(document.activeElement) && /^(INPUT|TEXTAREA|SELECT)$/.test(document.activeElement.tagName);
  return { el, refresh: () => Promise.all(parts.filter((p) => !typing(p)).map((p) => p.refresh())), everyMs: 60000 };
}
