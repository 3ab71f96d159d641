// The staff's page: the kitchen board, refunds within the day's limit
// (at most one per intent, also when an answer is lost), members, the door
// check, and questions to the assistant while it is awake. Every call goes
// sealed with the staff's token.
'use strict';
import { ADVANCE_HELP, orderBoard } from '../roles/order_board.js';
import { $, checkedGroups, fact, groupChecks, note, num, pageViews, show } from '../roles/page_basics.js';
import { askBox, call } from '../roles/sealed_call.js';

// ---- views ----
const views = pageViews(['orders', 'refund', 'members', 'door', 'ask'], (name) => {
  if (name === 'orders') loadOrders();
  if (name === 'refund') loadLimits();
});

// ---- order board ----
let paidAddresses = new Set(); // orders whose payment reached the wallet

function refundButton(order) {
  const refund = document.createElement('button');
  refund.type = 'button';
  refund.className = 'plain';
  refund.textContent = '환불';
  refund.addEventListener('click', () => startRefundFor(order));
  return refund;
}

const board = orderBoard({
  addrNote: (o) => (paidAddresses.has(o.address) ? ' · 입금 확인' : ''),
  moreButtons: (o) => [refundButton(o)],
});

let ordersBusy = false;
async function loadOrders() {
  if (ordersBusy) return;
  ordersBusy = true;
  try {
    const [payments, states] = await Promise.all([call('/api/admin/orders'), call('/api/admin/states')]);
    if (payments.ok && Array.isArray(payments.data.payments)) {
      paidAddresses = new Set(payments.data.payments.map((p) => p && p.address).filter((a) => typeof a === 'string'));
    }
    board.draw(states);
  } finally {
    ordersBusy = false;
  }
}
$('orders-reload').addEventListener('click', loadOrders);
setInterval(() => {
  if (views.current() === 'orders') loadOrders();
}, 20000);

// ---- refunds: at most one refund per intent, also when an answer is lost ----
const PENDING_KEY = 'qs-refund-pending';
const HEX32 = /^[0-9a-f]{32}$/;
let currency = '';

function readPending() {
  try {
    const p = JSON.parse(sessionStorage.getItem(PENDING_KEY) || 'null');
    return p && typeof p === 'object' && HEX32.test(String(p.id)) ? p : null;
  } catch {
    return null;
  }
}
function clearPending() {
  try {
    sessionStorage.removeItem(PENDING_KEY);
  } catch {
    // nothing stored, nothing to clear
  }
  lockForm(false);
}
function lockForm(on) {
  for (const id of ['r-order', 'r-to', 'r-krw', 'r-reason']) $(id).readOnly = on;
  show($('r-pending'), on);
}
function restorePending() {
  const p = readPending();
  if (!p) return;
  $('r-order').value = String(p.order ?? '');
  $('r-to').value = String(p.to ?? '');
  $('r-krw').value = num(p.krw) === null ? '' : String(p.krw);
  $('r-reason').value = String(p.reason ?? '');
  lockForm(true);
}

function startRefundFor(order) {
  views.open('refund');
  if (readPending()) return; // the open intent comes first
  $('r-order').value = order.address;
  if (num(order.amount) !== null) $('r-krw').value = String(order.amount);
}

function money(v) {
  return num(v) === null ? '—' : v.toLocaleString('ko-KR') + (currency ? ' ' + currency : '');
}

let refundsPaused = false;
async function loadLimits() {
  const dl = $('limits');
  const out = await call('/api/staff/refund/limits');
  dl.replaceChildren();
  if (!out.ok) {
    note($('limits-out'), out.error, 'fail');
    return;
  }
  const l = out.data;
  currency = typeof l.currency === 'string' ? l.currency : '';
  $('r-krw-label').textContent = currency ? '금액 (' + currency + ')' : '금액';
  fact(dl, '한 번에 최대', money(l.once));
  fact(dl, '오늘 남은 한도', money(l.left));
  fact(dl, '오늘 환불한 금액', money(l.used));
  refundsPaused = !(num(l.once) > 0);
  note($('limits-out'), refundsPaused ? '환율을 읽지 못해 직원 환불을 잠시 멈췄어요. 사장님께 부탁해 주세요.' : '', 'fail');
  $('r-send').disabled = refundsPaused;
}

