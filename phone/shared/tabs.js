// The bottom tab bar: a one-finger sideways swipe moves to the neighbouring
// tab, as a tap on it would. The page marks its bar with data-tabbar, each
// tab with data-tab, and the current one with aria-selected="true" (or
// aria-current, or the class "active").
import { swipeStep } from './tabs_core.js';
import { storeGet, storeSet } from './storage.js';

const TOLD_KEY = 'rvn-swipe-told';
const HINT = '← 좌우로 밀어도 옮겨집니다 →';

const bar = () => document.querySelector('[data-tabbar]');

function visible(el) {
  return !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function tabs() {
  const b = bar();
  return b ? Array.from(b.querySelectorAll('[data-tab]')) : [];
}

function currentIndex(list) {
  return list.findIndex(
    (t) => t.getAttribute('aria-selected') === 'true' || t.hasAttribute('aria-current') || t.classList.contains('active'),
  );
}

function go(step) {
  const list = tabs();
  const i = currentIndex(list);
  const next = list[i + step];
  if (i < 0 || !next) return false;
  next.click();
  return true;
}

let start = null;
function onStart(e) {
  const touch = e.touches[0];
  const target = e.target instanceof Element ? e.target : null;
  start = {
    x0: touch.clientX,
    y0: touch.clientY,
    fingers: e.touches.length,
    onInput: !!(target && target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]')),
    noSwipe: !!(target && target.closest('.noswipe, [data-noswipe]')),
  };
}

function onEnd(e) {
  if (!start) return;
  const touch = e.changedTouches[0];
  const s = start;
  start = null;
  if (e.touches.length) return;
  const step = swipeStep({ ...s, x1: touch.clientX, y1: touch.clientY, barVisible: visible(bar()) });
  if (step) go(step);
}

function hint() {
  if (!bar() || storeGet(TOLD_KEY) === '1') return;
  const box = document.createElement('div');
  box.className = 'qs-swipe-hint';
  box.setAttribute('role', 'status');
  box.textContent = HINT;
  Object.assign(box.style, {
    position: 'fixed',
    left: '50%',
    // Above the tab bar and the report button that stands over it.
    bottom: '128px',
    transform: 'translateX(-50%)',
    padding: '8px 14px',
    borderRadius: '18px',
    background: '#232a52',
    color: '#fff',
    font: '14px system-ui, sans-serif',
    zIndex: '2147482000',
    pointerEvents: 'none',
    whiteSpace: 'nowrap',
  });
  document.body.appendChild(box);
  setTimeout(() => {
    box.remove();
    storeSet(TOLD_KEY, '1');
  }, 3600);
}

function mount() {
  document.addEventListener('touchstart', onStart, { passive: true });
  document.addEventListener('touchend', onEnd, { passive: true });
  document.addEventListener('touchcancel', () => (start = null), { passive: true });
  hint();
}

window.QuornTabs = { go };
if (document.body) mount();
else document.addEventListener('DOMContentLoaded', mount, { once: true });
