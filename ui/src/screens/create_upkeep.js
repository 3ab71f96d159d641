// The creation record's upkeep on the 만들기 screen: what the wizard checks
// before issuing (brands, balance, the wallet's lock), names and
// transactions looked up on the chain, the files' fingerprints this
// computer made, a damaged record started again, and a finished record's
// details corrected or the record forgotten.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn } from '../format.js';
import {
  statusFacts, namesOf, takenLines, txStateLine, restartLine, forgetQuestion, detailsFields, detailsOf,
} from '../create.js';

export const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
export const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
export const failed = (el, e) => showFailure(el, e, { sayUnreachable: true });

// A card's spinner place, its error and success lines, and `begin` that
// clears both lines before the next action.
export function cardLines() {
  const lines = { busy: h('div'), error: errorLine(), done: okLine() };
  lines.begin = () => {
    show(lines.done, '');
    show(lines.error, '');
  };
  return lines;
}

export function createUpkeepCard({ changed } = {}) {
  const status = h('div', { 'data-upkeep': 'status' });
  const names = h('input', { type: 'text', name: 'taken-names', autocomplete: 'off', placeholder: 'DALBIT, DALBIT#A1' });
  const taken = h('ul', { 'data-upkeep': 'taken' });
  const txid = h('input', { type: 'text', name: 'tx-id', autocomplete: 'off', spellcheck: false, placeholder: '거래 번호 64자리' });
  const txState = h('p', { 'data-upkeep': 'tx', role: 'status' });
  const prints = h('div', { 'data-upkeep': 'fingerprints' });
  const { busy, error, done, begin } = cardLines();

  async function loadStatus() {
    try {
      fill(status, facts(statusFacts(await invoke('create_status'), rvn)));
    } catch (e) {
      fill(status);
      if (!e.notFound) failed(error, e);
    }
  }
  async function loadPrints() {
    try {
      const list = await invoke('create_fingerprints');
      const all = Array.isArray(list) ? list.filter((p) => typeof p === 'string') : [];
      fill(prints, all.length === 0 ? h('p', { class: 'muted', text: '이 컴퓨터에서 만든 파일 지문이 아직 없어요.' })
        : h('details', {}, h('summary', { text: `이 컴퓨터에서 만든 파일 지문 ${all.length}개` }),
          h('ul', {}, all.map((p) => h('li', { class: 'mono', text: p })))));
    } catch (e) {
      fill(prints);
      if (!e.notFound) failed(error, e);
    }
  }
  async function checkNames(ev) {
    ev.preventDefault();
    begin();
    fill(taken);
    const list = namesOf(names.value);
    if (!list.length) return show(error, '확인할 이름을 적어 주세요.');
    const r = await withSpinner(busy, '이름을 확인하는 중…', () => invoke('create_names_taken', { names: list }), error);
    if (r) fill(taken, takenLines(list, r).map((line) => h('li', { text: line })));
  }
  async function checkTx(ev) {
    ev.preventDefault();
    begin();
    txState.textContent = '';
    const r = await withSpinner(busy, '거래를 확인하는 중…', () => invoke('create_tx_state', { txid: txid.value.trim() }), error);
    if (r !== undefined) txState.textContent = txStateLine(r);
  }
  async function restart() {
    begin();
    if (!(await window.confirm('만든 기록이 망가졌을 때만 씁니다. 망가진 파일은 옆에 옮겨 두고, 파일 지문만 지킨 채 빈 기록으로 새로 시작합니다. 할까요?'))) return;
    const r = await withSpinner(busy, '기록을 새로 시작하는 중…', () => invoke('create_history_restart'), error);
    if (!r) return;
    show(done, restartLine(r));
    await loadPrints();
    if (changed) changed();
  }

  const el = h('div', { class: 'card', 'data-card': 'create-upkeep' }, h('h3', { text: '만든 기록 살피기' }),
    status,
    h('form', { 'data-form': 'names-taken', onsubmit: checkNames },
      h('label', {}, '이름이 있는지', names),
      h('div', { class: 'actions' }, commandButton('create_names_taken', '이름 확인', () => {}, { type: 'submit' }))),
    taken,
    h('form', { 'data-form': 'tx-state', onsubmit: checkTx },
      h('label', {}, '거래가 기록됐는지', txid),
      h('div', { class: 'actions' }, commandButton('create_tx_state', '거래 확인', () => {}, { type: 'submit' }))),
    txState,
    prints,
    h('div', { class: 'actions' }, commandButton('create_history_restart', '망가진 기록 새로 시작', restart, { class: 'shop-danger' })),
    busy, error, done);
  return { el, refresh: () => Promise.all([loadStatus(), loadPrints()]) };
}

