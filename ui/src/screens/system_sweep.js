// Moving sales money on to another wallet: the settings card of the sales
// screen (where to, above what, how much stays), a move now with the
// passphrase asked each time, and the automatic pass the main window runs
// while it is open.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure, failureWords } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { when } from '../format.js';
import { sweepFormValues, readSweepForm, sweepLine } from '../sweep.js';
import { stuckPaymentButton } from '../stuck_payment.js';

// The core keeps no timer for it: the page asks for a pass on opening and
// every five minutes after.
const AUTO_EVERY_MS = 300000;
let lastAuto = null;
const autoWatchers = new Set();

async function autoPass() {
  try {
    lastAuto = { at: Date.now(), answer: await invoke('sweep_run') };
  } catch (e) {
    if (e.notFound) return;
    lastAuto = { at: Date.now(), failure: e };
  }
  for (const fn of autoWatchers) fn();
}

let autoStarted = false;
export function startAutoSweep() {
  if (autoStarted) return;
  autoStarted = true;
  autoPass();
  const timer = setInterval(() => {
    if (commands.known('sweep_run') === false) clearInterval(timer);
    else autoPass();
  }, AUTO_EVERY_MS);
}

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
// The sales screen's own status line keeps the class 'ok'; this card's
// lines look the same under a name of their own.
const doneClass = (kind) => (kind === 'ok' ? 'sys-done' : kind);

export function sweepCard() {
  const to = h('input', { type: 'text', name: 'sweep-to', size: 36, autocomplete: 'off', spellcheck: false });
  const above = h('input', { type: 'text', name: 'sweep-above', inputmode: 'decimal', size: 10 });
  const keep = h('input', { type: 'text', name: 'sweep-keep', inputmode: 'decimal', size: 10 });
  const enabled = h('input', { type: 'checkbox', name: 'sweep-enabled' });
  const error = errorLine();
  const done = h('p', { class: 'sys-done', role: 'status', hidden: true });
  const result = h('div', { class: 'sys-sweep-result' });
  const auto = h('div', { class: 'sys-sweep-auto' });
  const busy = h('div');
  const passphrase = h('input', { type: 'password', name: 'sweep-passphrase', autocomplete: 'off' });

  function fillForm(stored) {
    const v = sweepFormValues(stored);
    to.value = v.to;
    above.value = v.above;
    keep.value = v.keep;
    enabled.checked = v.enabled;
  }
  function drawAuto() {
    if (!lastAuto) return fill(auto);
    const l = lastAuto.answer ? sweepLine(lastAuto.answer) : { kind: 'error', failure: lastAuto.failure };
    // A node out of reach is the window's to tell.
    const said = l.failure ? (l.failure.unreachable ? null : failureWords(l.failure)) : l.text;
    fill(auto, said ? h('p', { class: l.kind === 'ok' ? 'sys-done' : 'muted' }, `자동으로 본 때 ${when(Math.floor(lastAuto.at / 1000))}: `, said) : null);
  }
  autoWatchers.add(drawAuto);

  // The form is read once: the screen's polling must not undo typing.
  let read = false;
  async function refresh() {
    drawAuto();
    if (read) return;
    try {
      fillForm(await invoke('sweep_read'));
      read = true;
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function save(ev) {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    const r = readSweepForm({ to: to.value, above: above.value, keep: keep.value, enabled: enabled.checked });
    if (r.error) return show(error, r.error);
    if (r.args.enabled && !(await window.confirm(`가게 지갑에 ${r.args.above} RVN이 넘게 모이면 ${r.args.keep} RVN만 남기고 나머지를 이 주소로 보냅니다:\n${r.args.toAddress}\n\n주소가 틀리면 되찾을 수 없습니다. 저장할까요?`))) return;
    try {
      fillForm(await invoke('sweep_configure', r.args));
      show(done, r.args.enabled ? '저장했습니다. 이 창이 열려 있는 동안 5분마다 살펴 옮깁니다.' : '자동으로 옮기기를 껐습니다.');
    } catch (e) {
      showFailure(error, e);
    }
  }

  // A move whose answer was lost holds every later move back until settled.
  const stuck = stuckPaymentButton(invoke, 'sweep', error, () => 'sweep');

  async function moveNow() {
    show(error, '');
    show(done, '');
    fill(result);
    if (!(await window.confirm('설정대로 지금 옮길까요? 남길 금액을 빼고 모두 보냅니다.'))) return;
    const pass = passphrase.value;
    passphrase.value = '';
    const r = await withSpinner(busy, '옮기는 중…', () => invoke('sweep_run', pass ? { passphrase: pass } : {}), error);
    stuck.check();
    if (!r) return;
    const l = sweepLine(r);
    fill(result, h('p', { class: doneClass(l.kind), role: 'status', text: l.text }));
  }

  const el = h('div', { class: 'card', 'data-card': 'sweep' }, h('h3', { text: '매출 옮기기' }),
    h('p', { class: 'muted', text: '가게 지갑에 돈이 많이 쌓이지 않게, 정한 금액이 넘으면 다른 지갑(집 컴퓨터나 개인 지갑)으로 옮깁니다.' }),
    h('form', { 'data-form': 'sweep', onsubmit: save },
      h('label', { class: 'inline' }, enabled, '자동으로 옮기기'),
      h('label', {}, '옮길 지갑 주소', to),
      h('label', {}, '이만큼 넘으면 옮기기 (RVN)', above),
      h('label', {}, '가게 지갑에 남길 금액 (RVN, 적어도 1)', keep),
      h('div', { class: 'actions' }, commandButton('sweep_configure', '설정 저장', () => {}, { type: 'submit' }))),
    auto,
    h('form', { 'data-form': 'sweep-now', onsubmit: (ev) => (ev.preventDefault(), moveNow()) },
      h('h4', { text: '지금 옮기기' }),
      h('label', {}, '지갑 암호 (잠겨 있을 때만)', passphrase),
      h('div', { class: 'actions' }, commandButton('sweep_run', '지금 옮기기', () => {}, { type: 'submit' }))),
    result, busy, error, stuck.el, done);
  // The passphrase never outlives the screen.
  const leave = () => (passphrase.value = '');
  return { el, refresh, leave };
}
