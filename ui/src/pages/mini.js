// The mini window: the wallet's balance, what came in, the node and the
// last notice, drawn from the core's snapshot at the window's size. It never
// sends money; it changes only its own settings.
import { invoke } from '../../assets/bridge.js';
import { on } from '../events.js';
import { MASK, isEnglish, nodeLine, confText, agoText, moveAmount } from '../mini_text.js';

const $ = (id) => document.getElementById(id);
const TEXTS = {
  ko: {
    balance: '잔액', incoming: '들어오는 중', unseen: (n) => `새 소식 ${n}`, unknown: '잔액 확인 중', in: '입금',
    out: '보냄', refund: '환불', sale: '판매', none: '최근 변화가 없어요',
    lock: { locked: '지갑 잠김 · 감지는 계속', open: '지갑 열림', none: '지갑 암호 없음' }, lockElse: '잠금 확인 중',
    holding: '잠들지 않게 하는 중', maySleep: '잠들 수 있음', today: '오늘', sales: (n) => `판매 ${n}건`,
    deposits: (n) => `입금 ${n}건`, unconfirmed: (n) => ` · 확인 전 ${n}`, hide: '금액 가리기', show: '금액 보이기',
    size: '크기 바꾸기 (두 번 눌러도 돼요)', openMain: '큰 화면 열기', close: '닫기 (트레이로)', expand: '눌러서 펼치기',
    options: ['항상 위에', '소리', '알림'], readonly: '읽기 전용 · 보내기는 큰 화면에서',
    status: { ok: '정상', warn: '확인 중', bad: '문제 있음' },
  },
  en: {
    balance: 'Balance', incoming: 'incoming', unseen: (n) => `${n} new`, unknown: 'Checking balance', in: 'In',
    out: 'Sent', refund: 'Refund', sale: 'Sale', none: 'No recent changes',
    lock: { locked: 'Wallet locked · still watching', open: 'Wallet unlocked', none: 'No wallet password' },
    lockElse: 'Checking lock', holding: 'Keeping awake', maySleep: 'May sleep', today: 'Today',
    sales: (n) => `${n} sales`, deposits: (n) => `${n} deposits`, unconfirmed: (n) => ` · ${n} unconfirmed`,
    hide: 'Hide amounts', show: 'Show amounts', size: 'Change size (or double-click)', openMain: 'Open main window',
    close: 'Close (to tray)', expand: 'click to expand', options: ['On top', 'Sound', 'Alerts'],
    readonly: 'Read-only · send from the main window', status: { ok: 'OK', warn: 'Checking', bad: 'Problem' },
  },
};
const NEXT_SIZE = { xs: 's', s: 'm', m: 'l', l: 's' };

let view = null; // the settings view
let snap = null;
let noticeTimer = null;
let audio = null;

const size = () => (view && NEXT_SIZE[view.size] ? view.size : 'm');
const small = () => size() === 's' || size() === 'xs';

function setPrefs(prefs) {
  invoke('mini_set', { prefs }).then((a) => {
    view = a.settings;
    draw();
  }, () => {});
}

function headlineText(t) {
  if (!snap) return '…';
  if (small() && snap.unseen > 0) return t.unseen(snap.unseen);
  const b = snap.balance || {};
  if (b.known === true) return b.confirmed === null || b.confirmed === undefined ? MASK : `${b.confirmed} RVN`;
  return t.unknown;
}

// A balance too long for its line loses decimals (cut, never rounded up),
// then size, but never its whole digits or its unit; the label keeps it all.
function fitHeadline(el) {
  el.style.fontSize = '';
  const over = () => el.scrollWidth > el.clientWidth;
  if (!over()) return;
  const m = /^(-?[\d,]+)\.(\d+) RVN$/.exec(el.textContent);
  if (m) for (let d = m[2].length - 1; d >= 0 && over(); d--) el.textContent = `${m[1]}${d ? `.${m[2].slice(0, d)}` : ''} RVN`;
  for (let px = 14; px >= 9 && over(); px--) el.style.fontSize = `${px}px`;
}

function recentRow(r, t, en) {
  const li = document.createElement('li');
  const label = document.createElement('span');
  label.textContent = r.sale ? t.sale : r.dir === 'in' ? t.in : r.refund ? t.refund : t.out;
  const amount = document.createElement('span');
  amount.className = 'amount';
  amount.textContent = moveAmount(r);
  const when = document.createElement('small');
  const age = agoText(r.ago, en);
  when.textContent = r.dir === 'in' ? `${confText(r.conf, snap.need, en)} · ${age}` : age;
  li.append(label, amount, when);
  return li;
}

