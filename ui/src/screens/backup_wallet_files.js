// The wallet file cards of the settings screen: the node wallet saved as a
// file (locked with the backup key, or the node's own copy), the paper key
// sheet printed, a wallet file brought back in its place, and addresses
// made ahead so that an older backup still knows them.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pickButton } from '../backup_pick.js';
import { exportLines, importFacts, importApplyLines } from '../backup_flows.js';
import { errorLine, linesOf, secret, pathField, take, openingWay } from './backup_parts.js';

const yesNo = (v, yes, no) => (v === true ? yes : v === false ? no : '—');

export function walletFileCards() {
  // --- what the wallet file choices depend on
  const status = h('div');
  const exclusive = h('div');
  async function loadStatus() {
    try {
      const s = await invoke('wallet_file_status');
      fill(status, facts([
        ['노드', yesNo(s.node_up, '켜져 있음', '꺼져 있음')],
        ['지갑 암호', yesNo(s.wallet_encrypted, '있음', '없음')],
        ['백업 암호', yesNo(s.backup_pass, '정해 둠', '정하지 않음')],
      ]));
    } catch (e) {
      fill(status, e.notFound ? '' : failureLine(e));
    }
  }
  const exclusiveBusy = h('div');
  const exclusiveError = errorLine();
  async function checkExclusive() {
    fill(exclusive);
    const r = await withSpinner(exclusiveBusy, '확인하는 중…', () => invoke('exclusive_check'), exclusiveError);
    if (!r) return;
    fill(exclusive,
      facts([['노드 잠금 파일', r.lock_present ? '있음 (이 컴퓨터의 노드가 쓰는 중)' : '없음'], ['노드 응답', r.node_responding ? '답함' : '답하지 않음']]),
      r.note ? h('p', { class: 'notice', text: r.note }) : null);
  }

  // --- saving the wallet as a file
  const exportDest = pathField('export-dest', '저장할 폴더 (USB 등)');
  const exportPass = secret('export-wallet-pass');
  const exportBusy = h('div');
  const exportError = errorLine();
  const exportDone = h('div', { class: 'backup-done' });
  async function runExport(command) {
    fill(exportDone);
    if (command === 'wallet_core_export' &&
        !(await window.confirm('노드의 지갑 파일을 그대로 저장합니다. 지갑 암호가 없으면 누구나 열 수 있습니다. 저장할까요?'))) return;
    const [walletPass] = take(exportPass);
    const r = await withSpinner(exportBusy, '지갑 파일을 저장하는 중…',
      () => invoke(command, { dest: exportDest.value.trim(), walletPass }), exportError);
    if (r) fill(exportDone, linesOf(exportLines(r)));
  }
  const exportForm = h('form', { 'data-form': 'wallet-export', onsubmit: (ev) => (ev.preventDefault(), runExport('wallet_export')) },
    h('p', { class: 'muted', text: '지갑을 백업 열쇠로 잠근 파일(.qswallet)로 저장합니다. 종이 열쇠나 백업 암호로 다시 열 수 있습니다.' }),
    h('label', {}, '저장할 폴더', h('span', { class: 'backup-path' }, exportDest, pickButton(exportDest, { directory: true }))),
    h('label', {}, '지갑 암호 (없으면 비워 두기)', exportPass),
    h('div', { class: 'actions' },
      commandButton('wallet_export', '잠근 지갑 파일로 저장', () => {}, { type: 'submit' }),
      commandButton('wallet_core_export', '노드 지갑 파일 그대로', () => runExport('wallet_core_export'))),
    exportBusy, exportError, exportDone);

  // --- the paper key sheet
  const sheetLang = h('select', { name: 'sheet-lang' },
    h('option', { value: 'ko', text: '한국어' }), h('option', { value: 'en', text: 'English' }),
    h('option', { value: 'ja', text: '日本語' }), h('option', { value: 'zh', text: '中文' }));
  const sheetPass = secret('sheet-wallet-pass');
  const sheetBusy = h('div');
  const sheetError = errorLine();
  const sheetDone = h('p', { class: 'ok', role: 'status', hidden: true });
  async function printSheet(ev) {
    ev.preventDefault();
    show(sheetDone, '');
    const [walletPass] = take(sheetPass);
    const r = await withSpinner(sheetBusy, '인쇄용 페이지를 만드는 중…', () => invoke('key_sheet_print', { lang: sheetLang.value, walletPass }), sheetError);
    if (r) show(sheetDone, `인쇄용 페이지를 브라우저에서 열었습니다. ${r.deletes_in_minutes ?? 10}분 뒤 이 컴퓨터에서 지웁니다.`);
  }
  const sheetForm = h('form', { 'data-form': 'key-sheet', onsubmit: printSheet },
    h('p', { class: 'muted', text: '백업 열쇠(52글자)를 종이에 인쇄해 금고 같은 곳에 두세요. 잠근 백업은 이 종이로 엽니다.' }),
    h('label', {}, '종이의 언어', sheetLang),
    h('label', {}, '지갑 암호 (없으면 비워 두기)', sheetPass),
    h('div', { class: 'actions' }, commandButton('key_sheet_print', '종이 열쇠 인쇄', () => {}, { type: 'submit' })),
    sheetBusy, sheetError, sheetDone);

  // --- a wallet file brought back
  const importFile = pathField('import-file', '.qswallet 파일 경로');
  const importWay = openingWay('import-way');
  const importSecret = secret('import-secret');
  const importBusy = h('div');
  const importError = errorLine();
  const importShown = h('div');
  const importDone = h('div', { class: 'backup-done' });
  const importActions = h('div', { class: 'actions', hidden: true });
  let staged = null;
  async function prepare(ev) {
    ev.preventDefault();
    fill(importDone);
    fill(importShown);
    importActions.hidden = true;
    const [secretText] = take(importSecret);
    const r = await withSpinner(importBusy, '파일을 여는 중…', () => invoke('wallet_import_prepare', { file: importFile.value.trim(), mode: importWay.value, secret: secretText }), importError);
    if (!r) return;
    staged = r.id;
    fill(importShown, facts(importFacts(r)), h('p', { class: 'notice', text: '바꾸기 전에 노드를 완전히 꺼 주세요. 노드가 켜져 있으면 바꾸지 않습니다.' }));
    importActions.hidden = false;
  }
  async function applyImport() {
    if (!staged) return;
    if (!(await window.confirm('노드의 지갑을 이 파일의 지갑으로 바꿉니다. 있던 지갑은 옆에 둡니다. 바꿀까요?'))) return;
    const r = await withSpinner(importBusy, '지갑을 바꾸는 중…', () => invoke('wallet_import_apply', { id: staged, confirmed: true }), importError);
    if (!r) return;
    fill(importDone, linesOf(importApplyLines(r)));
    // A refused switch keeps the staged file for another try.
    if (r.ok === true) {
      staged = null;
      importActions.hidden = true;
      fill(importShown);
    }
  }
  async function cancelImport() {
    staged = null;
    importActions.hidden = true;
    fill(importShown);
    fill(importDone);
    await invoke('wallet_import_cancel').catch(() => {});
  }
  importActions.append(
    commandButton('wallet_import_apply', '이 지갑으로 바꾸기', applyImport),
    commandButton('wallet_import_cancel', '그만두기', cancelImport));
  const importForm = h('form', { 'data-form': 'wallet-import', onsubmit: prepare },
    h('label', {}, '지갑 파일', h('span', { class: 'backup-path' }, importFile, pickButton(importFile, { filters: [{ name: '잠근 지갑 파일', extensions: ['qswallet'] }] }))),
    h('label', {}, '여는 방법', importWay),
    h('label', {}, '열쇠 또는 백업 암호', importSecret),
    h('div', { class: 'actions' }, commandButton('wallet_import_prepare', '파일 열어 보기', () => {}, { type: 'submit' })));

  // --- addresses made ahead
  const poolCount = h('input', { type: 'number', name: 'pool-count', min: 1, max: 500, value: 20 });
  const poolLabel = h('input', { type: 'text', name: 'pool-label', autocomplete: 'off', value: '' });
  const poolBusy = h('div');
  const poolError = errorLine();
  const poolDone = h('div');
  async function makePool(ev) {
    ev.preventDefault();
    fill(poolDone);
    const r = await withSpinner(poolBusy, '주소를 만드는 중…', () => invoke('address_pool', { count: Number(poolCount.value), label: poolLabel.value.trim() }), poolError);
    if (!r) return;
    const list = Array.isArray(r.addresses) ? r.addresses : [];
    fill(poolDone, h('p', { class: 'ok', text: `주소 ${list.length}개를 만들었습니다. 지금 백업하면 이 주소들도 백업에 들어갑니다.` }),
      h('details', {}, h('summary', { text: '만든 주소' }), h('ul', { class: 'backup-pool' }, list.map((a) => h('li', { class: 'address', text: a })))));
  }
  const poolForm = h('form', { 'data-form': 'address-pool', onsubmit: makePool },
    h('p', { class: 'muted', text: '받는 주소를 미리 만들어 두고 백업하면, 나중에 이 백업으로 되살려도 그 주소로 받은 돈이 보입니다.' }),
    h('label', {}, '몇 개 (1~500)', poolCount),
    h('label', {}, '이름표', poolLabel),
    h('div', { class: 'actions' }, commandButton('address_pool', '주소 미리 만들기', () => {}, { type: 'submit' })),
    poolBusy, poolError, poolDone);

  const card = h('div', { class: 'card wide', 'data-card': 'wallet-file' },
    h('h3', { text: '지갑 파일' }), status,
    h('div', { class: 'actions' }, commandButton('exclusive_check', '다른 곳에서 켜졌는지 확인', checkExclusive)),
    exclusiveBusy, exclusiveError, exclusive,
    h('h4', { text: '지갑 파일로 저장' }), exportForm,
    h('h4', { text: '종이 열쇠' }), sheetForm,
    h('h4', { text: '지갑 파일에서 되살리기' }), importForm, importShown, importActions, importBusy, importError, importDone,
    h('h4', { text: '받는 주소 미리 만들기' }), poolForm);

  async function refresh() {
    await loadStatus();
    card.hidden = commands.known('wallet_file_status') === false && commands.known('wallet_export') !== true;
  }
  function leave() {
    take(exportPass, sheetPass, importSecret);
    // A wallet opened but not switched to is not left lying in the staging folder.
    if (staged) cancelImport();
  }
  return { el: card, refresh, leave };
}
