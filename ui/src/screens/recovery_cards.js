// The recovery cards of the settings screen: this computer's name, the
// printable recovery card, what to do when the phone is lost, the backups
// found on this computer, and a restore from one locked backup file.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { hear } from '../events.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { when } from '../format.js';
import { pickButton } from '../backup_pick.js';
import { restoreResultLines } from '../backups.js';
import {
  localYmd, foundBackups, dropInitial, dropStep, dropSecondsLeft, dropFileFacts, verifiedByText,
  dropReportIsWalletSwitch, importApplyLines,
} from '../backup_flows.js';
import { errorLine, linesOf, secret, pathField, take, openingWay } from './backup_parts.js';

// `useFolder(path)` hands a found backup folder to the folder restore.
export function recoveryCards({ useFolder } = {}) {
  // --- this computer
  const identity = h('div');
  const nodeName = h('input', { type: 'text', name: 'node-name', autocomplete: 'off' });
  const nameError = errorLine();
  const nameDone = h('p', { class: 'ok', role: 'status', hidden: true });
  function showIdentity(i) {
    fill(identity, facts([['이름', i.name || '(이름 없음)'], ['식별자', String(i.id || '—')]]));
    if (document.activeElement !== nodeName) nodeName.value = i.name || '';
  }
  async function loadIdentity() {
    try {
      showIdentity(await invoke('node_identity'));
    } catch (e) {
      fill(identity, e.notFound ? '' : failureLine(e));
    }
  }
  async function rename(ev) {
    ev.preventDefault();
    show(nameError, '');
    show(nameDone, '');
    try {
      showIdentity(await invoke('node_rename', { name: nodeName.value.trim() }));
      show(nameDone, '이름을 저장했습니다.');
    } catch (e) {
      showFailure(nameError, e);
    }
  }
  const identityCard = h('div', { class: 'card', 'data-card': 'identity' },
    h('h3', { text: '이 컴퓨터' }), identity,
    h('form', { 'data-form': 'node-rename', onsubmit: rename },
      h('label', {}, '알아보기 쉬운 이름 (복구 카드에 적힙니다)', nodeName),
      h('div', { class: 'actions' }, commandButton('node_rename', '이름 저장', () => {}, { type: 'submit' }))),
    nameError, nameDone);

  // --- the recovery card
  const cardBody = h('div');
  const printBusy = h('div');
  const printError = errorLine();
  const printDone = h('p', { class: 'ok', role: 'status', hidden: true });
  async function loadCard() {
    try {
      const c = await invoke('recovery_card');
      fill(cardBody,
        facts([['가게', c.shop_name || '—'], ['백업 폴더', c.backup_folder || '아직 백업이 없습니다']]),
        (c.steps || []).length ? h('ol', { class: 'steps' }, c.steps.map((s) => h('li', { text: s }))) : null,
        (c.warnings || []).map((w) => h('p', { class: 'notice', text: w })));
    } catch (e) {
      fill(cardBody, e.notFound ? '' : failureLine(e));
    }
  }
  async function printCard() {
    show(printDone, '');
    const r = await withSpinner(printBusy, '복구 카드를 만드는 중…', () => invoke('recovery_card_print', { nowYmd: localYmd(new Date()) }), printError);
    if (r) show(printDone, `${r.say || '복구 카드를 열었습니다.'} (${r.path})`);
  }
  // A backup made from the window names its folder here at once.
  hear('backup-made', () => loadCard());
  const recoveryCard = h('div', { class: 'card', 'data-card': 'recovery-card' },
    h('h3', { text: '복구 카드' }),
    h('p', { class: 'muted', text: '이 컴퓨터가 고장 나면 무엇을 어떻게 되살리는지 적은 한 장입니다. 인쇄해 가게에 두세요.' }),
    cardBody,
    h('div', { class: 'actions' }, commandButton('recovery_card_print', '복구 카드 인쇄', printCard)),
    printBusy, printError, printDone);

  // --- a lost phone
  const lostBody = h('div');
  async function loadLost() {
    try {
      const p = await invoke('phone_lost_plan');
      fill(lostBody,
        p.calm ? h('p', { class: 'ok', text: p.calm }) : null,
        p.risk ? h('p', { class: 'notice', text: p.risk }) : null,
        (p.steps || []).length ? h('ol', { class: 'steps' }, p.steps.map((s) => h('li', {}, h('strong', { text: s.do || '' }), s.why ? h('p', { class: 'muted', text: s.why }) : null))) : null,
        (p.not_needed || []).length ? [h('h4', { text: '하지 않아도 되는 것' }), h('ul', {}, p.not_needed.map((t) => h('li', { text: t })))] : null);
    } catch (e) {
      fill(lostBody, e.notFound ? '' : failureLine(e));
    }
    lostCard.hidden = commands.known('phone_lost_plan') === false;
  }
  const lostCard = h('div', { class: 'card', 'data-card': 'phone-lost' },
    h('details', {}, h('summary', {}, h('strong', { text: '휴대폰을 잃어버렸을 때' })), lostBody));

  // --- a restore from one locked file
  let drop = dropInitial;
  const dropPath = pathField('drop-path', '백업 파일 경로 (.qnlock · .qswallet)');
  const dropWay = openingWay('drop-way');
  const dropSecret = secret('drop-secret');
  const dropWallet = secret('drop-wallet-pass');
  const dropBusy = h('div');
  const dropError = errorLine();
  const dropFile = h('div');
  const openForm = h('form', { 'data-form': 'drop-open', hidden: true },
    h('label', {}, '여는 방법', dropWay),
    h('label', {}, '열쇠 또는 백업 암호', dropSecret),
    h('label', {}, '지갑 암호 (없으면 비워 두기)', dropWallet),
    h('div', { class: 'actions' }, commandButton('restore_drop_open', '열어서 확인', () => {}, { type: 'submit' })));
  const opened = h('div');
  const left = h('p', { class: 'muted', 'data-left': '' });
  const applyBox = h('div', { class: 'actions', hidden: true });
  const dropDone = h('div', { class: 'backup-done' });
  let ticking = null;

  function render() {
    show(dropError, drop.error);
    fill(dropFile, drop.file ? facts(dropFileFacts(drop.file)) : null);
    openForm.hidden = drop.phase !== 'inspected' && drop.phase !== 'opened';
    applyBox.hidden = drop.phase !== 'opened';
    if (drop.phase === 'opened') {
      const o = drop.opened;
      fill(opened,
        h('h4', { text: '되살릴 것' }),
        h('ul', {}, (o.items || []).map((i) => h('li', { 'data-key': i.key || '' }, h('strong', { text: i.what || i.key || '' }), i.why ? ` · ${i.why}` : ''))),
        o.note ? h('p', { class: 'notice', text: o.note }) : null,
        verifiedByText(o.verified_by) ? h('p', { class: 'muted', text: verifiedByText(o.verified_by) }) : null,
        o.wallet && o.wallet.same_as_current ? h('p', { class: 'muted', text: '지금 쓰는 지갑과 같은 지갑입니다.' }) : null,
        h('p', { class: 'notice', text: '되살리기 전에 노드를 완전히 꺼 주세요. 지금 있는 파일은 옆에 둡니다.' }),
        left);
    } else {
      fill(opened);
    }
    fill(dropDone, drop.phase === 'done' ? linesOf(dropReportIsWalletSwitch(drop.report) ? importApplyLines(drop.report) : restoreResultLines(drop.report)) : null);
    tick();
  }
  function tick() {
    const secs = dropSecondsLeft(drop, Date.now());
    left.textContent = secs > 0 ? `확인한 내용은 ${Math.floor(secs / 60)}분 ${String(secs % 60).padStart(2, '0')}초 동안 쓸 수 있습니다.` : '확인한 지 오래됐습니다. 다시 열어 확인해 주세요.';
    if (drop.phase === 'opened' && !ticking) ticking = setInterval(tick, 1000);
    if (drop.phase !== 'opened' && ticking) {
      clearInterval(ticking);
      ticking = null;
    }
  }
  function set(ev) {
    drop = dropStep(drop, ev);
    render();
  }
  async function inspect(ev) {
    ev.preventDefault();
    if (drop.phase === 'opened') await cancelDrop();
    set({ type: 'cancelled' });
    const f = await withSpinner(dropBusy, '파일을 살펴보는 중…', () => invoke('restore_drop_inspect', { path: dropPath.value.trim() }), dropError);
    if (f) set({ type: 'inspected', file: f });
  }
  async function open(ev) {
    ev.preventDefault();
    const [walletPass] = take(dropWallet);
    // The key or password stays in its field until the restore has run:
    // a full backup needs it again to give back its items.
    const args = { path: drop.file.path, mode: dropWay.value, secret: dropSecret.value, walletPass };
    const r = await withSpinner(dropBusy, '백업을 열어 확인하는 중…', () => invoke('restore_drop_open', args), dropError);
    if (r) set({ type: 'opened', answer: r, nowMs: Date.now() });
    else drop = { ...drop, error: dropError.textContent };
  }
  openForm.addEventListener('submit', open);
  async function apply() {
    if (!(await window.confirm('백업 파일의 내용으로 되살립니다. 지금 있는 파일은 옆에 둡니다. 되살릴까요?'))) return;
    const [secretText] = take(dropSecret);
    const r = await withSpinner(dropBusy, '되살리는 중…', () => invoke('restore_drop_apply', { ticket: drop.opened.ticket, secret: secretText, confirmed: true }), dropError);
    if (r) set({ type: 'applied', report: r });
    else drop = { ...drop, error: dropError.textContent };
  }
  async function cancelDrop() {
    take(dropSecret, dropWallet);
    set({ type: 'cancelled' });
    await invoke('restore_drop_cancel').catch(() => {});
  }
  applyBox.append(commandButton('restore_drop_apply', '되살리기', apply), commandButton('restore_drop_cancel', '그만두기', cancelDrop));
  const dropCard = h('div', { class: 'card', 'data-card': 'restore-drop' },
    h('h3', { text: '백업 파일 하나에서 되살리기' }),
    h('p', { class: 'muted', text: '잠근 전체 백업(.qnlock)은 지갑과 가게 자료를, 잠근 지갑 파일(.qswallet)은 지갑만 되살립니다.' }),
    h('form', { 'data-form': 'drop-inspect', onsubmit: inspect },
      h('label', {}, '백업 파일', h('span', { class: 'backup-path' }, dropPath, pickButton(dropPath, { filters: [{ name: '퀼스톤 백업', extensions: ['qnlock', 'qswallet', '잠김'] }] }))),
      h('div', { class: 'actions' }, commandButton('restore_drop_inspect', '살펴보기', () => {}, { type: 'submit' }))),
    dropFile, openForm, opened, applyBox, dropBusy, dropError, dropDone);

  // --- backups found on this computer
  const found = h('div');
  const foundBusy = h('div');
  const foundError = errorLine();
  async function look() {
    fill(found);
    const r = await withSpinner(foundBusy, '백업을 찾는 중…', () => invoke('backup_folders'), foundError);
    if (!r) return;
    const { rows, rejected } = foundBackups(r);
    const use = (row) => {
      if (row.use === 'folder' && useFolder) return h('button', { type: 'button', class: 'small', onclick: () => useFolder(row.path) }, '이 폴더로 되살리기');
      if (row.use === 'file') return h('button', { type: 'button', class: 'small', onclick: () => ((dropPath.value = row.path), dropPath.focus()) }, '이 파일로 되살리기');
      return null;
    };
    fill(found,
      rows.length
        ? h('table', { class: 'txs' },
          h('thead', {}, h('tr', {}, h('th', { text: '곳' }), h('th', { text: '백업' }), h('th', { text: '' }))),
          h('tbody', {}, rows.map((row) => h('tr', { 'data-path': row.path },
            h('td', { text: row.place }),
            h('td', {}, h('strong', { 'data-title': '', text: row.title }),
              h('div', { class: 'muted', text: [row.at ? when(row.at) : '', ...row.tags].filter(Boolean).join(' · ') }),
              // The kept file's own name, for whoever needs it, folded away.
              row.name ? h('details', { class: 'small', 'data-part': 'backup-name' }, h('summary', { text: '자세히' }),
                h('div', { class: 'muted', title: row.path, text: `파일 이름: ${row.name}` })) : null),
            h('td', {}, use(row))))))
        : h('p', { class: 'muted', text: '찾은 백업이 없습니다.' }),
      rejected.length ? [h('h4', { text: '쓸 수 없는 백업' }), h('ul', {}, rejected.map((x) => h('li', { text: `${x.path}: ${x.why}` })))] : null);
  }
  // The whole row: a table of three columns squeezed into a narrow card
  // breaks its words a syllable a line.
  const foundCard = h('div', { class: 'card wide span-all', 'data-card': 'found-backups' },
    h('h3', { text: '이 컴퓨터에서 찾은 백업' }),
    h('div', { class: 'actions' }, commandButton('backup_folders', '백업 찾기', look)),
    foundBusy, foundError, found);

  async function refresh() {
    await Promise.all([loadIdentity(), loadCard(), loadLost()]);
    identityCard.hidden = commands.known('node_identity') === false;
    recoveryCard.hidden = commands.known('recovery_card') === false;
  }
  function leave() {
    // A restore opened but not carried out does not outlive the view.
    if (drop.phase === 'opened') cancelDrop();
    take(dropSecret, dropWallet);
  }
  return { el: [identityCard, recoveryCard, foundCard, dropCard, lostCard], refresh, leave };
}