function draw() {
  const en = snap ? isEnglish(snap.locale) : false;
  const t = TEXTS[en ? 'en' : 'ko'];
  const panel = $('mini');
  panel.dataset.size = size();
  document.documentElement.lang = en ? 'en' : 'ko';
  $('size').textContent = size().toUpperCase();
  $('size').title = t.size;
  $('open-main').title = t.openMain;
  $('close').title = t.close;
  $('readonly').textContent = t.readonly;
  ['opt-top', 'opt-sound', 'opt-notify'].forEach((id, i) => {
    $(id).nextElementSibling.textContent = t.options[i];
  });
  if (view) {
    $('opt-top').checked = view.on_top === true;
    $('opt-sound').checked = view.sound === true;
    $('opt-notify').checked = view.os_notify === true;
    $('opt-notify-label').hidden = view.os_notify_supported !== true;
  }

  const headline = headlineText(t);
  $('headline').textContent = headline;
  fitHeadline($('headline'));
  $('headline').setAttribute('aria-label', `${t.balance}: ${headline}${size() === 'xs' ? ` · ${t.expand}` : ''}`);
  if (!snap) return;
  panel.dataset.status = snap.status;
  const node = nodeLine(snap.node, en);
  $('dot').title = node;
  $('dot').setAttribute('aria-label', t.status[snap.status] || t.status.warn);
  $('headline').classList.toggle('masked', snap.masked === true);
  $('mask').setAttribute('aria-pressed', String(snap.masked === true));
  $('mask').textContent = snap.masked ? t.show : t.hide;

  const b = snap.balance || {};
  $('pending').hidden = !(b.has_pending === true && size() === 'l');
  $('pending').textContent = `${t.incoming} ${b.pending === null || b.pending === undefined ? MASK : `${b.pending} RVN`}`;

  const recent = Array.isArray(snap.recent) ? snap.recent : [];
  const rows = recent.slice(0, size() === 'l' && !snap.seller ? 4 : 3);
  const list = $('recent');
  list.replaceChildren(...rows.map((r) => recentRow(r, t, en)));
  if (!rows.length) {
    const li = document.createElement('li');
    li.textContent = t.none;
    list.append(li);
  }
  $('node').textContent = node;
  $('lockline').textContent = Object.hasOwn(t.lock, snap.lock) ? t.lock[snap.lock] : t.lockElse;
  const awake = snap.awake || {};
  $('awake').textContent = awake.holding ? t.holding : awake.note ? awake.note : t.maySleep;

  const seller = snap.seller;
  $('seller').hidden = !seller;
  if (seller) {
    $('seller-title').textContent = t.today;
    $('sales').textContent = t.sales(seller.sales) + (seller.sales_rvn !== null ? ` · ${seller.sales_rvn} RVN` : '');
    $('deps').textContent = t.deposits(seller.deposits) + (seller.deposits_rvn !== null ? ` · ${seller.deposits_rvn} RVN` : '') +
      (seller.pending > 0 ? t.unconfirmed(seller.pending) : '');
  }
}

function tone() {
  try {
    audio = audio || new AudioContext();
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    const at = audio.currentTime;
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.08, at + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.25);
    osc.connect(gain).connect(audio.destination);
    osc.start(at);
    osc.stop(at + 0.3);
  } catch (_) {
    // No sound is no failure.
  }
}

function hideNotice() {
  clearTimeout(noticeTimer);
  noticeTimer = null;
  $('notice').hidden = true;
  $('mini').classList.remove('has-notice');
}

function showNotice(n) {
  clearTimeout(noticeTimer);
  $('notice-title').textContent = n.title;
  $('notice-body').textContent = small() ? '' : n.body;
  $('notice').hidden = false;
  $('mini').classList.add('has-notice');
  if (view && view.sound) tone();
  noticeTimer = setTimeout(hideNotice, 12000);
}

const onControl = (e) => e.target.closest('button, input, label, a');

$('mini').addEventListener('pointerdown', (e) => {
  if (e.button !== 0 || e.detail > 1 || onControl(e)) return;
  invoke('plugin:window|start_dragging').catch(() => {});
});
$('mini').addEventListener('dblclick', (e) => {
  if (!onControl(e)) setPrefs({ size: NEXT_SIZE[size()] });
});
// The shell sets the window's size after the page drew at the new one.
window.addEventListener('resize', () => draw());
$('size').addEventListener('click', () => setPrefs({ size: NEXT_SIZE[size()] }));
const toggleMask = () => setPrefs({ mask: !(view && view.mask) });
$('mask').addEventListener('click', toggleMask);
$('headline').addEventListener('click', () => (size() === 'xs' ? setPrefs({ size: 's' }) : toggleMask()));
$('open-main').addEventListener('click', () => invoke('mini_open_main').catch(() => {}));
$('close').addEventListener('click', () => invoke('mini_show', { visible: false }).catch(() => {}));
$('notice').addEventListener('click', () => {
  hideNotice();
  invoke('mini_seen').catch(() => {});
});
$('opt-top').addEventListener('change', (e) => setPrefs({ on_top: e.target.checked }));
$('opt-sound').addEventListener('change', (e) => setPrefs({ sound: e.target.checked }));
$('opt-notify').addEventListener('change', (e) => setPrefs({ os_notify: e.target.checked }));
window.addEventListener('focus', () => {
  if (snap && snap.unseen > 0) invoke('mini_seen').catch(() => {});
});

on('mini-snapshot', (s) => {
  snap = s;
  draw();
}).catch(() => {});
on('mini-notice', showNotice).catch(() => {});

invoke('mini_state').then((state) => {
  view = state.settings;
  snap = state.snapshot;
  draw();
  // The computer's time zone (minutes east of UTC) and language, each start.
  setPrefs({ tz: -new Date().getTimezoneOffset(), locale: navigator.language || 'ko' });
}, () => {});
