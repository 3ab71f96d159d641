// Tap-to-explain: the "?" button switches the page into an explain mode in
// which a tap is caught before the page sees it and shows what the tapped
// thing is for. Leaving the mode gives taps back to the page.
import { findHelp } from './help_core.js';
import { addStyle, button as makeButton, el } from './dom.js';

const NONE = '설명이 아직 없습니다';
const CSS = `
.qs-help-btn{position:fixed;top:8px;right:8px;z-index:2147483000;width:44px;height:44px;border-radius:22px;border:0;
 background:#232a52;color:#fff;font:700 22px/44px system-ui,sans-serif;box-shadow:0 2px 8px #0004}
.qs-help-bar{position:fixed;left:0;right:0;top:0;z-index:2147482999;display:flex;gap:8px;align-items:center;
 padding:12px 60px 12px 14px;background:#e7731f;color:#fff;font:600 15px/1.3 system-ui,sans-serif}
.qs-help-bar button{margin-left:auto;border:0;border-radius:8px;padding:8px 12px;background:#fff;color:#232a52;font:600 14px system-ui,sans-serif}
.qs-help-sheet{position:fixed;left:0;right:0;bottom:0;z-index:2147483001;padding:18px 18px 28px;border-radius:16px 16px 0 0;
 background:#fff;color:#222;box-shadow:0 -4px 18px #0003;font:15px/1.5 system-ui,sans-serif}
.qs-help-sheet p{margin:0 0 10px}.qs-help-sheet .qs-help-more{color:#555}
.qs-help-sheet button{border:0;border-radius:8px;padding:10px 14px;margin-right:8px;background:#232a52;color:#fff;font:600 14px system-ui,sans-serif}
@media (prefers-color-scheme:dark){.qs-help-sheet{background:#1d2030;color:#eee}.qs-help-sheet .qs-help-more{color:#bbb}}
`;

let on = false;
let bar = null;
let sheet = null;
let button = null;

function ours(target) {
  return !!(target && target.closest && target.closest('.qs-help-btn, .qs-help-bar, .qs-help-sheet'));
}

function closeSheet() {
  if (sheet) sheet.remove();
  sheet = null;
}

function showSheet(found) {
  closeSheet();
  sheet = el('div', { className: 'qs-help-sheet', role: 'dialog' }, el('p', { text: found ? found.text : NONE }));
  if (found && found.more) {
    const more = el('p', { className: 'qs-help-more', text: found.more });
    more.hidden = true;
    const open = makeButton('더 보기', () => {
      more.hidden = false;
      open.remove();
    });
    sheet.append(more, open);
  }
  sheet.appendChild(makeButton('닫기', closeSheet));
  document.body.appendChild(sheet);
}

// Caught in the capture phase at the window, before any handler of the page.
// Touch and pointer events are only stopped, never cancelled, so that the
// browser still makes the click that opens the explanation.
function catchTap(e) {
  if (!on || ours(e.target)) return;
  if (!/^(touch|pointer)/.test(e.type)) e.preventDefault();
  e.stopPropagation();
  e.stopImmediatePropagation();
  if (e.type === 'click') showSheet(findHelp(e.target, window.QUORN_HELP));
}

const CAUGHT = ['click', 'pointerdown', 'pointerup', 'mousedown', 'mouseup', 'touchstart', 'touchend', 'submit', 'dblclick'];

function enter() {
  if (on) return;
  on = true;
  for (const type of CAUGHT) window.addEventListener(type, catchTap, { capture: true, passive: false });
  bar = el('div', { className: 'qs-help-bar', role: 'status' }, el('span', { text: '설명 모드: 궁금한 곳을 누르세요' }), makeButton('끝내기', leave));
  document.body.appendChild(bar);
  button.setAttribute('aria-pressed', 'true');
}

function leave() {
  if (!on) return;
  on = false;
  for (const type of CAUGHT) window.removeEventListener(type, catchTap, { capture: true });
  closeSheet();
  if (bar) bar.remove();
  bar = null;
  button.setAttribute('aria-pressed', 'false');
}

function mount() {
  if (document.querySelector('.qs-help-btn')) return;
  addStyle(CSS);
  button = makeButton('?', () => (on ? leave() : enter()), 'qs-help-btn');
  button.setAttribute('aria-label', '설명 보기');
  button.setAttribute('aria-pressed', 'false');
  document.body.appendChild(button);
}

window.QuornHelp = { enter, leave, active: () => on };
if (document.body) mount();
else document.addEventListener('DOMContentLoaded', mount, { once: true });
