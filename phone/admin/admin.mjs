// The owner's page: the shop's state with the kitchen board and new
// payments, the shop's profile and menu, the computer, and questions to the
// assistant. Every call goes sealed with the owner's token.
'use strict';
import { ADVANCE_HELP, orderBoard } from '../roles/order_board.js';
import { $, fact, note, num, pageViews, show } from '../roles/page_basics.js';
import { askBox, call } from '../roles/sealed_call.js';

const rvn = (v) => (num(v) === null ? '—' : num(v).toLocaleString('ko-KR', { maximumFractionDigits: 8 }) + ' RVN');
const when = (sec) => (num(sec) ? new Date(num(sec) * 1000).toLocaleString('ko-KR') : '—');

// ---- views ----
const views = pageViews(['home', 'shop', 'machine', 'ask'], (name) => {
  if (name === 'home') refreshHome();
  if (name === 'shop') loadShop();
  if (name === 'machine') loadMachine();
  if (name === 'ask') mountAsk();
});

// ---- home: status, payments, order board ----
function drawStatus(out) {
  const dl = $('status');
  dl.replaceChildren();
  if (!out.ok) {
    note($('status-out'), out.error, 'fail');
    return;
  }
  note($('status-out'), '');
  const s = out.data;
  const node = s.node && typeof s.node === 'object' ? s.node : {};
  const behind = num(node.behind);
  fact(dl, '레이븐 서버', node.synced === true ? '따라잡음' : behind ? '따라잡는 중' : '확인 중');
  if (node.synced !== true && behind) fact(dl, '남은 블록', String(behind));
  if (num(node.tip_time)) fact(dl, '마지막 블록', when(node.tip_time));
  const bal = s.balance && typeof s.balance === 'object' ? s.balance : {};
  fact(dl, '잔액', rvn(bal.confirmed));
  if (num(bal.unconfirmed)) fact(dl, '확인 기다리는 돈', rvn(bal.unconfirmed));
  const lock = s.lock && typeof s.lock === 'object' ? s.lock : {};
  fact(dl, '지갑', lock.encrypted === false ? '암호 없음' : lock.unlocked === true ? '열림' : '잠김');
}

let seenPayments = null; // the first list is the baseline

function paymentKey(p) {
  if (p && typeof p.txid === 'string' && p.txid) return 'tx:' + p.txid;
  if (p && typeof p.address === 'string' && p.address) return 'ad:' + p.address;
  return null;
}

function chime() {
  try {
    if (navigator.vibrate) navigator.vibrate([90, 60, 90]);
  } catch {
    // no vibration on this device
  }
  try {
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    const ctx = new Ctx();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.2, ctx.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, ctx.currentTime + 0.4);
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + 0.4);
    osc.onended = () => ctx.close();
  } catch {
    // no sound without a tap first
  }
}

function takePayments(out) {
  if (!out.ok) return;
  const list = Array.isArray(out.data.payments) ? out.data.payments : [];
  const keys = list.map(paymentKey).filter(Boolean);
  if (seenPayments === null) {
    seenPayments = new Set(keys);
    return;
  }
  const fresh = keys.filter((k) => !seenPayments.has(k));
  for (const k of fresh) seenPayments.add(k);
  if (fresh.length) {
    note($('pay-out'), '새 돈이 들어왔습니다.', 'good');
    chime();
  }
}

const board = orderBoard({ addrNote: (o) => (o.unverified ? ' · 확인 안 된 결제' : ''), moreButtons: () => [] });

let homeBusy = false;
async function refreshHome() {
  if (homeBusy) return;
  homeBusy = true;
  try {
    const [status, payments, states] = await Promise.all([
      call('/api/admin/status'),
      call('/api/admin/orders'),
      call('/api/admin/states'),
    ]);
    drawStatus(status);
    takePayments(payments);
    board.draw(states);
  } finally {
    homeBusy = false;
  }
}

let auto = true;
$('auto').addEventListener('click', () => {
  auto = !auto;
  $('auto').textContent = auto ? '자동 새로고침 끄기' : '자동 새로고침 켜기';
});
setInterval(() => {
  if (auto && views.current() === 'home') refreshHome();
}, 3000);

// ---- shop profile and menu ----
const TEXT_FIELDS = ['name', 'name_en', 'description', 'location', 'phone'];
let menu = [];

function drawMenu() {
  const box = $('menu');
  box.replaceChildren();
  menu.forEach((row, i) => {
    const line = document.createElement('div');
    line.className = 'menu-row';
    const name = document.createElement('input');
    name.type = 'text';
    name.placeholder = '메뉴 이름';
    name.value = typeof row.name === 'string' ? row.name : '';
    name.addEventListener('input', () => { row.name = name.value; });
    const price = document.createElement('input');
    price.type = 'number';
    price.inputMode = 'decimal';
    price.placeholder = '가격';
    price.value = num(row.price) === null ? '' : String(row.price);
    price.addEventListener('input', () => {
      const v = price.value.trim() === '' ? null : Number(price.value);
      row.price = v === null || Number.isFinite(v) ? v : null;
    });
    const del = document.createElement('button');
    del.type = 'button';
    del.className = 'plain';
    del.textContent = '빼기';
    del.addEventListener('click', () => {
      menu.splice(i, 1);
      drawMenu();
    });
    line.append(name, price, del);
    box.append(line);
  });
}

