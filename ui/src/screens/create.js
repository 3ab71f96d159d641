// The creation wizard: a send whose outcome was lost (it blocks everything
// new until settled), a new creation step by step on the chain, the
// finished creations with their details corrected or forgotten, and the
// record's upkeep.
import { invoke, commands } from '../invoke.js';
import { nameRefusal } from './assets_rights.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { createUpkeepCard, historyEditor } from './create_upkeep.js';
import { certificateMarksCard, certificatePreview, droppedFilesCard } from './create_papers.js';
import { namesTable, textBase64, savedLine } from '../create_papers.js';
import { workNames, issueArgs, stepMissing, nextStep, resolveLine, finishedRows, stepNames, issueQuestion, fundsShort, countMismatch, printedLine, verifyHostLine, STATUS_LABELS, SWEEP_HOLD_SECONDS } from '../create.js';

const nowUnix = () => Math.floor(Date.now() / 1000);

function errorLine() {
  return h('p', { class: 'error', role: 'alert', hidden: true });
}

function unresolvedCard(onSettled) {
  const body = h('div');
  const busy = h('div');
  const error = errorLine();
  const el = h('div', { class: 'card', 'data-card': 'create-unresolved', hidden: true },
    h('h3', { text: '보냈는지 모르는 만들기' }), body, busy, error);

  async function check(id) {
    const r = await withSpinner(busy, '노드에 확인하는 중…', () => invoke('create_resolve', { id }), error);
    if (!r) return;
    const line = resolveLine(r);
    fill(busy, h('p', { role: 'status', text: line.text }),
      line.notSent ? commandButton('create_resolve_not_sent', '보내지 않은 것으로 정리', async () => {
        const done = await withSpinner(busy, '정리하는 중…', () => invoke('create_resolve_not_sent', { id }), error);
        if (done !== undefined) onSettled();
      }) : null);
    if (r.state !== 'unknown' && r.state !== 'not-sent' && r.state !== 'sending') onSettled();
  }

  async function refresh() {
    try {
      const entry = await invoke('create_unresolved');
      el.hidden = !entry;
      if (!entry) return;
      fill(body, facts([['제목', entry.title || '—'], ['브랜드', entry.brand || '—'], ['상태', STATUS_LABELS[entry.status] || entry.status]]),
        commandButton('create_resolve', '다시 확인', () => check(entry.id)));
    } catch (e) {
      el.hidden = e.notFound;
      if (!e.notFound) showFailure(error, e);
    }
  }
  return { el, refresh };
}

// Each name's burn as the core's name check gives it, or {refused} with
// the first refused name's problems.
async function chainBurns(names) {
  const refused = await nameRefusal(names);
  if (refused) return { refused };
  if (!commands.usable('validate_name')) return [];
  const checks = await Promise.all(names.map((name) => invoke('validate_name', { name })));
  return checks.map((c) => (c && typeof c.burn === 'number' ? c.burn : null));
}

// The wizard's status, or null when the core cannot give it.
async function wizardStatus() {
  if (!commands.usable('create_status')) return null;
  return invoke('create_status').catch(() => null);
}

// Whether the status's wallet holds the brand's owner token, confirmed or not.
function holdsBrand(status, brand) {
  return [...(Array.isArray(status?.brands) ? status.brands : []), ...(Array.isArray(status?.pending) ? status.pending : [])].includes(brand);
}

async function brandHeld(brand) {
  return holdsBrand(await wizardStatus(), brand);
}