function sameIntent(req, intent) {
  if (!req || typeof req !== 'object') return false;
  return (
    req.order_address === intent.order &&
    req.to === intent.to &&
    Number(req.amount) === Number(intent.krw) &&
    (req.reason === undefined || req.reason === null || req.reason === intent.reason)
  );
}

let sending = false;
$('r-send').addEventListener('click', async () => {
  if (sending || refundsPaused) return;
  const out = $('r-out');
  let intent = readPending();
  if (!intent) {
    const krw = Number($('r-krw').value);
    const to = $('r-to').value.trim();
    const order = $('r-order').value.trim();
    if (!to || !order || !(krw > 0)) {
      note(out, '주문 주소, 돌려줄 주소와 금액을 넣어 주세요.', 'fail');
      return;
    }
    const id = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');
    intent = { id, order, to, krw, reason: $('r-reason').value.trim() };
    try {
      sessionStorage.setItem(PENDING_KEY, JSON.stringify(intent));
    } catch {
      note(out, '이 브라우저에 환불 요청을 저장하지 못해 보내지 않았습니다.', 'fail');
      return;
    }
    lockForm(true);
  }
  sending = true;
  $('r-send').disabled = true;
  note(out, '보내는 중…');
  const res = await call('/api/staff/refund', {
    to: intent.to,
    krw: intent.krw,
    reason: intent.reason,
    passphrase: null,
    order_address: intent.order,
    request_id: intent.id,
  });
  sending = false;
  $('r-send').disabled = refundsPaused;
  if (res.ok) {
    clearPending();
    const a = res.data;
    const parts = ['환불했습니다.', money(num(a.amount) ?? num(a.krw))];
    if (num(a.rvn) !== null) parts.push(a.rvn.toLocaleString('ko-KR', { maximumFractionDigits: 8 }) + ' RVN');
    if (num(a.left) !== null) parts.push('오늘 남은 한도', money(a.left));
    note(out, parts, 'good');
    for (const id of ['r-order', 'r-to', 'r-krw', 'r-reason']) $(id).value = '';
    loadLimits();
    return;
  }
  const d = res.data || {};
  if (res.reached && d.refund_outcome === 'not_sent' && d.request_id === intent.id && sameIntent(d.request, intent)) {
    clearPending();
    note(out, [d.error, '전송되지 않았습니다. 주소와 금액을 확인한 뒤 환불 버튼을 다시 눌러 새 요청을 시작하세요.'], 'fail');
    return;
  }
  // Outcome unknown or refused for now: the same request goes again.
  note(out, [res.error, '같은 요청이 남아 있습니다. 환불 버튼을 다시 누르면 같은 요청으로 확인합니다.'], 'fail');
});

// ---- members ----
let policy = null;
let member = null;

async function ensurePolicy() {
  if (policy) return policy;
  const out = await call('/api/scan/member-policy');
  if (out.ok) policy = out.data;
  return policy;
}

const STATUS = { active: '사용 중', ending: '곧 끝남', over: '끝남' };

function untilText(until) {
  const m = /^(\d{4})(\d{2})(\d{2})$/.exec(String(until == null ? '' : until));
  return m ? m[1] + '. ' + Number(m[2]) + '. ' + Number(m[3]) + '.' : '';
}

$('m-search').addEventListener('click', async () => {
  const q = $('m-q').value.trim();
  const ul = $('m-list');
  ul.replaceChildren();
  const out = await call('/api/scan/member-search?q=' + encodeURIComponent(q));
  if (!out.ok) {
    note($('m-out'), out.error, 'fail');
    return;
  }
  const rows = Array.isArray(out.data.results) ? out.data.results : [];
  note($('m-out'), rows.length ? (out.data.more ? '30명만 보입니다. 더 좁혀 찾아 주세요.' : '') : '찾은 회원이 없습니다.');
  for (const r of rows) {
    if (!r || typeof r.code !== 'string') continue;
    const li = document.createElement('li');
    li.className = 'order';
    const top = document.createElement('div');
    top.className = 'top';
    const name = document.createElement('span');
    name.textContent = (r.name ? String(r.name) : '이름 없음') + ' · ' + r.code;
    const tag = document.createElement('span');
    tag.className = 'tag';
    tag.textContent = STATUS[r.status] || String(r.status ?? '');
    top.append(name, tag);
    const what = document.createElement('p');
    what.className = 'what';
    what.textContent = [untilText(r.until) && untilText(r.until) + '까지', num(r.visits_left) !== null ? '남은 횟수 ' + r.visits_left : '']
      .filter(Boolean)
      .join(' · ');
    const row = document.createElement('div');
    row.className = 'row';
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'plain';
    btn.textContent = '자세히';
    btn.addEventListener('click', () => openMember(r.code));
    row.append(btn);
    li.append(top, what, row);
    ul.append(li);
  }
});