async function loadShop() {
  note($('shop-out'), '불러오는 중…');
  const out = await call('/api/admin/shop');
  if (!out.ok) {
    note($('shop-out'), out.error, 'fail');
    return;
  }
  note($('shop-out'), '');
  const shop = out.data.shop && typeof out.data.shop === 'object' ? out.data.shop : {};
  for (const f of TEXT_FIELDS) $('f-' + f).value = typeof shop[f] === 'string' ? shop[f] : '';
  $('f-pickup').checked = shop.pickup === true;
  $('f-delivery').checked = shop.delivery === true;
  const cur = typeof shop.currency === 'string' && shop.currency ? shop.currency : 'KRW';
  const sel = $('f-currency');
  if (![...sel.options].some((o) => o.value === cur)) {
    const o = document.createElement('option');
    o.value = cur;
    o.textContent = cur;
    sel.append(o);
  }
  sel.value = cur;
  menu = Array.isArray(shop.menu) ? shop.menu.map((r) => (r && typeof r === 'object' ? { ...r } : { name: String(r), price: null, image: null })) : [];
  drawMenu();
}

$('add-row').addEventListener('click', () => {
  menu.push({ name: '', price: null, image: null });
  drawMenu();
});

// The profile is read again right before publishing, so members this
// page does not edit (and changes made elsewhere meanwhile) survive.
async function publish(btn) {
  btn.disabled = true;
  try {
    const fresh = await call('/api/admin/shop');
    if (!fresh.ok) {
      note($('shop-out'), fresh.error, 'fail');
      return;
    }
    const base = fresh.data.shop && typeof fresh.data.shop === 'object' && !Array.isArray(fresh.data.shop) ? fresh.data.shop : {};
    const shop = { ...base };
    for (const f of TEXT_FIELDS) shop[f] = $('f-' + f).value.trim();
    shop.pickup = $('f-pickup').checked;
    shop.delivery = $('f-delivery').checked;
    shop.currency = $('f-currency').value;
    shop.menu = menu.map((r) => ({ ...r, name: String(r.name || '').trim(), price: num(r.price) }));
    const body = { shop };
    if (typeof fresh.data.ai === 'string') body.ai_provider = fresh.data.ai;
    const out = await call('/api/admin/publish', body);
    if (out.ok) note($('shop-out'), '손님 화면에 반영했습니다.', 'good');
    else note($('shop-out'), out.error, 'fail');
  } finally {
    btn.disabled = false;
  }
}
$('save-profile').addEventListener('click', () => publish($('save-profile')));
$('save-menu').addEventListener('click', () => publish($('save-menu')));

// ---- the computer ----
async function loadMachine() {
  const dl = $('machine');
  const out = await call('/api/admin/machine');
  dl.replaceChildren();
  if (!out.ok) {
    note($('machine-out'), out.error, 'fail');
    show($('start'), true);
    return;
  }
  const m = out.data;
  const services = m.services && typeof m.services === 'object' ? m.services : {};
  const running = (s) => !!(services[s] && services[s].running === true);
  const name = typeof m.node_name === 'string' && m.node_name ? m.node_name : '이름 없는 컴퓨터';
  fact(dl, '컴퓨터', name);
  fact(dl, '레이븐 서버', running('node') ? '켜짐' : '꺼짐');
  fact(dl, 'IPFS', running('ipfs') ? '켜짐' : '꺼짐');
  const net = m.network && typeof m.network === 'object' ? m.network : {};
  if (typeof net.headline === 'string') fact(dl, '네트워크', net.headline);
  const disk = m.disk && typeof m.disk === 'object' ? m.disk : {};
  if (num(disk.chain_gb) !== null) fact(dl, '블록 저장', disk.chain_gb.toFixed(1) + ' GB' + (disk.pruned === true ? ' (줄여 보관)' : ''));
  const last = m.backup && m.backup.last && typeof m.backup.last === 'object' ? m.backup.last : null;
  fact(dl, '마지막 백업', last && last.at != null ? (num(last.at) ? when(last.at) : String(last.at)) : '아직 없음');
  const offline = net.online === false;
  note($('machine-warn'), offline ? '인터넷이 끊겼습니다. ' + String(net.advice || '') : '', 'fail');
  show($('start'), !running('node') || !running('ipfs'));
}

$('start').addEventListener('click', async () => {
  const btn = $('start');
  btn.disabled = true;
  note($('machine-out'), '켜는 중…');
  const out = await call('/api/admin/machine/start', {});
  note($('machine-out'), out.ok ? '켜기를 요청했습니다.' : out.error, out.ok ? 'good' : 'fail');
  setTimeout(() => {
    btn.disabled = false;
    if (views.current() === 'machine') loadMachine();
  }, 2500);
});

$('backup').addEventListener('click', async () => {
  const btn = $('backup');
  btn.disabled = true;
  note($('machine-out'), '백업하는 중…');
  const out = await call('/api/admin/backup', {});
  btn.disabled = false;
  note($('machine-out'), out.ok ? '백업했습니다.' : out.error, out.ok ? 'good' : 'fail');
  if (out.ok && views.current() === 'machine') loadMachine();
});

// ---- questions to the assistant ----
let askMounted = false;
function mountAsk() {
  if (askMounted) return;
  askMounted = true;
  const host = $('ask-host');
  if (window.Tavik && typeof window.Tavik.mount === 'function') {
    show(host, false);
    window.Tavik.mount($('ask-sleep'), 'owner', () => show(host, true));
  }
}
askBox();

window.QUORN_HELP = {
  '#auto': ['3초마다 주문과 상태를 새로 읽습니다.', '끄면 이 화면을 열어 둔 채로도 데이터가 덜 듭니다.'],
  '.advance': ADVANCE_HELP,
  '#save-menu': ['메뉴를 손님 화면에 반영합니다.', '이 화면에서 고치지 않은 가게 정보는 그대로 남습니다.'],
};
refreshHome();