function newCreationCard(onChange) {
  const kind = h('select', { name: 'kind' }, h('option', { value: 'work', text: '작품' }), h('option', { value: 'ticket', text: '티켓' }),
    h('option', { value: 'certificate', text: '증명서' }));
  const title = h('input', { type: 'text', name: 'title', maxlength: 80 });
  const brand = h('input', { type: 'text', name: 'brand', maxlength: 12, autocapitalize: 'characters' });
  const count = h('input', { type: 'text', name: 'count', inputmode: 'numeric', value: '1', size: 6 });
  const items = h('input', { type: 'text', name: 'items', placeholder: 'A1, A2 또는 티켓 이름' });
  const fingerprint = h('input', { type: 'text', name: 'fingerprint', placeholder: 'Qm… (창에 파일을 놓고 「파일 지문 넣기」)' });
  const passphrase = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const state = h('div', { 'data-create': 'state' });
  const busy = h('div');
  const error = errorLine();
  let entry = null;

  async function begin(ev) {
    ev.preventDefault();
    const id = await withSpinner(busy, '기록을 시작하는 중…', () => invoke('create_history_begin', {
      entry: { kind: kind.value, title: title.value, brand: brand.value.trim().toUpperCase(), count: Number(count.value), fingerprint: fingerprint.value.trim(), details: null },
    }), error);
    if (!id) return;
    entry = await invoke('create_history_get', { id });
    render();
  }

  async function send() {
    const step = nextStep(entry);
    if (!step) return;
    const names = step === 'ticket' ? [`${entry.brand}/${items.value.trim().toUpperCase()}`] : workNames(entry.brand, items.value);
    // What the step still lacks is named here, before the core is asked.
    const missing = stepMissing(step, items.value, count.value) || countMismatch(step, names, count.value);
    if (missing) return show(error, missing);
    const args = issueArgs({ step, brand: entry.brand, names, quantity: Number(count.value), fingerprint: entry.fingerprint, passphrase: passphrase.value, historyId: entry.id });
    passphrase.value = '';
    show(error, '');
    // A brand the wallet holds is used as it is: nothing burns, nothing is
    // asked, the core sends nothing.
    const status = await wizardStatus();
    const held = step === 'brand' && holdsBrand(status, entry.brand);
    // The automatic sweep waits while the cost of an issue is on screen.
    if (!held) invoke('sweep_hold', { untilUnix: nowUnix() + SWEEP_HOLD_SECONDS }).catch(() => {});
    // Every other step burns RVN: its cost is asked about first, after the
    // chain's name rules, as the assets screen's issue does.
    const onChain = held ? [] : stepNames(step, entry.brand, args.names);
    if (onChain.length) {
      const burns = await chainBurns(onChain).catch((e) => ({ refused: e }));
      if (burns.refused) return showFailure(error, burns.refused, { sayUnreachable: true, nodeWords: false });
      const short = fundsShort({ step, names: args.names }, burns, status?.spendable);
      if (short) return show(error, short);
      if (!(await window.confirm(issueQuestion({ step, brand: entry.brand, names: args.names, quantity: args.quantity }, burns)))) return;
    }
    // The node's English stays off this screen: its refusal in Korean alone.
    const r = await withSpinner(busy, '노드에 보내는 중…', () => invoke('create_issue', args).catch((e) => {
      showFailure(error, e, { sayUnreachable: true, nodeWords: false });
    }));
    entry = await invoke('create_history_get', { id: entry.id }).catch(() => entry);
    render(r);
    onChange();
  }

  function render(reply) {
    if (!entry) return fill(state);
    const step = nextStep(entry);
    const button = step ? commandButton('create_issue', step === 'brand' ? '브랜드 등록하기' : '만들어 보내기', send) : null;
    fill(state, facts([['제목', entry.title], ['브랜드', entry.brand], ['상태', STATUS_LABELS[entry.status] || entry.status],
      ['거래 번호', reply && reply.txid ? reply.txid : '—']]),
    reply && typeof reply.say === 'string' ? h('p', { class: 'ok', role: 'status', text: reply.say }) : null,
    button ? h('div', { class: 'actions' }, button) : null);
    // An entry begun before the wallet held its brand says so once it does.
    const shown = entry;
    if (step === 'brand') brandHeld(entry.brand).then((held) => { if (held && entry === shown) button.textContent = '지갑의 브랜드로 쓰기'; });
  }

  // The preview's first sheet: the first name the items give, else the
  // brand alone.
  const preview = certificatePreview(() => ({
    kind: kind.value, title: title.value, fingerprint: fingerprint.value.trim(), details: null,
    names: [workNames(brand.value.trim().toUpperCase(), items.value)[0] || brand.value.trim().toUpperCase()],
  }));

  const el = h('div', { class: 'card', 'data-card': 'create-new' }, h('h3', { text: '새로 만들기' }),
    h('form', { 'data-form': 'create-begin', onsubmit: begin },
      h('label', {}, '무엇', kind), h('label', {}, '제목', title), h('label', {}, '브랜드', brand), h('label', {}, '장수', count),
      h('label', {}, '파일 지문', fingerprint),
      h('div', { class: 'actions' }, commandButton('create_history_begin', '기록 시작', () => {}, { type: 'submit' }))),
    h('label', {}, '작품·티켓 이름', items), preview.el, h('label', {}, '지갑 암호 (잠겨 있을 때)', passphrase), state, busy, error);
  const setFingerprint = (print) => (fingerprint.value = print);
  // The record on screen while it is not finished yet.
  const unfinished = () => (entry && entry.status !== 'done' ? entry : null);
  return { el, refresh: async () => {}, setFingerprint, unfinished };
}