// A finished record's details corrected, or the record forgotten; the
// table's row buttons open the form with the record as it is kept.
export function historyEditor({ changed } = {}) {
  const field = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', ...props });
  const f = {
    display_title: field('display_title', { maxlength: 80 }),
    description: h('textarea', { name: 'description', rows: 2, maxlength: 400 }),
    issuer: field('issuer', { maxlength: 80 }),
    signer: field('signer', { maxlength: 60 }),
    issued_on: field('issued_on', { type: 'date' }),
    template: h('select', { name: 'template' }, h('option', { value: '', text: '—' }),
      h('option', { value: 'course', text: '수료' }), h('option', { value: 'proof', text: '증명' }), h('option', { value: 'thanks', text: '감사' })),
    recipients: h('textarea', { name: 'recipients', rows: 3, placeholder: '받는 사람 (한 줄에 한 명)' }),
  };
  const error = errorLine();
  const done = okLine();
  const title = h('h4');
  let entry = null;
  const form = h('form', { 'data-form': 'history-details', hidden: true, onsubmit: save },
    title,
    h('label', {}, '증서 제목', f.display_title), h('label', {}, '설명', f.description), h('label', {}, '발급자', f.issuer),
    h('label', {}, '서명', f.signer), h('label', {}, '발급일', f.issued_on), h('label', {}, '양식', f.template),
    h('label', {}, '받는 사람', f.recipients),
    h('div', { class: 'actions' }, commandButton('create_history_details', '고친 내용 저장', () => {}, { type: 'submit' }),
      h('button', { type: 'button', onclick: close }, '닫기')));
  function close() {
    entry = null;
    form.hidden = true;
  }
  async function open(row) {
    show(error, '');
    show(done, '');
    try {
      entry = await invoke('create_history_get', { id: row.id });
    } catch (e) {
      return failed(error, e);
    }
    const v = detailsFields(entry);
    for (const [k, el] of Object.entries(f)) el.value = v[k];
    title.textContent = `「${row.title || row.id}」 내용 고치기`;
    form.hidden = false;
  }
  async function save(ev) {
    ev.preventDefault();
    if (!entry) return;
    show(error, '');
    show(done, '');
    const values = Object.fromEntries(Object.entries(f).map(([k, el]) => [k, el.value]));
    try {
      entry = await invoke('create_history_details', { id: entry.id, details: detailsOf(values, entry) });
    } catch (e) {
      return failed(error, e);
    }
    show(done, '고친 내용을 저장했어요. 다음 인쇄부터 이 내용으로 나와요.');
    if (changed) changed();
  }
  async function forget(row) {
    show(error, '');
    show(done, '');
    if (!(await window.confirm(forgetQuestion(row)))) return;
    try {
      await invoke('create_history_forget', { id: row.id });
    } catch (e) {
      return failed(error, e);
    }
    if (entry && entry.id === row.id) close();
    show(done, `「${row.title || row.id}」 기록을 지웠어요.`);
    if (changed) changed();
  }
  const buttons = (row) => [
    commandButton('create_history_details', '내용 고치기', () => open(row), { class: 'small', 'data-edit': row.id }),
    commandButton('create_history_forget', '기록 지우기', () => forget(row), { class: 'small', 'data-forget': row.id }),
  ];
  return { el: h('div', { 'data-part': 'history-editor' }, form, error, done), buttons };
}
