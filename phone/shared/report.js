// The problem report: a small button opens a sheet where the user picks
// what went wrong and says it in their words; the report goes to the shop
// computer with a description of the page's situation and the last page
// errors, kept from the moment this script loads.
import { addStyle, button, el } from './dom.js';
import { CATEGORIES, errorEntry, keepError, reportBody, screenName, stateOf } from './report_core.js';

const errors = [];
const THANKS = '보내 주셔서 고맙습니다. 살펴보겠습니다.';
const NOT_SENT = '보내지 못했습니다. 잠시 뒤 다시 해 주세요.';

window.addEventListener('error', (e) => {
  keepError(errors, errorEntry(e.message, e.error && e.error.stack));
});
window.addEventListener('unhandledrejection', (e) => {
  const r = e.reason;
  keepError(errors, errorEntry(r && r.message ? r.message : String(r), r && r.stack));
});
const consoleError = console.error;
console.error = function (...args) {
  try {
    const first = args.find((a) => a instanceof Error);
    keepError(errors, errorEntry(args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '), first && first.stack));
  } catch {
    // keeping an error must never break the page's own logging
  }
  return consoleError.apply(this, args);
};

// The page's situation. A page may publish window.QUORN_SCREEN (a name) and
// window.QUORN_STATE (data, or a function giving data; texts are dropped).
function context() {
  let state;
  try {
    const s = typeof window.QUORN_STATE === 'function' ? window.QUORN_STATE() : window.QUORN_STATE;
    state = s === undefined ? undefined : stateOf(s);
  } catch {
    state = undefined;
  }
  const ctx = {
    surface: 'web',
    screen: screenName(window.QUORN_SCREEN, location.pathname),
    pathname: location.pathname,
    host: location.host,
  };
  if (state !== undefined) ctx.state = state;
  Object.assign(ctx, {
    viewport: `${window.innerWidth}x${window.innerHeight}`,
    dpr: window.devicePixelRatio,
    theme: matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light',
    lang: window.QNLANG || document.documentElement.lang || navigator.language,
    standalone: matchMedia('(display-mode: standalone)').matches,
    online: navigator.onLine,
    ua: navigator.userAgent.slice(0, 300),
    errors: errors.slice(),
  });
  return ctx;
}

const CSS = `
.qs-report-btn{position:fixed;left:8px;bottom:8px;z-index:2147482500;min-width:44px;height:44px;border-radius:22px;border:0;
 padding:0 12px;background:#faf7f2;color:#232a52;border:1px solid #232a5233;font:600 13px system-ui,sans-serif}
.qs-report-sheet{position:fixed;inset:auto 0 0 0;z-index:2147482600;padding:18px;border-radius:16px 16px 0 0;background:#fff;
 color:#222;box-shadow:0 -4px 18px #0003;font:15px/1.4 system-ui,sans-serif}
.qs-report-sheet h2{font-size:17px;margin:0 0 10px}
.qs-report-cats{display:flex;flex-wrap:wrap;gap:6px;margin-bottom:10px}
.qs-report-cats button{border:1px solid #232a5244;border-radius:16px;padding:7px 10px;background:transparent;color:inherit;font:14px system-ui,sans-serif}
.qs-report-cats button[aria-pressed="true"]{background:#e7731f;border-color:#e7731f;color:#fff}
.qs-report-sheet textarea{box-sizing:border-box;width:100%;min-height:96px;font:15px system-ui,sans-serif;padding:8px;border-radius:8px}
.qs-report-row{display:flex;gap:8px;margin-top:10px}
.qs-report-row button{border:0;border-radius:8px;padding:10px 14px;background:#232a52;color:#fff;font:600 14px system-ui,sans-serif}
.qs-report-row .qs-report-close{background:#8883}
.qs-report-note{margin:10px 0 0}
@media (prefers-color-scheme:dark){.qs-report-sheet{background:#1d2030;color:#eee}.qs-report-btn{background:#1d2030;color:#eee}
 .qs-report-cats button{border-color:#ffffff44}.qs-report-sheet textarea{background:#14161f;color:#eee;border:1px solid #ffffff33}}
`;

let sheet = null;

function close() {
  if (sheet) sheet.remove();
  sheet = null;
}

function open(preset) {
  close();
  let category = preset && CATEGORIES.some(([id]) => id === preset) ? preset : '';
  const cats = el('div', { className: 'qs-report-cats' });
  for (const [id, label] of CATEGORIES) {
    const b = button(label, () => {
      category = category === id ? '' : id;
      for (const other of cats.children) other.setAttribute('aria-pressed', String(other.dataset.category === category));
    });
    b.dataset.category = id;
    b.setAttribute('aria-pressed', String(id === category));
    cats.appendChild(b);
  }
  const text = el('textarea');
  text.placeholder = '무엇이 안 되는지 적어 주세요';
  const note = el('p', { className: 'qs-report-note', role: 'status' });
  const send = button('보내기');
  const row = el('div', { className: 'qs-report-row' }, send, button('닫기', close, 'qs-report-close'));
  sheet = el('div', { className: 'qs-report-sheet', role: 'dialog' }, el('h2', { text: '문제 알리기' }), cats, text, row, note);
  send.addEventListener('click', async () => {
    const u = new URL(location.href);
    const body = reportBody({
      category,
      text: text.value,
      pageUrl: u.origin + u.pathname,
      userAgent: navigator.userAgent,
      context: context(),
    });
    if (!body) {
      note.textContent = '무엇이 안 되는지 적어 주세요';
      return;
    }
    send.disabled = true;
    let ok = false;
    try {
      const res = await fetch('/api/bug-reports', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
        cache: 'no-store',
      });
      ok = res.ok;
    } catch {
      ok = false;
    }
    send.disabled = false;
    note.textContent = ok ? THANKS : NOT_SENT;
    if (ok) text.value = '';
  });
  document.body.appendChild(sheet);
  text.focus();
}

function mount() {
  if (document.querySelector('.qs-report-btn')) return;
  addStyle(CSS);
  const b = button('문제 알리기', () => open(), 'qs-report-btn');
  document.body.appendChild(b);
}

window.QuornReport = { open, context };
if (document.body) mount();
else document.addEventListener('DOMContentLoaded', mount, { once: true });
