// The standby screen: a read-only clock and the shop's figures, dimmed at
// night and moved a little every minute against burn-in; any key or press
// leaves it.
import { invoke } from '../../assets/bridge.js';
import { on } from '../events.js';
import { MASK, isEnglish, nodeLine, confText, agoText, dimmed, shiftOffset, untilNextMinute, clockText, dateText, moveAmount } from '../mini_text.js';

const $ = (id) => document.getElementById(id);
const TEXTS = {
  ko: {
    balance: '잔액', masked: '금액 가림', incoming: (p) => `들어오는 중 ${p} RVN`, recent: '최근 입금',
    none: '최근 입금이 없어요', sales: '오늘 판매', count: (n) => `${n}건`, deposits: (d) => `입금 ${d}건`,
    unconfirmed: (p) => ` · 확인 전 ${p}`, hint: '아무 키나 누르면 돌아가요 · 읽기 전용',
  },
  en: {
    balance: 'Balance', masked: 'amounts hidden', incoming: (p) => `incoming ${p} RVN`, recent: 'Recent deposits',
    none: 'No recent deposits', sales: 'Sales today', count: (n) => `${n} sales`, deposits: (d) => `${d} deposits`,
    unconfirmed: (p) => ` · ${p} unconfirmed`, hint: 'Press any key to return · read-only',
  },
};

let settings = { dim_from: 22, dim_to: 7, shift: true, locale: 'ko' };
let snapshot = null;
let leaving = false;
let timer = null;

function stopTick() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function moveTo(dx, dy) {
  const stage = $('stage');
  const still = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  stage.style.transition = still ? 'none' : 'transform 1600ms cubic-bezier(.77,0,.175,1)';
  stage.style.transform = `translate(${dx}px, ${dy}px)`;
}

function tick() {
  stopTick();
  const now = new Date();
  const en = isEnglish(settings.locale);
  $('clock').textContent = clockText(now);
  $('date').textContent = dateText(now, en);
  document.documentElement.classList.toggle('dim', dimmed(now.getHours(), settings.dim_from, settings.dim_to));
  if (settings.shift) {
    const { dx, dy } = shiftOffset(Math.floor(now.getTime() / 60000));
    moveTo(dx, dy);
  } else {
    moveTo(0, 0);
  }
  timer = setTimeout(tick, untilNextMinute(now.getTime()));
}

function draw() {
  const own = TEXTS[isEnglish(settings.locale) ? 'en' : 'ko'];
  document.documentElement.lang = isEnglish(settings.locale) ? 'en' : 'ko';
  $('recent-title').textContent = own.recent;
  $('seller-title').textContent = own.sales;
  $('hint').textContent = own.hint;
  const s = snapshot;
  if (!s) {
    $('balance-label').textContent = own.balance;
    return;
  }
  const en = isEnglish(s.locale);
  $('dot').dataset.status = s.status;
  $('balance-label').textContent = s.masked ? `${own.balance} · ${own.masked}` : own.balance;
  const b = s.balance || {};
  if (b.known === true && b.confirmed !== null && b.confirmed !== undefined) $('balance').textContent = `${b.confirmed} RVN`;
  else if (b.known === true) $('balance').textContent = MASK;
  else $('balance').textContent = en ? 'Checking balance' : '잔액 확인 중';
  $('incoming').hidden = b.has_pending !== true;
  $('incoming').textContent = own.incoming(b.pending === null || b.pending === undefined ? MASK : b.pending);

  const deposits = (Array.isArray(s.recent) ? s.recent : []).filter((r) => r.dir === 'in').slice(0, 3);
  const list = $('recent');
  list.replaceChildren();
  if (!deposits.length) {
    const li = document.createElement('li');
    li.className = 'empty';
    li.textContent = own.none;
    list.append(li);
  }
  for (const r of deposits) {
    const li = document.createElement('li');
    const what = document.createElement('span');
    what.className = 'what';
    what.textContent = r.sale ? (en ? 'Sale' : '판매') : en ? 'In' : '입금';
    const amount = document.createElement('span');
    amount.className = 'amount';
    amount.textContent = moveAmount(r);
    const when = document.createElement('span');
    when.className = 'when';
    when.textContent = `${confText(r.conf, s.need, en)} · ${agoText(r.ago, en)}`;
    li.append(what, amount, when);
    list.append(li);
  }

  const seller = s.seller;
  $('seller').hidden = !seller;
  if (seller) {
    $('sales').textContent = own.count(seller.sales) + (seller.sales_rvn !== null ? ` · ${seller.sales_rvn} RVN` : '');
    $('deposits').textContent = own.deposits(seller.deposits) + (seller.pending > 0 ? own.unconfirmed(seller.pending) : '');
  }
  $('node').textContent = nodeLine(s.node, en);
}

function leave(e) {
  if (e.type === 'keydown') e.preventDefault();
  if (leaving) return;
  leaving = true;
  stopTick();
  invoke('standby_exit').catch(() => {
    leaving = false;
    tick();
  });
}

document.addEventListener('keydown', leave);
document.addEventListener('pointerdown', leave);
document.addEventListener('visibilitychange', () => {
  stopTick();
  if (!document.hidden && !leaving) tick();
});

invoke('standby_state').then(
  (state) => {
    settings = state.settings;
    snapshot = state.snapshot;
  },
  () => {},
).finally(() => {
  draw();
  tick();
  on('standby-snapshot', (s) => {
    snapshot = s;
    draw();
  }).catch(() => {});
});