async function openMember(code) {
  const card = $('m-card');
  show(card, true);
  note($('m-card-out'), '');
  const [out, p] = await Promise.all([call('/api/scan/member-info?code=' + encodeURIComponent(code)), ensurePolicy()]);
  const dl = $('m-info');
  dl.replaceChildren();
  if (!out.ok) {
    $('m-title').textContent = code;
    note($('m-card-out'), out.error, 'fail');
    return;
  }
  const m = out.data.member && typeof out.data.member === 'object' ? out.data.member : out.data;
  member = { code, groups: Array.isArray(m.groups) ? m.groups.filter((g) => typeof g === 'string') : [] };
  $('m-title').textContent = (m.name ? String(m.name) : '이름 없음') + ' · ' + code;
  if (m.phone) fact(dl, '전화', String(m.phone));
  if (m.kind) fact(dl, '회원권', String(m.kind));
  const until = untilText(m.expires ?? m.until);
  if (until) fact(dl, '마지막 날', until);
  $('m-memo').value = typeof m.note === 'string' ? m.note : typeof m.memo === 'string' ? m.memo : '';
  const groups = p && Array.isArray(p.groups) ? p.groups.filter((g) => typeof g === 'string') : [];
  groupChecks($('m-groups'), groups, member.groups);
  show($('m-groups-box'), groups.length > 0);
}

$('m-groups-save').addEventListener('click', async () => {
  if (!member) return;
  const groups = checkedGroups($('m-groups'));
  const out = await call('/api/scan/member-groups', { code: member.code, groups });
  note($('m-card-out'), out.ok ? '분류를 저장했습니다.' : out.error, out.ok ? 'good' : 'fail');
});
$('m-memo-save').addEventListener('click', async () => {
  if (!member) return;
  const out = await call('/api/scan/member-memo', { code: member.code, text: $('m-memo').value });
  note($('m-card-out'), out.ok ? '메모를 저장했습니다.' : out.error, out.ok ? 'good' : 'fail');
});

// ---- door check ----
let latestCheck = 0;
$('d-check').addEventListener('click', async () => {
  const q = $('d-q').value.trim();
  if (!q) return;
  const mine = ++latestCheck;
  const out = await call('/api/scan/check', { query: q });
  if (mine !== latestCheck) return;
  const v = $('d-verdict');
  const dl = $('d-facts');
  dl.replaceChildren();
  show(v, true);
  if (!out.ok) {
    v.className = 'verdict none';
    v.textContent = out.error;
    return;
  }
  const a = out.data;
  if (!a.found) {
    v.className = 'verdict none';
    v.textContent = '찾지 못함';
    return;
  }
  v.className = a.valid === true ? 'verdict yes' : 'verdict no';
  v.textContent = a.valid === true ? '들어오세요' : '안 됩니다';
  if (a.valid !== true && a.why) fact(dl, '이유', String(a.why));
  if (a.name) fact(dl, '이름', String(a.name));
  if (a.asset) fact(dl, '코드', String(a.asset));
  if (a.left != null) fact(dl, '남은 것', String(a.left));
});

// ---- questions to the assistant: only while it is awake ----
if (window.Tavik && typeof window.Tavik.status === 'function') {
  const askTab = document.querySelector('nav button[data-view=ask]');
  show(askTab, false);
  window.Tavik.status().then((awake) => show(askTab, awake === true));
}
askBox();

window.QUORN_HELP = {
  '#r-send': ['결제한 주소로 돈을 돌려줍니다.', '답을 받지 못하면 같은 요청이 남아, 다시 눌러도 두 번 나가지 않습니다.'],
  '.advance': ADVANCE_HELP,
  '#m-q': ['이름 일부, 회원 번호 또는 전화 끝 4자리로 찾습니다.', ''],
};
restorePending();
loadOrders();