function finishedCard() {
  const list = h('div');
  const editor = historyEditor({ changed: () => refresh() });
  const error = errorLine();
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  // The papers open in the browser, where they are printed or saved as PDF.
  const printButton = (id) => commandButton('create_print', '증서 인쇄', async () => {
    show(error, '');
    show(done, '');
    try {
      const r = await invoke('create_print', { id, lang: 'ko' });
      show(done, printedLine(r));
    } catch (e) {
      showFailure(error, e);
    }
  });
  // Several records' papers in one file, in the table's order.
  const printPicked = commandButton('create_print_many', '고른 기록 함께 인쇄', async () => {
    show(error, '');
    show(done, '');
    const ids = [...list.querySelectorAll('input[data-pick]:checked')].map((box) => box.dataset.pick);
    if (!ids.length) return show(error, '함께 인쇄할 기록을 골라 주세요.');
    try {
      show(done, printedLine(await invoke('create_print_many', { ids, lang: 'ko' })));
    } catch (e) {
      showFailure(error, e);
    }
  });
  // The recipients of a finished record as a table beside its printouts.
  const listButton = (id) => commandButton('certificate_file_save', '명단 파일', async () => {
    show(error, '');
    show(done, '');
    try {
      const entry = await invoke('create_history_get', { id });
      const names = Array.isArray(entry?.recipients) ? entry.recipients.filter((r) => typeof r === 'string') : [];
      const r = await invoke('certificate_file_save', { kind: 'list', name: `${id}.csv`, data: textBase64(namesTable(names)), open: true });
      show(done, savedLine('list', r));
    } catch (e) {
      showFailure(error, e);
    }
  }, { class: 'small', 'data-list': id });
  // Where a printed paper sends its reader to check it; empty: the papers
  // carry neither the address nor the QR.
  const host = h('input', { type: 'text', name: 'verify-host', autocomplete: 'off', spellcheck: false, placeholder: 'verify.example.com' });
  const hostSays = h('p', { class: 'muted', 'data-verify-host': '' });
  async function loadHost() {
    if (!commands.usable('certificate_verify_host')) return;
    try {
      const r = await invoke('certificate_verify_host');
      host.value = r.host;
      hostSays.textContent = verifyHostLine(r.host);
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  const hostForm = h('form', { 'data-form': 'verify-host', onsubmit: async (ev) => {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    try {
      const r = await invoke('certificate_verify_host_set', { host: host.value });
      host.value = r.host;
      hostSays.textContent = verifyHostLine(r.host);
      show(done, '확인 주소를 저장했습니다.');
    } catch (e) {
      showFailure(error, e);
    }
  } }, h('label', {}, '증서의 확인 주소', host), hostSays,
  h('div', { class: 'actions' }, commandButton('certificate_verify_host_set', '확인 주소 저장', () => {}, { type: 'submit' })));
  const el = h('div', { class: 'card', 'data-card': 'create-finished' }, h('h3', { text: '만든 것' }), list, editor.el, hostForm, error, done);
  async function refresh() {
    await loadHost();
    try {
      const rows = finishedRows(await invoke('create_history_list'));
      if (!rows.length) return fill(list, h('p', { class: 'muted', text: '아직 끝난 만들기가 없습니다.' }));
      fill(list, h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, ['제목', '브랜드', '이름', ''].map((t) => h('th', { text: t })))),
        h('tbody', {}, rows.map((r) => h('tr', { 'data-entry': r.id }, h('td', { text: r.title }), h('td', { text: r.brand }),
          h('td', { text: r.names.join(', ') }), h('td', {}, r.printable ? [h('input', { type: 'checkbox', 'data-pick': r.id, 'aria-label': '함께 인쇄' }), printButton(r.id), listButton(r.id)] : '',
            editor.buttons(r)))))),
      h('div', { class: 'actions' }, printPicked));
    } catch (e) {
      showFailure(error, e);
    }
  }
  return { el, refresh };
}

export function createScreen() {
  const finished = finishedCard();
  const unresolved = unresolvedCard(() => { unresolved.refresh(); finished.refresh(); });
  // The records a dropped photo or table may go to follow the finished list.
  const records = () => Promise.all([finished.refresh(), dropped.refresh()]);
  const creation = newCreationCard(() => { unresolved.refresh(); records(); upkeep.refresh(); });
  const upkeep = createUpkeepCard({ changed: records });
  const marks = certificateMarksCard();
  const dropped = droppedFilesCard({ marks, setFingerprint: creation.setFingerprint, unfinished: creation.unfinished });
  const parts = [unresolved, creation, dropped, finished, marks, upkeep];
  const el = h('section', { class: 'screen', 'data-screen': 'create' }, h('h2', { text: '만들기' }), ...parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 0 };
}
